#include "orders/ConjuntoArquivosPedidos.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/FormaPrograma.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"
#include "db/DataSet.h"
#include "orders/ImportState.h"
#include "orders/LogOrdens.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

struct Arquivo {
    const char* final;
    const char* trabalho;
    const char* modelo;
};
constexpr Arquivo kPedidos{"pedidos.dbf", "ped_tmp.dbf", "pedidos_tmp.dbf"};
constexpr Arquivo kItens{"it_ped.dbf", "itp_tmp.dbf", "it_ped_tmp.dbf"};
constexpr Arquivo kStatus{"st_ped.dbf", "stp_tmp.dbf", "st_ped_tmp.dbf"};
constexpr Arquivo kArquivos[] = {kPedidos, kItens, kStatus};
// The order of the moves to the final names: pedidos.dbf last, as it tells the ERP that the set is there.
constexpr Arquivo kMovimentos[] = {kItens, kStatus, kPedidos};

// Each stage of a set, the names in the folder that show it (any of them; none: told by the temporaries
// of our own) and what the recovery does with a set found there.
struct DescricaoEtapa {
    EtapaConjunto etapa;
    const char* marcas[3];
    AcaoRecuperacao acao;
};
constexpr DescricaoEtapa kEtapas[] = {
    // Stopped while copying or filling: the temporaries, removed first, were all of it.
    {EtapaConjunto::Preenchendo, {}, AcaoRecuperacao::Nada},
    // Stopped before stillCommit.xml was in place: nothing of it was recorded.
    {EtapaConjunto::Gravado, {kPedidos.trabalho, kItens.trabalho, kStatus.trabalho}, AcaoRecuperacao::Remover},
    // Complete and recorded in stillCommit.xml; the site's written mark may be missing.
    {EtapaConjunto::Registrado, {kStillCommit}, AcaoRecuperacao::Remarcar},
    // Stopped while moving: the set was complete, and recorded before the first move.
    {EtapaConjunto::Movendo, {kMovimentos[0].final, kMovimentos[1].final}, AcaoRecuperacao::Concluir},
    // The set is in place already: the work files are left over.
    {EtapaConjunto::Movido, {kMovimentos[2].final}, AcaoRecuperacao::Remover},
};
static_assert(std::size(kEtapas) == std::size(kEtapasConjunto));

// A name in the folder, whatever stands there (a link included, even one that leads nowhere).
bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Any of the three final names: the ERP has not taken the previous set (or is taking it).
bool algumFinal(const fs::path& pasta) {
    return std::any_of(std::begin(kArquivos), std::end(kArquivos),
                       [&](const Arquivo& a) { return existe(pasta / a.final); });
}

// The work names that stand in the folder.
std::vector<std::string> nomesDeTrabalho(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const Arquivo& a : kArquivos)
        if (existe(pasta / a.trabalho)) nomes.push_back(a.trabalho);
    return nomes;
}

// The three work files of one run: fresh copies of the templates at temporary names of our own (never a
// name someone else can have put a link at), filled there and published under the work names once all
// three are complete. Until then the work names are untouched; unpublished copies are removed with the set.
// `deTrabalho`: the copies start from the work files already in the folder instead of the templates.
class Trabalho {
public:
    explicit Trabalho(const fs::path& pasta, bool deTrabalho = false) {
        for (std::size_t i = 0; i < std::size(kArquivos); ++i) {
            const Arquivo& a = kArquivos[i];
            novos_[i] = std::make_unique<ArquivoNovo>(pasta / a.trabalho);
            copiarConteudo(deTrabalho ? pasta / a.trabalho : pastaModelos() / a.modelo, *novos_[i]);
            novos_[i]->fechar();  // reopened by name by the DBF writer
        }
    }
    ArquivosPedidos arquivos() const { return {novos_[0]->caminho(), novos_[1]->caminho(), novos_[2]->caminho()}; }
    // Flushed and renamed over the work names (whatever stands there is replaced, never written through).
    void publicar() {
        for (auto& n : novos_) n->publicar();
    }

private:
    std::unique_ptr<ArquivoNovo> novos_[std::size(kArquivos)];
};

void removerTrabalho(const fs::path& pasta) {
    for (const Arquivo& a : kArquivos) {
        std::error_code ec;
        fs::remove(pasta / a.trabalho, ec);
    }
}

// The moves to the final names, in kMovimentos' order. A move that fails stops the run (the set is
// finished by the next one). Returns the names moved now; a work file already moved is skipped.
std::vector<std::string> moverParaNomesFinais(const fs::path& pasta) {
    std::vector<std::string> movidos;
    for (const Arquivo& a : kMovimentos) {
        if (!existe(pasta / a.trabalho) && existe(pasta / a.final)) continue;
        // Only a file we made is given to the ERP: a link put under a work name is not moved.
        if (naoRegular(pasta / a.trabalho))
            throw ErroArquivo("Não foi possível mover \"" + (pasta / a.trabalho).string() +
                              "\": não é um arquivo comum");
        // The other two names are on the disk before pedidos.dbf takes its own: a power cut never leaves
        // pedidos.dbf without them.
        if (std::string_view(a.final) == kPedidos.final && !movidos.empty()) sincronizarPasta(pasta);
        fs::rename(pasta / a.trabalho, pasta / a.final);
        movidos.push_back(a.final);
    }
    sincronizarPasta(pasta);
    return movidos;
}

