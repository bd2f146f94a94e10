#include "orders/OrderFiles.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/Platform.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "db/DataSet.h"
#include "dbf/DbfWriter.h"
#include "orders/ImportState.h"
#include "orders/LogOrdens.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

std::mutex gMutexModelos;
fs::path gPastaModelos;

struct Arquivo {
    const char* final;
    const char* trabalho;
    const char* modelo;
};
constexpr Arquivo kPedidos{"pedidos.dbf", "ped_tmp.dbf", "pedidos_tmp.dbf"};
constexpr Arquivo kItens{"it_ped.dbf", "itp_tmp.dbf", "it_ped_tmp.dbf"};
constexpr Arquivo kStatus{"st_ped.dbf", "stp_tmp.dbf", "st_ped_tmp.dbf"};
constexpr Arquivo kArquivos[] = {kPedidos, kItens, kStatus};

// A name in the folder, whatever stands there (a link included, even one that leads nowhere).
bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Any of the three final names: the ERP has not taken the previous set (or is taking it).
bool algumFinal(const fs::path& pasta) {
    return existe(pasta / kPedidos.final) || existe(pasta / kItens.final) || existe(pasta / kStatus.final);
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
    const fs::path& pedidos() const { return novos_[0]->caminho(); }
    const fs::path& itens() const { return novos_[1]->caminho(); }
    const fs::path& status() const { return novos_[2]->caminho(); }
    // Flushed and renamed over the work names (whatever stands there is replaced, never written through).
    void publicar() {
        for (auto& n : novos_) n->publicar();
    }

private:
    std::unique_ptr<ArquivoNovo> novos_[std::size(kArquivos)];
};

// --- Values of the source rows ----------------------------------------------------------------------------

// A source column by position, found once per dataset.
int coluna(const DataSet& ds, std::string_view nome) {
    int i = ds.indiceCampo(nome);
    if (i < 0) throw ErroBanco("Field '" + std::string(nome) + "' not found");
    return i;
}

double numeroArmazenado(const std::string& s, std::string_view nome) {
    double v = 0;
    auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || fim != s.data() + s.size())
        throw ErroConversao("'" + s + "' is not a valid number (" + std::string(nome) + ")");
    return v;
}

// An integer column: null gives 0.
long long inteiro(const DataSet& ds, int i) {
    const auto& v = ds.valor(i);
    if (!v || v->empty()) return 0;
    long long n = 0;
    auto [fim, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec == std::errc() && fim == v->data() + v->size()) return n;
    return std::llround(numeroArmazenado(*v, ds.campos()[i].nome));
}

// A currency value: rounded to four decimals; null gives 0.
double moeda(const DataSet& ds, int i) {
    const auto& v = ds.valor(i);
    if (!v || v->empty()) return 0;
    return std::round(numeroArmazenado(*v, ds.campos()[i].nome) * 10000.0) / 10000.0;
}

// A text of the site as a character field holds it: a control character (NUL, dBASE's end mark 0x1A, a
// line end, a tab) would be written raw into the record, so each one becomes a blank.
void setTextoSite(DbfWriter& t, int campo, std::string_view texto) { t.setTexto(campo, controlesParaEspacos(texto)); }

// A route number: the text as a whole number; empty (trimmed) gives 0 unless `vazioFalha`.
long long rota(const DataSet& ds, int i, bool vazioFalha) {
    const std::string t = trim(ds.texto(i));
    if (t.empty() && !vazioFalha) return 0;
    return paraInteiro(t);
}

// --- Converting the rows -------------------------------------------------------------------------------

// What ties an item to its order: the number as text, trimmed, and the route as the order files tell
// routes apart (rotaComparavel).
using ChaveLinha = std::pair<std::string, std::string>;

// One row of the site converted into its record, or the reason it cannot be.
struct Convertida {
    ChaveLinha chave;
    int linha = 0;         // record number in its dataset
    std::string registro;  // the record, when it converted
    std::optional<LinhaRejeitada> rejeicao;
    ChavePedido marca;            // orders: how the marks select it
    std::optional<long long> id;  // statuses: the order's id
};

struct Coluna {
    int destino, origem;
    const char* nome;  // the site's column
};

// A source column that an older layout may lack (the order desk's tables): -1 when it is absent.
int colunaOpcional(const DataSet& ds, std::string_view nome, bool exigida) {
    return exigida ? coluna(ds, nome) : ds.indiceCampo(nome);
}

