#include "base/Errors.h"
#include "base/LogFiles.h"
#include "dbf/DbfReader.h"
#include "export/ExecucaoPasso.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportHooks.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "export/SchemaUpkeep.h"
#include "services/MonitorServices.h"

namespace zarn {

void atualizarEmpresa(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    const auto ler = [](DbfReader& emp, LoteInsercao& lote, ProgressoLeitura& progresso) {
        LeitorColunas leitor(emp, colunasEmpresa());
        lote.iniciar();
        while (emp.proximo()) {
            progresso.avancar();
            lote.inserir(leitor.converter());
        }
    };
    executarPasso(
        {"empresa", "emp", "ERRO: Erro ao atualizar empresas " + std::to_string(pIDEmp), "Lendo DBF de empresas",
         "Gravando informações de empresas", insertComParametros("empresa", colunasEmpresa())},
        ler, [&] { gravarConfiguracaoExportacao(pIDEmp); });
}

void atualizarParametros(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    verificarEstruturaParametros();
    const auto ler = [](DbfReader& par, LoteInsercao& lote, ProgressoLeitura&) {
        processarMensagens();
        // The first record; an empty table gives one row of empty texts.
        par.proximo();
        LeitorColunas leitor(par, colunasParametros());
        lote.iniciar();
        lote.inserir(leitor.converter());
    };
    FormaPasso forma{"parametros",
                     "par",
                     "ERRO: Erro ao atualizar parametros da empresa " + std::to_string(pIDEmp),
                     "Lendo DBF de parametros",
                     "",
                     insertComParametros("parametros", colunasParametros())};
    forma.comTransacao = false;
    forma.contarRegistros = false;
    executarPasso(forma, ler, [&] { gravarConfiguracaoExportacao(pIDEmp); });
}

void otimizarBanco() {
    visao().mensagem("Otimizando banco de dados");
    visao().progresso(true, 0, 0);
    try {
        conexoesExportacao().banco.executar("VACUUM;");
    } catch (const std::exception& e) {
        registrarErroPasso("ERRO: Erro ao otimizar banco de dados", "vacuum;", e);
        throw Erro(e.what());
    }
}

}  // namespace zarn