// stillCommit.xml: the rows of the orders written (those left out are not owed), written whole.
void salvarStillCommit(const fs::path& pasta, const DataSet& ped, const std::vector<int>& rejeitadas) {
    DataSet escritos(ped);
    escritos.desligarFiltro();
    escritos.abrir();
    for (auto it = rejeitadas.rbegin(); it != rejeitadas.rend(); ++it)
        if (escritos.irPara(*it)) escritos.apagar();
    escreverArquivoDuravel(pasta / kStillCommit, escritos.paraXml());
}

DataSet& abrirRetorno(TPedidos& t) {
    DataSet& ds = t.retorno();
    ds.abrir();
    ds.desligarFiltro();
    ds.primeiro();
    return ds;
}

std::string juntarNomes(const std::vector<std::string>& nomes) {
    std::string r;
    for (const std::string& n : nomes) r += (r.empty() ? "" : ", ") + n;
    return r;
}

}  // namespace

AcaoRecuperacao acaoRecuperacao(EtapaConjunto etapa) {
    for (const DescricaoEtapa& d : kEtapas)
        if (d.etapa == etapa) return d.acao;
    return AcaoRecuperacao::Nada;
}

std::optional<EtapaConjunto> etapaEncontrada(const fs::path& pasta, bool temporarios) {
    if (nomesDeTrabalho(pasta).empty()) return temporarios ? std::optional(EtapaConjunto::Preenchendo) : std::nullopt;
    for (auto d = std::rbegin(kEtapas); d != std::rend(kEtapas); ++d)
        for (const char* marca : d->marcas)
            if (marca && existe(pasta / marca)) return d->etapa;
    return EtapaConjunto::Preenchendo;  // not reached: a work name is the mark of Gravado
}

std::string lerStillCommit(const fs::path& arquivo, DataSet& ds) {
    try {
        ds.carregarXml(arquivo);
    } catch (const ErroConversao& e) {
        return e.what();
    }
    return ds.quantidade() == 0 ? "sem pedidos" : "";
}

ConversaoPedidos converterLinhasPedidos(const fs::path& pasta, DataSet& ped, DataSet& itens, DataSet* st) {
    Trabalho trabalho(pasta, true);
    PreenchimentoPedidos c = preencherArquivosPedidos(trabalho.arquivos(), ped, itens, st, true);
    trabalho.publicar();
    return ConversaoPedidos{c.pedidos, std::move(c.rejeitadas)};
}

ResultadoArquivosDBF criarArquivosDBFDetalhado() {
    ResultadoArquivosDBF r;
    const fs::path pasta = gPathImportAtual;
    if (gPedidos) gPedidos->retorno().abrir();
    if (algumFinal(pasta)) {
        r.ok = true;  // the ERP has not yet taken the previous files
        return r;
    }
    if (!gPedidos || gPedidos->retorno().quantidade() == 0) {
        r.ok = true;  // nothing new: the items and statuses read now wait for a run that writes orders
        return r;
    }
    // From the moment the set is recorded (stillCommit.xml in place) it is complete: on a failure it is
    // left for the next run to finish, never removed. Without the invoice system a set is never recorded.
    const bool registra = gConfig.usaNotaFiscal;
    EtapaConjunto etapa = EtapaConjunto::Preenchendo;
    try {
        Trabalho trabalho(pasta);
        if (!gItens) throw Erro("Os itens dos pedidos não foram lidos");
        DataSet& ped = abrirRetorno(*gPedidos);
        PreenchimentoPedidos c =
            preencherArquivosPedidos(trabalho.arquivos(), ped, abrirRetorno(*gItens),
                                     gStatusPedidos ? &abrirRetorno(*gStatusPedidos) : nullptr, true);
        for (const LinhaRejeitada& x : c.rejeitadas) logOrdensData(linhaDeLog(x));
        r.rejeitadas = std::move(c.rejeitadas);
        if (c.pedidos == 0) {
            removerTrabalho(pasta);  // every order was left out: nothing to give the ERP
            r.ok = true;
            return r;
        }
        trabalho.publicar();
        etapa = EtapaConjunto::Gravado;
        if (registra) {
            salvarStillCommit(pasta, ped, c.linhasRejeitadas);
            etapa = EtapaConjunto::Registrado;
            TPedidos commit;
            // On the import's connection (this runs on its worker), not on one of its own.
            if (!commit.ComitarAndroidLeu(gConexao ? gConexao->Cnpj() : std::string(), c.marcas, gConexao.get()))
                throw Erro("Os pedidos não puderam ser marcados como gravados no site");
        }
        etapa = EtapaConjunto::Movendo;
        moverParaNomesFinais(pasta);
        etapa = EtapaConjunto::Movido;
        r.gravados = true;
        r.statusIds = std::move(c.statusIds);
        r.ok = true;
    } catch (const std::exception& e) {
        if (!registra || etapa < EtapaConjunto::Registrado) removerTrabalho(pasta);
        r.motivo = "Erro ao criar os arquivos de pedidos: " + textoParaPessoa(e.what());
        try {
            gravarSai("ERRO", r.motivo, gEmpresaAtual.load());
        } catch (const std::exception& e2) {
            logOrdensData(" ERRO: " + descreverErro(e2));
        }
        logOrdensData(" Erro: Criando arquivos DBF.");
        logOrdensData(" MSG_ERRO: " + std::string(e.what()));
        r.ok = false;
    }
    return r;
}

