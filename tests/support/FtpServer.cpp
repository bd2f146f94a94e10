/*
 * Turns the options into the command line of ftp_server.py and runs it as a child process. The
 * constructor settles the root folder, adds the throttle, fault and TLS arguments that were asked
 * for, and starts the process before it returns. The log, the certificates and the default root
 * all sit in the object's temporary folder.
 */
#include "FtpServer.h"

namespace zarn::test {

std::filesystem::path scriptFtpServer() {
    return std::filesystem::path(ZARN_SOURCE_DIR) / "tests" / "support" / "ftp_server.py";
}

FtpServer::FtpServer(FtpServerOpcoes opcoes) : opcoes_(std::move(opcoes)) {
    if (opcoes_.raiz.empty()) {
        // Written back into the options, so raiz() gives the folder really served.
        opcoes_.raiz = pasta_ / "raiz";
        std::filesystem::create_directories(opcoes_.raiz);
    }
    std::vector<std::string> args = {scriptFtpServer().string(),
                                     "--root",
                                     opcoes_.raiz.string(),
                                     "--user",
                                     opcoes_.usuario,
                                     "--password",
                                     opcoes_.senha};
    if (opcoes_.bytesPorSegundo > 0) {
        args.push_back("--throttle");
        args.push_back(std::to_string(opcoes_.bytesPorSegundo));
    }
    if (!opcoes_.falha.empty()) {
        args.push_back("--fault");
        args.push_back(opcoes_.falha);
    }
    if (opcoes_.tls) {
        tls_ = gerarCertificados(pasta_ / "tls");
        for (const std::string& a :
             {std::string("--tls-cert"), tls_->cert.string(), std::string("--tls-key"), tls_->chave.string()})
            args.push_back(a);
    }
    processo_ = std::make_unique<ServerProcess>("FTP server", std::move(args), pasta_ / "ftp.log");
    processo_->start();
}

// processo_ is the last member and so is destroyed first, while the temporary folder with its log
// and certificates still exists.
FtpServer::~FtpServer() = default;

}  // namespace zarn::test
