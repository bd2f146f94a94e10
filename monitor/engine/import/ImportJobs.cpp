#include "ImportJobs.h"

#include <memory>

#include "Conexao.h"
#include "DataSet.h"
#include "ImportState.h"
#include "ImportWorker.h"
#include "Pedidos.h"

namespace zarn {

void garantirConexaoImportacao() {
    if (!gConexao) gConexao = std::make_unique<TConexao>();
}

void definirCnpjImportacao(const std::string& cnpj) {
    garantirConexaoImportacao();
    gConexao->setCnpj(cnpj);
}

void prepararImportacaoPedidos() {
    if (!gPedidos) return;
    gPedidos.reset();
    gItens.reset();
    gImportacaoFinalizada = false;
}

void iniciarImportacaoPedidos() { TTPedidos::iniciar(std::make_unique<TTPedidos>()); }

bool comitarStillCommitXml(const std::filesystem::path& arquivo) {
    if (!gStillCommit) gStillCommit = std::make_unique<DataSet>();
    gStillCommit->carregarXml(arquivo);
    TPedidos pedidos;
    return pedidos.ComitarTrivoLeu(gConexao ? gConexao->Cnpj() : std::string(), *gStillCommit, nullptr);
}

}  // namespace zarn
