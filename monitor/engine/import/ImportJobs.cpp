#include "import/ImportJobs.h"

#include <memory>

#include "db/Conexao.h"
#include "db/DataSet.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "orders/ImportState.h"
#include "orders/ImportWorker.h"
#include "orders/LogOrdens.h"
#include "orders/Pedidos.h"
#include "services/EstadoTrabalhos.h"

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

void iniciarImportacaoPedidos() {
    auto worker = std::make_unique<TTPedidos>();
    worker->aoTerminar([](bool ok, const std::string& motivo) {
        registrarFimTrabalho(gEmpresaAtual, Trabalho::Importacao, ok, motivo);
    });
    TTPedidos::iniciar(std::move(worker));
}

bool comitarStillCommitXml(const std::filesystem::path& arquivo) {
    if (!gStillCommit) gStillCommit = std::make_unique<DataSet>();
    const std::string cnpj = gConexao ? gConexao->Cnpj() : std::string();
    const std::string motivo = lerStillCommit(arquivo, *gStillCommit);
    TPedidos pedidos;
    if (motivo.empty()) return pedidos.ComitarTrivoLeu(cnpj, *gStillCommit, nullptr);
    // Empty or damaged: the site's record says which orders were written and not yet taken. The ERP has
    // taken the files that held them (pedidos.dbf is gone and no set is pending), so they are taken.
    logOrdensData(" Erro: " + arquivo.string() + " vazio ou danificado: " + motivo +
                  "; os pedidos gravados e não retirados no site são marcados como retirados");
    const long long n = pedidos.ComitarTrivoPendentes(cnpj, nullptr);
    if (n < 0) return false;
    logOrdensData(" OK: Pedidos marcados como retirados pelo Trivo: " + std::to_string(n));
    return true;
}

}  // namespace zarn
