#include "ExportHooks.h"

#include "IniFile.h"
#include "MonitorConfig.h"
#include "sync/SincronizacaoSite.h"

namespace zarn {

namespace {
std::function<void(int)>& gravacao() {
    static std::function<void(int)> f;
    return f;
}
}  // namespace

void atualizarStatusPedExportacao(const std::filesystem::path& pasta, int empresa, const std::string& cnpj) {
    // The order-status step (ped_st.dbf to the site) is not part of this build yet.
}

bool envioFtp(const std::filesystem::path& arquivo, const std::string& cnpj) {
    // The FTP upload is not part of this build yet: nothing is sent, nothing fails.
    return true;
}

void iniciarSincronizacaoSite(TRecExportacao& run) {
    iniciarTrabalhadorSincronizacao(run);
}

void gravarConfiguracaoExportacao(int empresa) {
    if (gravacao()) {
        gravacao()(empresa);
        return;
    }
    IniFile ini(caminhoMonitorIni());
    gravarConfig(gConfig, ini);
    ini.save();
}

void definirGravarConfiguracao(std::function<void(int)> f) { gravacao() = std::move(f); }

}  // namespace zarn
