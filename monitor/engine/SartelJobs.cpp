/*
 * Connects the job interface to the free functions that do the work. Each method forwards its
 * arguments and hands back the result, keeping no state and catching nothing, so an exception from
 * a job reaches the caller.
 */
#include "SartelJobs.h"

#include "base/LogFiles.h"
#include "export/ExportRun.h"
#include "import/ImportJobs.h"
#include "invoice/InvoiceWatcher.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "orders/ImportState.h"
#include "publish/Imagens.h"

namespace zarn {

// The zarn:: qualifier is required here and in the next two methods: inside the class the bare
// name finds the member itself, which would call itself without end.
bool SartelJobs::criarListaImagens(const std::filesystem::path& pasta) { return zarn::criarListaImagens(pasta); }

void SartelJobs::atualizarImg(const std::filesystem::path& pasta, int empresa) { zarn::atualizarImg(pasta, empresa); }

void SartelJobs::atualizarAll(const std::filesystem::path& pasta, int empresa) { zarn::atualizarAll(pasta, empresa); }

void SartelJobs::garantirConexao() { garantirConexaoImportacao(); }

void SartelJobs::definirCnpjConexao(const std::string& cnpj) { definirCnpjImportacao(cnpj); }

void SartelJobs::prepararImportacao() { prepararImportacaoPedidos(); }

void SartelJobs::iniciarImportacao() { iniciarImportacaoPedidos(); }

bool SartelJobs::comitarStillCommit(const std::filesystem::path& arquivo) { return comitarStillCommitXml(arquivo); }

bool SartelJobs::recuperarPedidos(const std::filesystem::path& pasta, const std::string& cnpj) {
    return recuperarArquivosPedidos(pasta, cnpj);
}

void SartelJobs::iniciarVigiaNotas() { ligarVigiaNotas(); }

void SartelJobs::pararVigiaNotas() { desligarVigiaNotas(); }

}  // namespace zarn