bool criarArquivosDBF() { return criarArquivosDBFDetalhado().ok; }

bool criarArquivosDBF(const std::function<void(const std::string&)>& mensagem) {
    fs::path pasta;
    std::optional<EtapaConjunto> etapa;  // how far the set got, once it is being written
    try {
        pasta = IniFile(caminhoConfigIni()).readString("DADOS", "PATH");
        if (algumFinal(pasta)) {
            if (mensagem) mensagem("Existem pedidos a serem importados");
            return false;
        }
        if (!gPedidos || !gItens) throw Erro("Os pedidos não foram lidos");
        etapa = EtapaConjunto::Preenchendo;
        Trabalho trabalho(pasta);
        preencherArquivosPedidos(trabalho.arquivos(), abrirRetorno(*gPedidos), abrirRetorno(*gItens), nullptr, false);
        trabalho.publicar();
        etapa = EtapaConjunto::Movendo;  // never recorded: the order desk makes no written mark
        moverParaNomesFinais(pasta);
        return true;
    } catch (const std::exception& e) {
        if (etapa) {
            // Nothing of a set that did not reach pedidos.dbf stays: the ERP sees no part of it.
            removerTrabalho(pasta);
            std::error_code ec;
            if (!existe(pasta / kPedidos.final))
                for (const Arquivo& a : {kItens, kStatus}) fs::remove(pasta / a.final, ec);
        }
        if (mensagem) mensagem("Erro ao converter os pedidos: " + std::string(e.what()));
        return false;
    }
}

bool recuperarArquivosPedidos(const fs::path& pasta, const std::string& cnpj) {
    std::error_code ec;
    if (pasta.empty() || !fs::is_directory(pasta, ec)) return true;
    const fs::path still = pasta / kStillCommit;
    // Temporaries of our own that a kill left (stillCommit.xml, the work files being filled): never whole.
    bool temporarios = false;
    for (const fs::path& p : {still, pasta / kPedidos.trabalho, pasta / kItens.trabalho, pasta / kStatus.trabalho})
        if (const int n = removerTemporariosDeixados(p); n > 0) {
            temporarios = true;
            logOrdensData(" Arquivos temporários removidos: " + std::to_string(n) + " de " + p.string());
        }
    const std::optional<EtapaConjunto> etapa = etapaEncontrada(pasta, temporarios);
    if (!etapa) return true;
    const AcaoRecuperacao acao = acaoRecuperacao(*etapa);
    const std::vector<std::string> trabalho = nomesDeTrabalho(pasta);
    auto remover = [&] {
        removerTrabalho(pasta);
        logOrdensData(" Arquivos de pedidos incompletos removidos de " + pasta.string() + ": " + juntarNomes(trabalho));
    };
    auto concluir = [&] {
        const std::vector<std::string> movidos = moverParaNomesFinais(pasta);
        logOrdensData(" Arquivos de pedidos interrompidos concluídos em " + pasta.string() + ": " +
                      juntarNomes(movidos));
    };
    auto remarcar = [&] {
        DataSet ds;
        const std::string motivo = lerStillCommit(still, ds);
        TPedidos pedidos;
        if (motivo.empty()) {
            std::vector<ChavePedido> chaves;
            for (ds.primeiro(); !ds.eof(); ds.proximo()) chaves.push_back(chaveDaLinha(ds));
            if (!pedidos.ComitarAndroidLeu(cnpj, chaves, nullptr))
                throw Erro("Os pedidos não puderam ser marcados como gravados no site");
            concluir();
            return;
        }
        // What the set holds is not known: it is removed, and the orders it held, written and not taken on
        // the site, are made new again so that the next import writes them.
        logOrdensData(" Erro: " + still.string() + " vazio ou danificado: " + motivo);
        if (pedidos.DesfazerAndroidPendentes(cnpj, nullptr) < 0)
            throw Erro("Os pedidos não puderam ser marcados como não gravados no site");
        remover();
        fs::remove(still);
    };
    try {
        switch (acao) {
        case AcaoRecuperacao::Nada: break;
        case AcaoRecuperacao::Remover: remover(); break;
        case AcaoRecuperacao::Concluir: concluir(); break;
        case AcaoRecuperacao::Remarcar: remarcar(); break;
        }
    } catch (const std::exception& e) {
        logOrdensData(" Erro: Arquivos de pedidos pendentes em " + pasta.string() + " aguardam o site: " + e.what());
        return false;
    }
    return true;
}

}  // namespace zarn
