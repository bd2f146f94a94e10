/*
 * Refills the produtos table from the prd DBF table in batches of kLinhasPorLote rows, and stamps
 * the date after the last one. Unlike in the client step, a failed batch ends the step: the error
 * is logged and thrown again as Erro. Batches concluded before the failure stay committed, so the
 * table can then hold only part of the products.
 */
#include <optional>

#include "base/Errors.h"
#include "dbf/DbfReader.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "export/LeituraAntecipada.h"
#include "export/SchemaUpkeep.h"
#include "services/MonitorServices.h"

namespace zarn {

void atualizarProdutos(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    const std::string erro = "ERRO: Erro ao atualizar produtos da empresa " + std::to_string(pIDEmp);
    ConexoesExportacao& cx = conexoesExportacao();
    verificarEstruturaProdutos();

    std::unique_ptr<DbfReader> prd = resetarEAbrir("produtos", "prd", erro);

    ProgressoLeitura progresso(static_cast<int>(prd->numeroRegistros()));
    visao().mensagem("Lendo DBF de prdodutos");
    LoteInsercao lote(cx.banco, insertComParametros("produtos", colunasProdutos()));
    LeituraAntecipada leitura(*prd, colunasProdutos());
    try {
        lote.iniciar();
        int contador = 0;
        while (const std::vector<ValorSql>* valores = leitura.proximo()) {
            progresso.avancar();
            ++contador;
            lote.inserir(*valores);
            // With a limit of 1000, for example, 2500 products would make two batches here and
            // leave 500 rows for the concluir after the loop.
            if (contador == kLinhasPorLote) {
                lote.concluir();
                lote.iniciar();
                contador = 0;
            }
        }
    } catch (const std::exception& e) {
        registrarErroPasso(erro, "insert into", e);
        throw Erro(e.what());
    }

    try {
        visao().mensagem("Gravando informações de produtos");
        progresso.marquee();
        lote.concluir();
        // Reached only when every batch was concluded, so a failed run leaves no new stamp.
        carimbarData(pIDEmp, "produtos");
    } catch (const std::exception& e) {
        registrarErroPasso(erro, "insert into", e);
        throw Erro(e.what());
    }

    prd.reset();
}

}  // namespace zarn