// Converts every row of `ds` with `preencher`, which sets the record being appended and names in `col`
// the site column it is reading, so that a row that fails says which; each row then goes to `linha`.
template <class Preencher, class Linha>
void converter(DbfWriter& t, DataSet& ds, int oNumero, int oRota, bool status, Preencher preencher, Linha linha) {
    for (ds.primeiro(); !ds.eof(); ds.proximo()) {
        Convertida c;
        c.chave = {trim(ds.texto(oNumero)), rotaComparavel(ds.valor(oRota))};
        c.linha = ds.registroAtual();
        const char* col = "numero";
        try {
            t.append();
            preencher(c, col);
            c.registro = t.retirar();
        } catch (const std::exception& e) {
            c.rejeicao = LinhaRejeitada{status, ds.texto(oNumero), ds.texto(oRota), col, e.what()};
        }
        linha(std::move(c));
    }
}

using AoConverter = std::function<void(Convertida&&)>;

void converterPedidos(DbfWriter& t, DataSet& ped, bool monitor, const AoConverter& linha) {
    const int dXml = t.campo("xml"), dCodPed = t.campo("cod_ped"), dCodCli = t.campo("codcli");
    std::vector<Coluna> textosIniciais, textosFinais, moedas, textosPagamento;
    for (auto [d, o] : {std::pair{"n_fant", "nFant"},
                        {"razao", "razao"},
                        {"cnpj_cpf", "cnpj"},
                        {"ie", "ie"},
                        {"fone", "fone"},
                        {"email", "email"},
                        {"data_ped", "data"}})
        textosIniciais.push_back({t.campo(d), coluna(ped, o), o});
    const int dRota = t.campo("rota"), dVendedor = t.campo("vendedor");
    for (auto [d, o] : {std::pair{"subtotal", "subTotal"},
                        {"desconto", "desconto"},
                        {"totvenda", "totVenda"},
                        {"totbonif", "totBonif"},
                        {"total", "total"}})
        moedas.push_back({t.campo(d), coluna(ped, o), o});
    for (auto [d, o] : {std::pair{"Obs", "obs"}, {"prazo", "prazo"}, {"conpag", "conPag"}})
        textosPagamento.push_back({t.campo(d), coluna(ped, o), o});
    // The client's address: the monitor's tables always have it; the order desk's older ones may not.
    for (auto [d, o] : {std::pair{"contato", "contato"},
                        {"cep", "cep"},
                        {"uf", "uf"},
                        {"cidade", "cidade"},
                        {"bairro", "bairro"},
                        {"endereco", "endereco"},
                        {"numero", "numeroCli"}})
        if (const int i = colunaOpcional(ped, o, monitor); i >= 0) textosFinais.push_back({t.campo(d), i, o});
    const int oNumero = coluna(ped, "numero"), oCodCli = coluna(ped, "codCliente"),
              oIdent = coluna(ped, "identificacao"), oVendedor = coluna(ped, "vendedor");

    converter(
        t, ped, oNumero, oIdent, false,
        [&](Convertida& c, const char*& col) {
            c.marca = chaveDaLinha(ped);
            t.setInteiro(dXml, 0);
            t.setInteiro(dCodPed, inteiro(ped, oNumero));
            col = "codCliente";
            t.setInteiro(dCodCli, inteiro(ped, oCodCli));
            for (const Coluna& x : textosIniciais) {
                col = x.nome;
                setTextoSite(t, x.destino, ped.texto(x.origem));
            }
            col = "identificacao";
            t.setInteiro(dRota, rota(ped, oIdent, false));
            col = "vendedor";
            t.setInteiro(dVendedor, inteiro(ped, oVendedor));
            for (const Coluna& x : moedas) {
                col = x.nome;
                t.setNumero(x.destino, moeda(ped, x.origem));
            }
            for (const std::vector<Coluna>* grupo : {&textosPagamento, &textosFinais})
                for (const Coluna& x : *grupo) {
                    col = x.nome;
                    setTextoSite(t, x.destino, ped.texto(x.origem));
                }
        },
        linha);
}

