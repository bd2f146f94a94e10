/*
 * Fills the empresa table from every record of emp and the parametros table from a single record
 * of par, and compacts the work file. The two filling steps save the configuration once their
 * batch is concluded. When concluding, saving or compacting fails, the error is logged and thrown
 * again as Erro, so the caller learns of it.
 */
#include <optional>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "dbf/DbfReader.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportHooks.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "export/SchemaUpkeep.h"
#include "services/MonitorServices.h"

namespace zarn {

void atualizarEmpresa(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    const std::string erro = "ERRO: Erro ao atualizar empresas " + std::to_string(pIDEmp);
    ConexoesExportacao& cx = conexoesExportacao();

    std::unique_ptr<DbfReader> emp = resetarEAbrir("empresa", "emp", erro);

    ProgressoLeitura progresso(static_cast<int>(emp->numeroRegistros()));
    visao().mensagem("Lendo DBF de empresas");
    LoteInsercao lote(cx.banco, insertComParametros("empresa", colunasEmpresa()));
    // The reader is held by reference, so emp must stay open until the last converter().
    LeitorColunas leitor(*emp, colunasEmpresa());
    lote.iniciar();
    while (emp->proximo()) {
        progresso.avancar();
        lote.inserir(leitor.converter());
    }

    try {
        visao().mensagem("Gravando informações de empresas");
        progresso.marquee();
        lote.concluir();
        // Comes after concluir, so a batch that fails leaves the configuration unsaved.
        gravarConfiguracaoExportacao(pIDEmp);
    } catch (const std::exception& e) {
        registrarErroPasso(erro, "insert into", e);
        throw Erro(e.what());
    }

    emp.reset();
}

void atualizarParametros(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    const std::string erro = "ERRO: Erro ao atualizar parametros da empresa " + std::to_string(pIDEmp);
    ConexoesExportacao& cx = conexoesExportacao();
    verificarEstruturaParametros();

    std::unique_ptr<DbfReader> par = resetarEAbrir("parametros", "par", erro);

    // No record total is given, since one record at most is read and avancar is not called.
    ProgressoLeitura progresso(0);
    visao().mensagem("Lendo DBF de parametros");
    processarMensagens();
    // The first record; an empty table gives one row of empty texts.
    par->proximo();
    LeitorColunas leitor(*par, colunasParametros());
    // The false leaves the batch without a transaction of its own; only one row is written.
    LoteInsercao lote(cx.banco, insertComParametros("parametros", colunasParametros()), false);
    lote.iniciar();
    lote.inserir(leitor.converter());

    try {
        progresso.marquee();
        lote.concluir();
        gravarConfiguracaoExportacao(pIDEmp);
    } catch (const std::exception& e) {
        registrarErroPasso(erro, "insert into", e);
        throw Erro(e.what());
    }

    par.reset();
}

void otimizarBanco() {
    visao().mensagem("Otimizando banco de dados");
    visao().progresso(true, 0, 0);
    try {
        // SQLite refuses VACUUM inside an open transaction, so the batches on this connection must
        // be concluded first. It rewrites the whole file, which gives back the space of deleted
        // rows.
        conexoesExportacao().banco.executar("VACUUM;");
    } catch (const std::exception& e) {
        registrarErroPasso("ERRO: Erro ao otimizar banco de dados", "vacuum;", e);
        throw Erro(e.what());
    }
}

}  // namespace zarn
