#include "export/ExportRun.h"

#include <optional>
#include <vector>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "dbf/DbfReader.h"
#include "export/ArquivoTrabalho.h"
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

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool temTabela(const std::filesystem::path& pasta, const char* tabela) {
    return !DbfReader::localizar(pasta, tabela).empty();
}

void desconectar(ConexoesExportacao& cx) {
    fecharArquivoTrabalho(cx.banco);
    cx.pastaDbf.clear();
}

// The work file and the folder of the DBF tables; raises when either cannot be reached.
void conectar(ConexoesExportacao& cx, const std::string& workFile, const std::string& connStr) {
    if (!cx.banco.aberto()) {
        if (workFile.empty()) throw ErroBanco("work file tmp_retaguarda.db not configured or not found");
        abrirArquivoTrabalho(cx.banco, workFile);
    }
    const std::filesystem::path pasta = pastaDaConnStr(connStr);
    std::error_code ec;
    if (pasta.empty() || !std::filesystem::is_directory(pasta, ec))
        throw ErroArquivo("folder of the DBF tables not found: " + pasta.string());
    cx.pastaDbf = pasta;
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

void executarExportacao(const std::filesystem::path& pPath, int pIDEmp);

}  // namespace

void atualizarAll(const std::filesystem::path& pPath, int pIDEmp) {
    try {
        executarExportacao(pPath, pIDEmp);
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
        desconectar(conexoesExportacao());
        visao().progresso(false, 0, 0);
    }
}