void converterItens(DbfWriter& t, DataSet& itens, bool monitor, const AoConverter& linha) {
    const int dXml = t.campo("xml"), dCodPed = t.campo("cod_ped"), dCodItem = t.campo("cod_item"),
              dRota = t.campo("rota"), dDescricao = t.campo("descricao"), dQuantidade = t.campo("quantidade"),
              dValor = t.campo("valor"), dSubtotal = t.campo("subtotal");
    const int oNumPedido = coluna(itens, "numPedido"), oCodItem = coluna(itens, "codItem"),
              oIdent = coluna(itens, "identificacao"), oDescricao = coluna(itens, "descricao"),
              oQuantidade = coluna(itens, "quantidade"), oValor = coluna(itens, "valor"),
              oSubtotal = coluna(itens, "subTotal");
    const int oQuantidadeF = colunaOpcional(itens, "quantidade_f", monitor);
    converter(
        t, itens, oNumPedido, oIdent, false,
        [&](Convertida&, const char*& col) {
            col = "numPedido";
            t.setInteiro(dXml, 0);
            t.setInteiro(dCodPed, inteiro(itens, oNumPedido));
            col = "codItem";
            setTextoSite(t, dCodItem, itens.texto(oCodItem));
            col = "identificacao";
            t.setInteiro(dRota, rota(itens, oIdent, false));
            col = "descricao";
            setTextoSite(t, dDescricao, itens.texto(oDescricao));
            // A fractional quantity is in quantidade_f; quantidade holds it cut to a whole number.
            col = "quantidade_f";
            const double f = oQuantidadeF >= 0 ? moeda(itens, oQuantidadeF) : 0;
            col = f > 0 ? "quantidade_f" : "quantidade";
            t.setNumero(dQuantidade, f > 0 ? f : moeda(itens, oQuantidade));
            col = "valor";
            t.setNumero(dValor, moeda(itens, oValor));
            col = "subTotal";
            t.setNumero(dSubtotal, moeda(itens, oSubtotal));
        },
        [&](Convertida&& c) {
            if (c.rejeicao) c.rejeicao->coluna += " do item " + itens.texto(oCodItem);  // the report names the item
            linha(std::move(c));
        });
}

void converterStatus(DbfWriter& t, DataSet& st, const AoConverter& linha) {
    const int dPedido = t.campo("pedido"), dRota = t.campo("rota"), dStatus = t.campo("status");
    const int oNumero = coluna(st, "numero"), oIdent = coluna(st, "identificacao"),
              oStatus = coluna(st, "statusRetorno"), oId = st.indiceCampo("id");
    converter(
        t, st, oNumero, oIdent, true,
        [&](Convertida& c, const char*& col) {
            t.setInteiro(dPedido, inteiro(st, oNumero));
            col = "identificacao";
            t.setInteiro(dRota, rota(st, oIdent, true));
            col = "statusRetorno";
            t.setInteiro(dStatus, inteiro(st, oStatus));
            if (oId >= 0 && !st.nulo(oId)) c.id = inteiro(st, oId);
        },
        linha);
}

// The log line of a row left out.
std::string linhaDeLog(const LinhaRejeitada& r) {
    return std::string(r.status ? " Erro: Status do pedido " : " Erro: Pedido ") + r.numero + " rota " + r.rota +
           " não gravado: coluna " + r.coluna + ": " + r.motivo;
}

// --- The set of files ------------------------------------------------------------------------------------

// What filling the work files wrote.
struct Conjunto {
    std::vector<ChavePedido> marcas;    // the orders written, for the written mark
    std::vector<int> linhasRejeitadas;  // record numbers of the orders left out
    std::vector<long long> statusIds;
    std::vector<LinhaRejeitada> rejeitadas;
    int pedidos = 0;
};

