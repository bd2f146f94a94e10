/*
 * Refills the usuarios table from the usr DBF table as a single transaction, then stamps the date.
 * Since no row is committed before concluir, a failure there does not leave part of the users
 * written. The error is logged and thrown again as Erro.
 */
#include <optional>

#include "base/Errors.h"
#include "dbf/DbfReader.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "export/SchemaUpkeep.h"
#include "services/MonitorServices.h"

namespace zarn {

void atualizarUsuarios(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    // Only the number is shared, because the two error lines differ: the one given to
    // resetarEAbrir starts with a space.
    const std::string n = std::to_string(pIDEmp);
    ConexoesExportacao& cx = conexoesExportacao();
    verificarEstruturaUsuarios();

    std::unique_ptr<DbfReader> usr = resetarEAbrir("usuarios", "usr", " ERRO: Erro ao atualizar usuarios empresa " + n);

    // Every user in one transaction, committed at the end.
    ProgressoLeitura progresso(static_cast<int>(usr->numeroRegistros()));
    visao().mensagem("Lendo DBF de usuarios");
    LoteInsercao lote(cx.banco, insertComParametros("usuarios", colunasUsuarios()));
    LeitorColunas leitor(*usr, colunasUsuarios());
    lote.iniciar();
    while (usr->proximo()) {
        progresso.avancar();
        lote.inserir(leitor.converter());
    }

    try {
        visao().mensagem("Gravando informações de usuários");
        progresso.marquee();
        lote.concluir();
        // A failed stamp also ends the step with an error, although the users are already
        // committed by then.
        carimbarData(pIDEmp, "usuarios");
    } catch (const std::exception& e) {
        registrarErroPasso("ERRO: Erro ao atualizar usuarios empresa " + n, "insert into", e);
        throw Erro(e.what());
    }

    usr.reset();
}

}  // namespace zarn
