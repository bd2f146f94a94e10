#include "HttpServer.h"

namespace zarn::test {

std::filesystem::path scriptHttpServer() {
    return std::filesystem::path(ZARN_SOURCE_DIR) / "tests" / "support" / "http_server.py";
}

HttpServer::HttpServer(std::filesystem::path raiz, long bytesPorSegundo, bool tls) : raiz_(std::move(raiz)) {
    if (raiz_.empty()) {
        raiz_ = pasta_ / "raiz";
        std::filesystem::create_directories(raiz_);
    }
    std::vector<std::string> args = {scriptHttpServer().string(), "--root", raiz_.string()};
    if (bytesPorSegundo > 0) {
        args.push_back("--throttle");
        args.push_back(std::to_string(bytesPorSegundo));
    }
    if (tls) {
        tls_ = gerarCertificados(pasta_ / "tls");
        for (const std::string& a :
             {std::string("--tls-cert"), tls_->cert.string(), std::string("--tls-key"), tls_->chave.string()})
            args.push_back(a);
    }
    processo_ = std::make_unique<ServerProcess>("HTTP server", std::move(args), pasta_ / "http.log");
    processo_->start();
}

HttpServer::~HttpServer() = default;

std::string HttpServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

}  // namespace zarn::test
