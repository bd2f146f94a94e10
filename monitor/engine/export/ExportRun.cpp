#include "ExportRun.h"

#include "DbfReader.h"
#include "Errors.h"
#include "ExportContext.h"
#include "ExportHooks.h"
#include "ExportSteps.h"
#include "LogFiles.h"
#include "MonitorConfig.h"
#include "MonitorServices.h"
#include "TextUtil.h"
#include "publish/CopiaBanco.h"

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
    cx.banco.fechar();
    cx.pastaDbf.clear();
}

// The work file and the folder of the DBF tables; raises when either cannot be reached.
void conectar(ConexoesExportacao& cx, const std::string& workFile, const std::string& connStr) {
    if (!cx.banco.aberto()) {
        if (workFile.empty()) throw ErroBanco("work file tmp_retaguarda.db not configured or not found");
        cx.banco.abrir(workFile, SqliteDb::Modo::LeituraEscrita);
        cx.banco.executar("SELECT count(*) FROM sqlite_master");  // a file that is not a database fails here
    }
    const std::filesystem::path pasta = pastaDaConnStr(connStr);
    std::error_code ec;
    if (pasta.empty() || !std::filesystem::is_directory(pasta, ec))
        throw ErroArquivo("folder of the DBF tables not found: " + pasta.string());
    cx.pastaDbf = pasta;
}

// Steps 7-8: the work file becomes retaguarda.db whole, replacing the old publication in one rename (never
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

}  // namespace

void atualizarAll(const std::filesystem::path& pPath, int pIDEmp) {
    const std::string n = std::to_string(pIDEmp);
    ConexoesExportacao& cx = conexoesExportacao();

    // 1-2. The run record and the company's connections.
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
        gravarSai("ERRO", "", pIDEmp);
        desconectar(cx);
        return;
    }

    // 5-6. The table steps, when the ERP left the four required tables.
    visao().progresso(true, 0, 0);
    gravarLogData(" *** Atualizando dados da empresa " + n + " ***");
    if (temTabela(pPath, "usr") && temTabela(pPath, "prd") && temTabela(pPath, "cli") && temTabela(pPath, "emp")) {
        try {
            gravarLogData(" Inicio de atualização de usuario SQLite");
            atualizarUsuarios(pPath, pIDEmp);
            gravarLogData(" OK: Atualizado usuario SQLite");
            processarMensagens();

            gravarLogData(" Inicio de atualização de produtos SQLite");
            atualizarProdutos(pPath, pIDEmp);
            gravarLogData(" OK: Atualizado produtos SQLite");
            processarMensagens();

            gravarLogData(" Inicio de atualização de clientes SQLite");
            atualizarClientes(pPath, pIDEmp);
            gravarLogData(" OK: Atualizado clientes SQLite");
            processarMensagens();

            gravarLogData(" Inicio de atualização de empresa SQLite");
            atualizarEmpresa(pPath, pIDEmp);
            gravarLogData(" OK: Atualizado empresa SQLite");
            processarMensagens();

            if (temTabela(pPath, "par")) {
                gravarLogData(" Inicio de atualização de parametros SQLite");
                atualizarParametros(pPath, pIDEmp);
                gravarLogData(" OK: Atualizado parametros SQLite");
                processarMensagens();
            }
        } catch (const std::exception& e) {
            // The step has logged its own lines.
            gravarSai("ERRO", "", pIDEmp);
            desconectar(cx);
            visao().progresso(false, 0, 0);
            return;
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

    // 6.7. Compaction (also of a work file that no step touched).
    try {
        gravarLogData(" Inicio de Otimização de banco");
        otimizarBanco();
        gravarLogData(" OK: Otimizado.");
    } catch (const std::exception&) {
        gravarLogData(" ERRO: Erro ao otimizar banco");
    }
    processarMensagens();

    // 7-8. Publication. The work file is closed first, so that the copy sees it whole.
    cx.banco.fechar();
    const std::filesystem::path destino = pPath / "retaguarda.db";
    std::string erroCopia;
    const bool publicado = publicar(workFile.empty() ? pPath / "tmp_retaguarda.db" : std::filesystem::path(workFile),
                                    destino, erroCopia);
    if (!publicado) {
        gravarLogData(" ERRO: Erro ao publicar retaguarda.db - Empresa:" + n);
        gravarLogData(" Mensagem de erro:" + erroCopia);
        run.vpErro = true;
    }

    // 9. Upload.
    if (publicado && gConfig.ftpEmUso()) {
        visao().progresso(true, 0, 100);
        if (existe(destino) && !envioFtp(destino, cnpj)) run.vpErro = true;
    }

    // 10. Site sync on its own thread; the window stays alive while it runs.
    if (publicado && gConfig.usaSistemaSite) {
        run.vpStop = false;
        iniciarSincronizacaoSite(run);
        while (!run.vpStop) {
            dormir(100);
            processarMensagens();
        }
    }

    // 11-14.
    if (run.vpErro) gravarSai("ERRO", "", pIDEmp);
    else gravarSai("OK", "", pIDEmp);
    gravarLogData(" *** Fim de atualização Empresa " + n + " ***");
    gravarLog(" ");
    desconectar(cx);
    visao().mensagem("Atualizado: " + agoraTexto());
    visao().progresso(false, 0, 0);
}

}  // namespace zarn