// Fills the three work files (copies of the templates) with the rows that convert. An order whose
// header or any item fails is left out whole; an item is written only beside the order it belongs to. The order desk (`monitor` false) refuses the whole
// conversion instead, with the row's reason. `st` null: st_ped.dbf stays empty.
Conjunto preencher(const Trabalho& trabalho, DataSet& ped, DataSet& itens, DataSet* st, bool monitor) {
    Conjunto c;
    DbfWriter tp(trabalho.pedidos()), ti(trabalho.itens()), ts(trabalho.status());
    std::set<ChaveLinha> ruins, escritos;
    auto rejeitar = [&](const LinhaRejeitada& r) {
        if (!monitor) throw ErroConversao(linhaDeLog(r).substr(std::string(" Erro: ").size()));
        c.rejeitadas.push_back(r);
    };
    // The items first, held until their orders are known good, so that an order whose item fails is left
    // out whole. They are held packed (records end to end, and the index of their order's key), as an
    // import may be large. An order is reported once: by its own column when that fails, else by its
    // first item that fails.
    std::map<ChaveLinha, LinhaRejeitada> itensRuins;
    std::map<ChaveLinha, std::uint32_t> chaves;
    std::vector<std::uint32_t> chaveDoItem;
    std::string registrosItens;
    converterItens(ti, itens, monitor, [&](Convertida&& i) {
        if (i.rejeicao) {
            itensRuins.emplace(i.chave, *i.rejeicao);
            return;
        }
        const auto k = chaves.try_emplace(std::move(i.chave), static_cast<std::uint32_t>(chaves.size())).first;
        chaveDoItem.push_back(k->second);
        if (registrosItens.empty())
            registrosItens.reserve(i.registro.size() * static_cast<std::size_t>(itens.quantidade()));
        registrosItens += i.registro;
    });
    converterPedidos(tp, ped, monitor, [&](Convertida&& p) {
        auto item = itensRuins.find(p.chave);
        if (p.rejeicao || item != itensRuins.end()) {
            if (ruins.insert(p.chave).second) rejeitar(p.rejeicao ? *p.rejeicao : item->second);
            c.linhasRejeitadas.push_back(p.linha);
            return;
        }
        tp.post(std::move(p.registro));
        c.marcas.push_back(p.marca);
        escritos.insert(std::move(p.chave));
        ++c.pedidos;
    });
    std::vector<bool> itemFora(chaves.size());
    for (const auto& [chave, k] : chaves) itemFora[k] = !escritos.count(chave);
    const std::size_t tamanho = chaveDoItem.empty() ? 0 : registrosItens.size() / chaveDoItem.size();
    for (std::size_t n = 0; n < chaveDoItem.size(); ++n)
        if (!itemFora[chaveDoItem[n]]) ti.post(registrosItens.substr(n * tamanho, tamanho));
    std::string().swap(registrosItens);
    if (st && st->numCampos() > 0)
        converterStatus(ts, *st, [&](Convertida&& s) {
            if (s.rejeicao) return rejeitar(*s.rejeicao);
            ts.post(std::move(s.registro));
            if (s.id) c.statusIds.push_back(*s.id);
        });
    tp.fechar();
    ti.fechar();
    ts.fechar();
    return c;
}

void removerTrabalho(const fs::path& pasta) {
    for (const Arquivo& a : kArquivos) {
        std::error_code ec;
        fs::remove(pasta / a.trabalho, ec);
    }
}

