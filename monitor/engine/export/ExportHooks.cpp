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
std::function<void(int)>& gravacao() {
    static std::function<void(int)> f;
    return f;
}
}  // namespace

void atualizarStatusPedExportacao(const EmpresaExportacao& empresa) {
    // The run's own site connection replaces the shared one (the import uses it afterwards).
    gConexao.reset();
    gConexao = std::make_unique<TConexao>();
    gConexao->setCnpj(empresa.cnpj);
    atualizarStatusPed(empresa.pasta, empresa.numero, gConexao.get());
}

bool envioFtp(const EmpresaExportacao& empresa) {
    TPublicacaoFtp& ftp = publicacaoFtp();
    ftp.empFtpExport = empresa.numero;
    return ftp.envioFtp(empresa.publicado(), empresa.cnpj);
}

std::string motivoEnvioFtp() { return publicacaoFtp().ultimoErro; }

void iniciarSincronizacaoSite(TRecExportacao& run) { iniciarTrabalhadorSincronizacao(run); }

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
