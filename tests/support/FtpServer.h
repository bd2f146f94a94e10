// A real FTP server (pyftpdlib) for one test: one user with a password, a root folder, 127.0.0.1 and a free
// port; it can be killed and restarted mid-test and slowed down so that a transfer lasts long enough.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Certificados.h"
#include "ServerProcess.h"
#include "TempDir.h"

namespace zarn::test {

struct FtpServerOpcoes {
    std::string usuario = "zarn";
    std::string senha = "segredo";
    std::filesystem::path raiz{};  // empty: a temporary folder of the server's own
    // 0: no throttle. Throttled, an upload lasts about its size / rate, but on loopback the client's count of
    // bytes sent runs up to about 1 MB ahead of what the server has read: use files well above that when
    // the percentages matter.
    long bytesPorSegundo = 0;
    // Explicit TLS required on both channels, with a certificate for 127.0.0.1 signed by a CA made for
    // the server (tls()->ca is what a client trusts).
    bool tls = false;
    // A fault of some servers (ftp_server.py --fault): "cut" (stores half and answers 226), "size" (SIZE one
    // byte more), "rename" (RNTO onto an existing file refused). Empty: none.
    std::string falha{};
};

class FtpServer {
public:
    explicit FtpServer(FtpServerOpcoes opcoes = {});  // starts the server
    ~FtpServer();                                     // stops it; prints its log when the test has failed

    void start() { processo_->start(); }
    void stop() { processo_->stop(); }
    bool running() const { return processo_->running(); }
    void pausar() { processo_->pausar(); }  // hung: connected, silent
    void retomar() { processo_->retomar(); }

    std::string host() const { return "127.0.0.1"; }
    int port() const { return processo_->port(); }
    const std::string& usuario() const { return opcoes_.usuario; }
    const std::string& senha() const { return opcoes_.senha; }
    // The local folder that the server shows as "/".
    const std::filesystem::path& raiz() const { return opcoes_.raiz; }
    std::string log() const { return processo_->log(); }
    const std::optional<Certificados>& tls() const { return tls_; }

private:
    TempDir pasta_;
    FtpServerOpcoes opcoes_;
    std::optional<Certificados> tls_;
    std::unique_ptr<ServerProcess> processo_;
};

// The script, for a program that starts the server itself.
std::filesystem::path scriptFtpServer();

}  // namespace zarn::test
