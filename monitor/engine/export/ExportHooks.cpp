/*
 * Joins the export run to the order status, FTP, site synchronization and configuration code. It
 * works on the shared gConexao and publicacaoFtp(), so what a call sets there stays for later
 * users.
 */
#include "export/ExportHooks.h"

#include "base/IniFile.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"
#include "orders/ImportState.h"
#include "publish/PublicacaoFtp.h"
#include "status/StatusPedidos.h"
#include "sync/SincronizacaoSite.h"

namespace zarn {

namespace {
// The replacement for saving the configuration; empty until one is set.
std::function<void(int)>& gravacao() {
    static std::function<void(int)> f;
    return f;
}
}  // namespace

void atualizarStatusPedExportacao(const std::filesystem::path& pasta, int empresa, const std::string& cnpj) {
    // The run's own site connection replaces the shared one (the import uses it afterwards).
    gConexao.reset();
    // The old connection is already gone, so the two do not exist at once, as they would with this
    // assignment alone.
    gConexao = std::make_unique<TConexao>();
    gConexao->setCnpj(cnpj);
    atualizarStatusPed(pasta, empresa, gConexao.get());
}

bool envioFtp(const std::filesystem::path& arquivo, const std::string& cnpj) {
    TPublicacaoFtp& ftp = publicacaoFtp();
    // The sender is shared, so the company is set from the file's folder before each upload.
    ftp.empFtpExport = empresaDaPasta(arquivo.parent_path());
    return ftp.envioFtp(arquivo, cnpj);
}

// Holds the reason until the shared sender changes it, so read it right after a failed envioFtp.
std::string motivoEnvioFtp() { return publicacaoFtp().ultimoErro; }

void iniciarSincronizacaoSite(TRecExportacao& run) { iniciarTrabalhadorSincronizacao(run); }

void gravarConfiguracaoExportacao(int empresa) {
    // A replacement gets the company number and the ini file is left untouched.
    if (gravacao()) {
        gravacao()(empresa);
        return;
    }
    IniFile ini(caminhoMonitorIni());
    gravarConfig(gConfig, ini);
    ini.save();
}

// An empty function brings back the saving to the ini file.
void definirGravarConfiguracao(std::function<void(int)> f) { gravacao() = std::move(f); }

}  // namespace zarn
