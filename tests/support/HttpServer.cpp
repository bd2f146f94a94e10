#include "HttpServer.h"

namespace zarn::test {

std::filesystem::path scriptHttpServer() {
    return std::filesystem::path(ZARN_SOURCE_DIR) / "tests" / "support" / "http_server.py";
}

HttpServer::HttpServer(std::filesystem::path raiz, long bytesPorSegundo) : raiz_(std::move(raiz)) {
    if (raiz_.empty()) {
        raiz_ = pasta_ / "raiz";
        std::filesystem::create_directories(raiz_);
    }
    std::vector<std::string> args = {scriptHttpServer().string(), "--root", raiz_.string()};
    if (bytesPorSegundo > 0) {
        args.push_back("--throttle");
        args.push_back(std::to_string(bytesPorSegundo));
    }
    processo_ = std::make_unique<ServerProcess>("HTTP server", std::move(args), pasta_ / "http.log");
    processo_->start();
}

HttpServer::~HttpServer() = default;

std::string HttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace zarn::test