namespace {

void executarExportacao(const std::filesystem::path& pPath, int pIDEmp) {
    const std::string n = std::to_string(pIDEmp);
    ConexoesExportacao& cx = conexoesExportacao();
    Motivos motivos;

    // The run record and the company's connections.
    TRecExportacao run;
    run.pIDEmp = pIDEmp;
    run.vpErro = false;
    desconectar(cx);
    const std::string workFile = pIDEmp == 2 ? gTmpRetaguarda2 : gTmpRetaguarda1;
    const std::string connStr = pIDEmp == 2 ? gConnStrExport2 : gConnStrExport1;
    const std::string cnpj = gConfig.emp(pIDEmp).cnpj;

    // 3-4.
    gravarSai("INFO", "AGUARDE", pIDEmp);
    gravarLog("");
    try {
        conectar(cx, workFile, connStr);
    } catch (const std::exception& e) {
        gravarLogData(" ERRO: Erro ao conectar ao banco de dados (Exportar) - Empresa:" + n);
        gravarLogData(std::string(" Mensagem de erro:") + e.what());
        gravarSaiFinal(Trabalho::Exportacao, "ERRO",
                       mantidas(pPath, std::string("Erro ao conectar ao banco de dados (Exportar): ") + e.what()),
                       pIDEmp);
        desconectar(cx);
        return;
    }

    // The table steps, when the ERP left the four required tables.
    visao().progresso(true, 0, 0);
    gravarLogData(" *** Atualizando dados da empresa " + n + " ***");
    bool tabelasLidas = false;
    if (temTabela(pPath, "usr") && temTabela(pPath, "prd") && temTabela(pPath, "cli") && temTabela(pPath, "emp")) {
        static const PassoTabela kPassos[] = {{"usuario", atualizarUsuarios},
                                              {"produtos", atualizarProdutos},
                                              {"clientes", atualizarClientes},
                                              {"empresa", atualizarEmpresa},
                                              {"parametros", atualizarParametros}};
        const char* passo = "marcarIncompleta";
        cx.clientesPerdidos = 0;
        try {
            // Marked before the first step changes it, cleared when the last has ended: a run that stops
            // anywhere between (an error, the monitor killed) leaves a file that is never published.
            marcarIncompleta(cx.banco, "exportação interrompida antes do fim");
            for (const PassoTabela& p : kPassos) {
                if (std::string_view(p.nome) == "parametros" && !temTabela(pPath, "par")) continue;
                passo = p.nome;
                gravarLogData(std::string(" Inicio de atualização de ") + p.nome + " SQLite");
                p.executar(pPath, pIDEmp);
                gravarLogData(std::string(" OK: Atualizado ") + p.nome + " SQLite");
                processarMensagens();
            }
            passo = "limparIncompleta";
            limparIncompleta(cx.banco);
            tabelasLidas = true;
        } catch (const std::exception& e) {
            // The step has logged its own lines; the run's line names the step and keeps the error.
            const std::string motivo = std::string("Erro ao atualizar ") + passo + ": " + e.what();
            gravarLogData(std::string(" ERRO: Exportação interrompida em ") + passo + " - Empresa:" + n);
            gravarLog(descreverErro(e));
            try {
                marcarIncompleta(cx.banco, motivo);
            } catch (const std::exception& m) {
                gravarLog(descreverErro(m));
            }
            gravarSaiFinal(Trabalho::Exportacao, "ERRO", mantidas(pPath, motivo), pIDEmp);
            desconectar(cx);
            visao().progresso(false, 0, 0);
            return;
        }
        if (cx.clientesPerdidos > 0) {
            const std::string motivo = std::to_string(cx.clientesPerdidos) + " clientes não gravados";
            gravarLogData(" ERRO: " + motivo + " - Empresa:" + n);
            motivos.adicionar(motivo);
            run.vpErro = true;
        }

        if (gConfig.ftpEmUso()) {
            try {
                gravarLogData(" Inicio de atualização de statusPed");
                atualizarStatusPedExportacao(pPath, pIDEmp, cnpj);
                gravarLogData(" OK: Atualizado Status Pedidos");
            } catch (const std::exception& e) {
                gravarLogData(" ERRO: Erro atualização de statusPed");
                gravarLog(descreverErro(e));
            }
            processarMensagens();
        }
    }

    // Compaction (also of a work file that no step touched).
    try {
        gravarLogData(" Inicio de Otimização de banco");
        otimizarBanco();
        gravarLogData(" OK: Otimizado.");
    } catch (const std::exception&) {
        gravarLogData(" ERRO: Erro ao otimizar banco");
    }
    processarMensagens();

    // A work file that a failed run left half-filled is never published.
    std::optional<std::string> incompleta;
    try {
        incompleta = motivoIncompleta(cx.banco);
    } catch (const std::exception& e) {
        incompleta = e.what();
    }
    if (incompleta) {
        const std::string motivo = "tmp_retaguarda.db incompleto, não publicado (" + *incompleta + ")";
        gravarLogData(" ERRO: " + motivo + " - Empresa:" + n);
        gravarSaiFinal(Trabalho::Exportacao, "ERRO", mantidas(pPath, motivo), pIDEmp);
        gravarLogData(" *** Fim de atualização Empresa " + n + " ***");
        gravarLog(" ");
        desconectar(cx);
        visao().progresso(false, 0, 0);
        return;
    }

    // Publication. The work file is closed and flushed first, so that the copy sees it whole.
    fecharArquivoTrabalho(cx.banco);
    const std::filesystem::path destino = pPath / "retaguarda.db";
    std::string erroCopia;
    const bool publicado =
        publicar(workFile.empty() ? pPath / "tmp_retaguarda.db" : std::filesystem::path(workFile), destino, erroCopia);
    if (!publicado) {
        gravarLogData(" ERRO: Erro ao publicar retaguarda.db - Empresa:" + n);
        gravarLogData(" Mensagem de erro:" + erroCopia);
        motivos.adicionar("Erro ao publicar retaguarda.db: " + erroCopia);
        run.vpErro = true;
    }

    // Upload.
    if (publicado && gConfig.ftpEmUso()) {
        visao().progresso(true, 0, 100);
        try {
            if (existe(destino) && !envioFtp(destino, cnpj)) {
                motivos.adicionar("envioFtp() -> retaguarda.db não enviado: " + motivoEnvioFtp());
                run.vpErro = true;
            }
        } catch (const std::exception& e) {
            // The checksum or matriz.txt could not be made: no upload; the sync still runs.
            gravarLogData(" ERRO: Erro ao enviar retaguarda.db para o FTP");
            gravarLog(descreverErro(e));
            motivos.adicionar(std::string("envioFtp() -> ") + e.what());
            run.vpErro = true;
        }
    }

    // Site sync on its own thread; the window stays alive while it runs.
    if (publicado && gConfig.usaSistemaSite) {
        run.vpStop = false;
        iniciarSincronizacaoSite(run);
        while (!run.vpStop) {
            dormir(100);
            processarMensagens();
        }
        if (!run.vpMotivo.empty()) motivos.adicionar(run.vpMotivo);
    }

    // The run has ended: a published work file has taken what the ERP's tables held.
    if (publicado && tabelasLidas) consumirTabelasErp(pPath);
    if (run.vpErro) {
        const std::string motivo = motivos.vazio() ? std::string("Erro na sincronização do site") : motivos.texto();
        gravarSaiFinal(Trabalho::Exportacao, "ERRO", publicado ? motivo : mantidas(pPath, motivo), pIDEmp);
    } else {
        gravarSaiFinal(Trabalho::Exportacao, "OK", "", pIDEmp);
    }
    gravarLogData(" *** Fim de atualização Empresa " + n + " ***");
    gravarLog(" ");
    desconectar(cx);
    visao().mensagem("Atualizado: " + agoraTexto());
    visao().progresso(false, 0, 0);
}

}  // namespace

}  // namespace zarn
