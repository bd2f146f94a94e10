// Company 1 of the monitor's configuration set up to publish to a test's FTP server: fresh settings with
// the export folder and CNPJ given, FTP in use with the server's address and login.
#pragma once
#include <filesystem>
#include <string>

#include "FtpServer.h"
#include "base/MonitorConfig.h"

namespace zarn::test {

inline void configurarEmpresaFtp(const FtpServer& srv, const std::filesystem::path& pastaExport,
                                 const std::string& cnpj) {
    gConfig = TRecConfig{};
    gConfig.emp1.path_export = pastaExport.string();
    gConfig.emp1.cnpj = cnpj;
    gConfig.usaFTP = "S";
    gConfig.pathFTP = srv.host();
    gConfig.portaFTP = srv.port();
    gConfig.userFTP = srv.usuario();
    gConfig.senhaFTP = srv.senha();
}

}  // namespace zarn::test
