#include "SartelJobs.h"

#include <thread>

#include "ImportState.h"
#include "LogFiles.h"
#include "publish/Imagens.h"
#include "invoice/InvoiceWatcher.h"

namespace zarn {

bool SartelJobs::criarListaImagens(const std::filesystem::path& pasta) { return zarn::criarListaImagens(pasta); }

void SartelJobs::atualizarImg(const std::filesystem::path& pasta, int empresa) { zarn::atualizarImg(pasta, empresa); }

void SartelJobs::atualizarAll(const std::filesystem::path& pasta, int empresa) {
    const std::string n = std::to_string(empresa);
    gravarSai("INFO", "AGUARDE", empresa);
    gravarLog("");
    gravarLogData(" *** Atualizando dados da empresa " + n + " ***");
    gravarSai("OK", "", empresa);
    gravarLogData(" *** Fim de atualização Empresa " + n + " ***");
    gravarLog(" ");
}

void SartelJobs::garantirConexao() {}

void SartelJobs::definirCnpjConexao(const std::string& cnpj) {}

void SartelJobs::prepararImportacao() {}

void SartelJobs::iniciarImportacao() {
    const int empresa = gEmpresaAtual;
    std::thread([empresa] {
        try {
            gravarSai("INFO", "Aguarde", empresa);
            gravarSai("OK", "", empresa);
        } catch (const std::exception& e) {
            gravarLogData(std::string(" ERRO: ") + e.what());
        }
        gImportando = false;
        gImportacaoFinalizada = true;
    }).detach();
}

bool SartelJobs::comitarStillCommit(const std::filesystem::path& arquivo) { return true; }

void SartelJobs::iniciarVigiaNotas() { ligarVigiaNotas(); }

void SartelJobs::pararVigiaNotas() { desligarVigiaNotas(); }

}  // namespace zarn
