#include "dbf/DbfReader.h"
#include "export/ExecucaoPasso.h"
#include "export/ExportColumns.h"
#include "export/ExportStep.h"
#include "export/ExportSteps.h"
#include "export/LeituraAntecipada.h"
#include "export/SchemaUpkeep.h"

namespace zarn {

void atualizarProdutos(const std::filesystem::path& /*pPath*/, int pIDEmp) {
    const std::string erro = "ERRO: Erro ao atualizar produtos da empresa " + std::to_string(pIDEmp);
    verificarEstruturaProdutos();
    const auto ler = [&](DbfReader& prd, LoteInsercao& lote, ProgressoLeitura& progresso) {
        LeituraAntecipada leitura(prd, colunasProdutos());
        try {
            lote.iniciar();
            int contador = 0;
            while (const std::vector<ValorSql>* valores = leitura.proximo()) {
                progresso.avancar();
                ++contador;
                lote.inserir(*valores);
                if (contador == kLinhasPorLote) {
                    lote.concluir();
                    lote.iniciar();
                    contador = 0;
                }
            }
        } catch (const std::exception& e) {
            falharPasso(erro, e);
        }
    };
    executarPasso({"produtos", "prd", erro, "Lendo DBF de prdodutos", "Gravando informações de produtos",
                   insertComParametros("produtos", colunasProdutos())},
                  ler, [&] { carimbarData(pIDEmp, "produtos"); });
}

}  // namespace zarn
