#include "base/Errors.h"
#include "base/LogFiles.h"
#include "dbf/DbfReader.h"
#include "export/ExecucaoPasso.h"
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
    verificarEstruturaClientes();
    const std::string erro = "ERRO: Erro ao atualizar clientes da empresa " + std::to_string(pIDEmp);
    int contador = 0;  // clients of the open batch
    const auto ler = [&](DbfReader& cli, LoteInsercao& lote, ProgressoLeitura& progresso) {
        LeituraAntecipada leitura(cli, colunasClientes());
        lote.iniciar();
        while (const std::vector<ValorSql>* valores = leitura.proximo()) {
            progresso.avancar();
            ++contador;
            lote.inserir(*valores);
            if (contador == kLinhasPorLote) {
                try {
                    lote.concluir();
                } catch (const std::exception& e) {
                    registrarLoteFalho(pIDEmp, e, contador);
                }
                lote.iniciar();
                contador = 0;
            }
        }
    };
    executarPasso(
        {"clientes", "cli", erro, "Lendo DBF de clientes", "Gravando informações de clientes",
         insertComParametros("clientes", colunasClientes())},
        ler, [&] { carimbarData(pIDEmp, "clientes"); },
        [&](const std::exception& e, bool gravado) { registrarLoteFalho(pIDEmp, e, gravado ? 0 : contador); });
}

}  // namespace zarn
