// The monitor's real jobs behind the trigger loop: the export run, image publication, import worker,
// pending-commit replay and invoice watcher.
#pragma once
#include "services/MonitorJobs.h"

namespace zarn {

class SartelJobs : public MonitorJobs {
public:
    bool criarListaImagens(const std::filesystem::path& pasta) override;
    void atualizarImg(const std::filesystem::path& pasta, int empresa) override;
    void atualizarAll(const std::filesystem::path& pasta, int empresa) override;
    void garantirConexao() override;
    void definirCnpjConexao(const std::string& cnpj) override;
    void prepararImportacao() override;
    void iniciarImportacao() override;
    bool comitarStillCommit(const std::filesystem::path& arquivo) override;
    bool recuperarPedidos(const std::filesystem::path& pasta, const std::string& cnpj) override;
    void iniciarVigiaNotas() override;
    void pararVigiaNotas() override;
};

}  // namespace zarn
