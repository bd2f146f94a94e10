// What the fault tests share: the monitor's jobs with the real export run and the real import worker, for
// an engine that the tests drive tick by tick.
#pragma once
#include <filesystem>
#include <string>

#include "export/ExportRun.h"
#include "import/ImportJobs.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "services/MonitorJobs.h"

namespace zarn::test {

struct JobsReais : MonitorJobs {
    bool criarListaImagens(const std::filesystem::path& pasta) override { return !pedidoDeDados(pasta / "export.txt"); }
    void atualizarImg(const std::filesystem::path&, int) override {}
    void atualizarAll(const std::filesystem::path& pasta, int empresa) override { zarn::atualizarAll(pasta, empresa); }
    void garantirConexao() override { garantirConexaoImportacao(); }
    void definirCnpjConexao(const std::string& cnpj) override { definirCnpjImportacao(cnpj); }
    void prepararImportacao() override { prepararImportacaoPedidos(); }
    void iniciarImportacao() override { iniciarImportacaoPedidos(); }
    bool comitarStillCommit(const std::filesystem::path& arquivo) override { return comitarStillCommitXml(arquivo); }
    bool recuperarPedidos(const std::filesystem::path& pasta, const std::string& cnpj) override {
        return recuperarArquivosPedidos(pasta, cnpj);
    }
    void iniciarVigiaNotas() override {}
    void pararVigiaNotas() override {}
};

}  // namespace zarn::test
