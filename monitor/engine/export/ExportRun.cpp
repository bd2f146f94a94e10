#include "export/ExportRun.h"

#include <optional>
#include <vector>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "dbf/DbfReader.h"
#include "export/ArquivoTrabalho.h"
#include "export/EmpresaExportacao.h"
#include "export/ExportContext.h"
#include "export/ExportHooks.h"
#include "export/ExportIncompleta.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "publish/CopiaBanco.h"
#include "services/EstadoTrabalhos.h"
#include "services/MonitorServices.h"

namespace zarn {

namespace {

constexpr int kEsperaArquivoMs = 60000;
// The wait for the site sync worker's end: short steps, so that its end is seen within a few ms, with the
// window's messages (the worker's own updates of it among them) handled between them.
constexpr int kPassoEsperaSincronizacaoMs = 10;

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool temTabela(const std::filesystem::path& pasta, const char* tabela) {
    return !DbfReader::localizar(pasta, tabela).empty();
}

// Publication: the work file becomes retaguarda.db whole, replacing the old publication in one rename (never
// deleted first, so a reader, the upload or a kill never finds the name missing or cut), retried a minute
// apart.
bool publicar(const std::filesystem::path& origem, const std::filesystem::path& destino, std::string& erro) {
    for (int tentativa = 1;; ++tentativa) {
        try {
            copiarBancoInteiro(origem, destino);
            return true;
        } catch (const std::exception& e) {
            erro = e.what();
        }
        if (tentativa >= kTentativasPublicacao) return false;
        dormir(kEsperaArquivoMs);
    }
}

// Why the run fails, for the second line of sai.txt (every reason is also in log.txt).
struct Motivos {
    std::vector<std::string> lista;
    void adicionar(std::string m) { lista.push_back(std::move(m)); }
    bool vazio() const { return lista.empty(); }
    std::string texto() const {
        std::string r;
        for (const auto& m : lista) r += (r.empty() ? "" : "; ") + m;
        return r;
    }
};

// The ERP's tables that the table steps read. They are consumed only by a run that ended well (the work
// file whole and published), so that a run cut off by a failure or a kill is served again with them.
constexpr const char* kTabelasErp[] = {"usr", "prd", "cli", "emp", "par"};

void consumirTabelasErp(const std::filesystem::path& pasta) {
    for (const char* t : kTabelasErp) apagarDbf(pasta, t);
}

// A failed run's reason, saying that the ERP's tables stay for the next export.
std::string mantidas(const std::filesystem::path& pasta, std::string motivo) {
    for (const char* t : kTabelasErp)
        if (temTabela(pasta, t)) return motivo + "; tabelas do ERP mantidas para a próxima exportação";
    return motivo;
}

// One table step under the run's guard: the step's name goes with its error.
struct PassoTabela {
    const char* nome;
    void (*executar)(const std::filesystem::path&, int);
};

// How far a run came; its end closes what the phases before it opened.
enum class Alcance {
    Abertura,    // stopped before the table steps: nothing shown yet
    Tabelas,     // the progress bar shown, the table steps begun
    Banco,       // past the table steps: the log's closing lines are due
    Publicacao,  // the work file whole: publication, upload and sync ran
};

// One run, as its phases leave it for the run's end.
struct Execucao {
    explicit Execucao(int empresa) : n(std::to_string(empresa)) {
        registro.pIDEmp = empresa;
        registro.vpErro = false;
    }
    const std::string n;  // the company's number in the log lines
    ConexoesExportacao& cx = conexoesExportacao();
    TRecExportacao registro;  // the run record the site sync worker shares
    Alcance alcance = Alcance::Abertura;
    std::optional<std::string> falha;  // why the run stopped before its end
    Motivos motivos;                   // why a run that went to its end failed
    bool tabelasLidas = false;         // every table step ran
    bool publicado = false;            // retaguarda.db is the work file of this run
};

// "AGUARDE" in sai.txt and the company's connections.
bool abrir(const EmpresaExportacao& empresa, Execucao& x) {
    desconectarExportacao(x.cx);
    gravarSai("INFO", "AGUARDE", empresa.numero);
    gravarLog("");
    try {
        conectarExportacao(x.cx, empresa);
        return true;
    } catch (const std::exception& e) {
        gravarLogData(" ERRO: Erro ao conectar ao banco de dados (Exportar) - Empresa:" + x.n);
        gravarLogData(std::string(" Mensagem de erro:") + e.what());
        x.falha = std::string("Erro ao conectar ao banco de dados (Exportar): ") + e.what();
        return false;
    }
}

// The five steps into the work file under one guard, when the ERP left the four required tables (without
// them the work file stays as it is); false, with the reason, when one fails.
bool executarPassos(const EmpresaExportacao& empresa, Execucao& x) {
    static const PassoTabela kPassos[] = {{"usuario", atualizarUsuarios},
                                          {"produtos", atualizarProdutos},
                                          {"clientes", atualizarClientes},
                                          {"empresa", atualizarEmpresa},
                                          {"parametros", atualizarParametros}};
    const std::filesystem::path& pasta = empresa.pasta;
    if (!temTabela(pasta, "usr") || !temTabela(pasta, "prd") || !temTabela(pasta, "cli") || !temTabela(pasta, "emp"))
        return true;
    x.cx.clientesPerdidos = 0;
    const char* passo = "marcarIncompleta";
    try {
        // Marked before the first step changes it, cleared when the last has ended: a run that stops
        // anywhere between (an error, the monitor killed) leaves a file that is never published.
        marcarIncompleta(x.cx.banco, "exportação interrompida antes do fim");
        for (const PassoTabela& p : kPassos) {
            if (std::string_view(p.nome) == "parametros" && !temTabela(pasta, "par")) continue;
            passo = p.nome;
            gravarLogData(std::string(" Inicio de atualização de ") + p.nome + " SQLite");
            p.executar(pasta, empresa.numero);
            gravarLogData(std::string(" OK: Atualizado ") + p.nome + " SQLite");
            processarMensagens();
        }
        passo = "limparIncompleta";
        limparIncompleta(x.cx.banco);
        x.tabelasLidas = true;
        return true;
    } catch (const std::exception& e) {
        // The step has logged its own lines; the run's line names the step and keeps the error.
        x.falha = std::string("Erro ao atualizar ") + passo + ": " + e.what();
        gravarLogData(std::string(" ERRO: Exportação interrompida em ") + passo + " - Empresa:" + x.n);
        gravarLog(descreverErro(e));
        try {
            marcarIncompleta(x.cx.banco, *x.falha);
        } catch (const std::exception& m) {
            gravarLog(descreverErro(m));
        }
        return false;
    }
}

// The table steps; a client that could not be written is the run's failure, and the run goes on.
bool atualizarTabelas(const EmpresaExportacao& empresa, Execucao& x) {
    visao().progresso(true, 0, 0);
    x.alcance = Alcance::Tabelas;
    gravarLogData(" *** Atualizando dados da empresa " + x.n + " ***");
    if (!executarPassos(empresa, x)) return false;
    if (x.tabelasLidas && x.cx.clientesPerdidos > 0) {
        const std::string motivo = std::to_string(x.cx.clientesPerdidos) + " clientes não gravados";
        gravarLogData(" ERRO: " + motivo + " - Empresa:" + x.n);
        x.motivos.adicionar(motivo);
        x.registro.vpErro = true;
    }
    x.alcance = Alcance::Banco;
    return true;
}

// The site's order statuses, after the table steps when the FTP is in use; a failure is logged and the run
// goes on.
void atualizarStatus(const EmpresaExportacao& empresa, const Execucao& x) {
    if (!x.tabelasLidas || !gConfig.ftpEmUso()) return;
    try {
        gravarLogData(" Inicio de atualização de statusPed");
        atualizarStatusPedExportacao(empresa);
        gravarLogData(" OK: Atualizado Status Pedidos");
    } catch (const std::exception& e) {
        gravarLogData(" ERRO: Erro atualização de statusPed");
        gravarLog(descreverErro(e));
    }
    processarMensagens();
}

// Compaction, also of a work file that no step touched.
void otimizar() {
    try {
        gravarLogData(" Inicio de Otimização de banco");
        otimizarBanco();
        gravarLogData(" OK: Otimizado.");
    } catch (const std::exception&) {
        gravarLogData(" ERRO: Erro ao otimizar banco");
    }
    processarMensagens();
}

// A work file that a failed run left half-filled is never published.
bool conferirCompleto(Execucao& x) {
    std::optional<std::string> incompleta;
    try {
        incompleta = motivoIncompleta(x.cx.banco);
    } catch (const std::exception& e) {
        incompleta = e.what();
    }
    if (incompleta) {
        x.falha = "tmp_retaguarda.db incompleto, não publicado (" + *incompleta + ")";
        gravarLogData(" ERRO: " + *x.falha + " - Empresa:" + x.n);
        return false;
    }
    x.alcance = Alcance::Publicacao;
    return true;
}

// The work file as retaguarda.db. It is closed and flushed first, so that the copy sees it whole.
void publicarBanco(const EmpresaExportacao& empresa, Execucao& x) {
    fecharArquivoTrabalho(x.cx.banco);
    std::string erro;
    x.publicado = publicar(empresa.origemPublicacao(), empresa.publicado(), erro);
    if (!x.publicado) {
        gravarLogData(" ERRO: Erro ao publicar retaguarda.db - Empresa:" + x.n);
        gravarLogData(" Mensagem de erro:" + erro);
        x.motivos.adicionar("Erro ao publicar retaguarda.db: " + erro);
        x.registro.vpErro = true;
    }
}

// The upload of the published file when the FTP is in use; a failure is the run's, and the sync still runs.
void enviar(const EmpresaExportacao& empresa, Execucao& x) {
    if (!x.publicado || !gConfig.ftpEmUso()) return;
    visao().progresso(true, 0, 100);
    try {
        if (existe(empresa.publicado()) && !envioFtp(empresa)) {
            x.motivos.adicionar("envioFtp() -> retaguarda.db não enviado: " + motivoEnvioFtp());
            x.registro.vpErro = true;
        }
    } catch (const std::exception& e) {
        // The checksum or matriz.txt could not be made: no upload; the sync still runs.
        gravarLogData(" ERRO: Erro ao enviar retaguarda.db para o FTP");
        gravarLog(descreverErro(e));
        x.motivos.adicionar(std::string("envioFtp() -> ") + e.what());
        x.registro.vpErro = true;
    }
}

// The site sync on its own thread, when the site is in use; the window stays alive while it runs.
void sincronizar(Execucao& x) {
    if (!x.publicado || !gConfig.usaSistemaSite) return;
    x.registro.vpStop = false;
    iniciarSincronizacaoSite(x.registro);
    while (!x.registro.vpStop) {
        dormir(kPassoEsperaSincronizacaoMs);
        processarMensagens();
    }
    if (!x.registro.vpMotivo.empty()) x.motivos.adicionar(x.registro.vpMotivo);
}

// Why the run failed, for sai.txt, saying so when the ERP's tables stay for the next export.
std::string motivoFinal(const EmpresaExportacao& empresa, const Execucao& x) {
    const std::string motivo = x.falha             ? *x.falha
                               : x.motivos.vazio() ? std::string("Erro na sincronização do site")
                                                   : x.motivos.texto();
    return x.publicado ? motivo : mantidas(empresa.pasta, motivo);
}

// The connections closed and, once shown, the progress bar hidden: the last act of every run.
void liberar(bool esconderProgresso) {
    desconectarExportacao(conexoesExportacao());
    if (esconderProgresso) visao().progresso(false, 0, 0);
}

// The run's one end, however far it came: a published work file has taken what the ERP's tables held; the
// outcome, "erro" with every reason or "ok", in sai.txt; the log's closing lines once past the table steps.
void encerrar(const EmpresaExportacao& empresa, const Execucao& x) {
    const bool ok = !x.falha && !x.registro.vpErro;
    const std::string motivo = ok ? std::string() : motivoFinal(empresa, x);
    if (x.publicado && x.tabelasLidas) consumirTabelasErp(empresa.pasta);
    gravarSaiFinal(Trabalho::Exportacao, ok ? "OK" : "ERRO", motivo, empresa.numero);
    if (x.alcance >= Alcance::Banco) {
        gravarLogData(" *** Fim de atualização Empresa " + x.n + " ***");
        gravarLog(" ");
    }
    if (x.alcance == Alcance::Publicacao) visao().mensagem("Atualizado: " + agoraTexto());
    liberar(x.alcance >= Alcance::Tabelas);
}

// The run: its phases in their order, of which the opening, the table steps and the check of the work file
// may end it early, and then its one end.
void executarExportacao(const EmpresaExportacao& empresa) {
    Execucao x(empresa.numero);
    if (abrir(empresa, x) && atualizarTabelas(empresa, x)) {
        atualizarStatus(empresa, x);
        otimizar();
        if (conferirCompleto(x)) {
            publicarBanco(empresa, x);
            enviar(empresa, x);
            sincronizar(x);
        }
    }
    encerrar(empresa, x);
}

}  // namespace

void atualizarAll(const std::filesystem::path& pPath, int pIDEmp) {
    try {
        executarExportacao(empresaExportacao(pPath, pIDEmp));
    } catch (const std::exception& e) {
        // Nothing may leave the run with "AGUARDE" in sai.txt for good.
        try {
            gravarLogData(" ERRO: Exportação interrompida - Empresa:" + std::to_string(pIDEmp));
            gravarLog(descreverErro(e));
        } catch (const std::exception&) {}
        try {
            gravarSaiFinal(Trabalho::Exportacao, "ERRO", "Exportação interrompida: " + textoParaPessoa(e.what()),
                           pIDEmp);
        } catch (const std::exception&) {}
        liberar(true);
    }
}

}  // namespace zarn
