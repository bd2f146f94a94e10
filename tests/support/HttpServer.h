// A real HTTP server for one test: serves a folder on 127.0.0.1 and a free port (GET, HEAD with
// Content-Length, 404 for what is missing), optionally slowed down, and on chosen paths the servers a
// client must not trust (a redirect, a huge or endless body, a trickle); it can be stopped and restarted.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Certificados.h"
#include "ServerProcess.h"
#include "TempDir.h"

namespace zarn::test {

struct HttpServerOpcoes {
    std::filesystem::path raiz{};  // empty: a temporary folder of the server's own
    long bytesPorSegundo = 0;      // every body at about this rate; 0: no throttle
    // HTTPS with a certificate for 127.0.0.1 signed by a CA made for the server (tls()->ca).
    bool tls = false;
    // Each for one path (without a query):
    std::vector<std::pair<std::string, std::string>> redirecionar{};  // 302 to that Location
    std::vector<std::pair<std::string, std::int64_t>> enorme{};       // announces and sends that many bytes
    std::vector<std::string> semFim{};  // HEAD announces 1 MB; GET sends a body without length that never ends
    std::vector<std::pair<std::string, double>> gotejar{};  // the file's body at that many bytes a second
};

class HttpServer {
public:
    // `raiz` empty: a temporary folder of the server's own. `bytesPorSegundo` 0: no throttle. `tls`: HTTPS
    // with a certificate for 127.0.0.1 signed by a CA made for the server (tls()->ca).
    explicit HttpServer(std::filesystem::path raiz = {}, long bytesPorSegundo = 0, bool tls = false);
    explicit HttpServer(HttpServerOpcoes opcoes);
    ~HttpServer();  // stops it; prints its log when the test has failed

    void start() { processo_->start(); }
    void stop() { processo_->stop(); }
    bool running() const { return processo_->running(); }

    int port() const { return processo_->port(); }
    // "http://127.0.0.1:PORT" (https with TLS), without a final "/".
    std::string url() const;
    const std::optional<Certificados>& tls() const { return tls_; }
    const std::filesystem::path& raiz() const { return raiz_; }
    std::string log() const { return processo_->log(); }

private:
    TempDir pasta_;
    std::filesystem::path raiz_;
    std::optional<Certificados> tls_;
    std::unique_ptr<ServerProcess> processo_;
};

std::filesystem::path scriptHttpServer();

}  // namespace zarn::test
