/*
 * Refills the clientes table of the work file from the cli DBF table, in batches of kLinhasPorLote
 * rows. A batch that cannot be concluded is logged and its clients are added to clientesPerdidos,
 * and the reading goes on with the next one. Errors while opening, reading or inserting a row are
 * not caught here and end the step. The date stamp follows the last batch.
 */
#include <optional>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "dbf/DbfReader.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "export/LeituraAntecipada.h"
#include "export/SchemaUpkeep.h"
#include "services/MonitorServices.h"

namespace zarn {

namespace {

// A batch that failed is reported and the step carries on; its clients are counted for the run's end.
void registrarLoteFalho(int pIDEmp, const std::exception& e, int clientes) {
    conexoesExportacao().clientesPerdidos += static_cast<std::uint64_t>(clientes);
    gravarSai("erro", "", pIDEmp);
    gravarLogData("ERRO: Erro ao inserir no banco de dados de clientes");
    gravarLog(descreverErro(e));
}

}  // namespace

void atualizarClientes(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    ConexoesExportacao& cx = conexoesExportacao();
    verificarEstruturaClientes();

    std::unique_ptr<DbfReader> cli =
        resetarEAbrir("clientes", "cli", "ERRO: Erro ao atualizar clientes da empresa " + std::to_string(pIDEmp));

    ProgressoLeitura progresso(static_cast<int>(cli->numeroRegistros()));
    visao().mensagem("Lendo DBF de clientes");
    LoteInsercao lote(cx.banco, insertComParametros("clientes", colunasClientes()));
    LeituraAntecipada leitura(*cli, colunasClientes());
    lote.iniciar();
    int contador = 0;
    while (const std::vector<ValorSql>* valores = leitura.proximo()) {
        progresso.avancar();
        ++contador;
        lote.inserir(*valores);
        // contador is the number of rows in the open batch, so it is also the number of clients
        // lost if that batch fails.
        if (contador == kLinhasPorLote) {
            try {
                lote.concluir();
            } catch (const std::exception& e) {
                registrarLoteFalho(pIDEmp, e, contador);
            }
            // Opened after a failed batch too, so that the rows that follow have a batch to go
            // into.
            lote.iniciar();
            contador = 0;
        }
    }

    // Tells a failed commit from a failed stamp: with 30 rows in the last batch, a failing
    // concluir adds 30 lost clients, while a failing carimbarData adds 0 because the rows are
    // already in.
    bool gravado = false;
    try {
        visao().mensagem("Gravando informações de clientes");
        progresso.marquee();
        // The batch may be empty here, as when the record count is an exact multiple of
        // kLinhasPorLote.
        lote.concluir();
        gravado = true;
        carimbarData(pIDEmp, "clientes");
    } catch (const std::exception& e) {
        registrarLoteFalho(pIDEmp, e, gravado ? 0 : contador);
    }

    cli.reset();
}

}  // namespace zarn