// The moves to the final names: it_ped.dbf and st_ped.dbf, then pedidos.dbf, which tells the ERP that the
// set is there. A move that fails stops the run (the set is finished by the next one). Returns the names
// moved now; a work file already moved is skipped.
std::vector<std::string> moverParaNomesFinais(const fs::path& pasta) {
    std::vector<std::string> movidos;
    for (const Arquivo& a : {kItens, kStatus, kPedidos}) {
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

ConversaoPedidos converterLinhasPedidos(const fs::path& pasta, DataSet& ped, DataSet& itens, DataSet* st) {
    Trabalho trabalho(pasta, true);
    Conjunto c = preencher(trabalho, ped, itens, st, true);
    trabalho.publicar();
    return ConversaoPedidos{c.pedidos, std::move(c.rejeitadas)};
}

std::string mensagemRejeitadas(const std::vector<LinhaRejeitada>& rejeitadas) {
    int pedidos = 0, status = 0;
    for (const LinhaRejeitada& r : rejeitadas) ++(r.status ? status : pedidos);
    std::string m;
    if (pedidos > 0) m = "Pedidos não gravados: " + std::to_string(pedidos);
    if (status > 0) m += (m.empty() ? "Status não gravados: " : "; status não gravados: ") + std::to_string(status);
    return m.empty() ? m : m + " (ver log.txt)";
}

void definirPastaModelos(const fs::path& pasta) {
    std::lock_guard lock(gMutexModelos);
    gPastaModelos = pasta;
}

fs::path pastaModelos() {
    std::lock_guard lock(gMutexModelos);
    return gPastaModelos.empty() ? localizarModelo("data") : gPastaModelos;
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
    // From the moment stillCommit.xml is in place the set is complete and recorded: on a failure it is
    // left for the next run to finish, never removed.
    bool registrado = false;
    try {
        Trabalho trabalho(pasta);
        if (!gItens) throw Erro("Os itens dos pedidos não foram lidos");
        DataSet& ped = abrirRetorno(*gPedidos);
        Conjunto c = preencher(trabalho, ped, abrirRetorno(*gItens),
                               gStatusPedidos ? &abrirRetorno(*gStatusPedidos) : nullptr, true);
        for (const LinhaRejeitada& x : c.rejeitadas) logOrdensData(linhaDeLog(x));
        r.rejeitadas = std::move(c.rejeitadas);
        if (c.pedidos == 0) {
            removerTrabalho(pasta);  // every order was left out: nothing to give the ERP
            r.ok = true;
            return r;
        }
        trabalho.publicar();
        if (gConfig.usaNotaFiscal) {
            salvarStillCommit(pasta, ped, c.linhasRejeitadas);
            registrado = true;
            TPedidos commit;
            // On the import's connection (this runs on its worker), not on one of its own.
            if (!commit.ComitarAndroidLeu(gConexao ? gConexao->Cnpj() : std::string(), c.marcas, gConexao.get()))
                throw Erro("Os pedidos não puderam ser marcados como gravados no site");
        }
        moverParaNomesFinais(pasta);
        r.gravados = true;
        r.statusIds = std::move(c.statusIds);
        r.ok = true;
    } catch (const std::exception& e) {
        if (!registrado) removerTrabalho(pasta);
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
    bool escrevendo = false;
    try {
        pasta = IniFile(caminhoConfigIni()).readString("DADOS", "PATH");
        if (algumFinal(pasta)) {
            if (mensagem) mensagem("Existem pedidos a serem importados");
            return false;
        }
        if (!gPedidos || !gItens) throw Erro("Os pedidos não foram lidos");
        escrevendo = true;
        Trabalho trabalho(pasta);
        preencher(trabalho, abrirRetorno(*gPedidos), abrirRetorno(*gItens), nullptr, false);
        trabalho.publicar();
        moverParaNomesFinais(pasta);
        return true;
    } catch (const std::exception& e) {
        if (escrevendo) {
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
    for (const fs::path& p : {still, pasta / kPedidos.trabalho, pasta / kItens.trabalho, pasta / kStatus.trabalho})
        if (const int n = removerTemporariosDeixados(p); n > 0)
            logOrdensData(" Arquivos temporários removidos: " + std::to_string(n) + " de " + p.string());
    std::vector<std::string> trabalho;
    for (const Arquivo& a : kArquivos)
        if (existe(pasta / a.trabalho)) trabalho.push_back(a.trabalho);
    if (trabalho.empty()) return true;
    auto remover = [&] {
        removerTrabalho(pasta);
        logOrdensData(" Arquivos de pedidos incompletos removidos de " + pasta.string() + ": " + juntarNomes(trabalho));
    };
    auto concluir = [&] {
        const std::vector<std::string> movidos = moverParaNomesFinais(pasta);
        logOrdensData(" Arquivos de pedidos interrompidos concluídos em " + pasta.string() + ": " +
                      juntarNomes(movidos));
    };
    try {
        if (existe(pasta / kPedidos.final)) {
            remover();  // the set is in place already; these are left over
        } else if (existe(pasta / kItens.final) || existe(pasta / kStatus.final)) {
            concluir();  // stopped while moving: the set was complete, and recorded before the first move
        } else if (!existe(still)) {
            remover();  // stopped while filling: nothing of it was recorded
        } else {
            // Complete and recorded in stillCommit.xml; the site's written mark may be missing.
            DataSet ds;
            std::string motivo;
            try {
                ds.carregarXml(still);
                if (ds.quantidade() == 0) motivo = "sem pedidos";
            } catch (const std::exception& e) {
                motivo = e.what();
            }
            TPedidos pedidos;
            if (motivo.empty()) {
                std::vector<ChavePedido> chaves;
                for (ds.primeiro(); !ds.eof(); ds.proximo()) chaves.push_back(chaveDaLinha(ds));
                if (!pedidos.ComitarAndroidLeu(cnpj, chaves, nullptr))
                    throw Erro("Os pedidos não puderam ser marcados como gravados no site");
                concluir();
            } else {
                // What the set holds is not known: it is removed, and the orders it held, written and not
                // taken on the site, are made new again so that the next import writes them.
                logOrdensData(" Erro: " + still.string() + " vazio ou danificado: " + motivo);
                if (pedidos.DesfazerAndroidPendentes(cnpj, nullptr) < 0)
                    throw Erro("Os pedidos não puderam ser marcados como não gravados no site");
                remover();
                fs::remove(still);
            }
        }
    } catch (const std::exception& e) {
        logOrdensData(" Erro: Arquivos de pedidos pendentes em " + pasta.string() + " aguardam o site: " + e.what());
        return false;
    }
    return true;
}

}  // namespace zarn
