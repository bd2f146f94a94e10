/*
 * Turns the options into the command line of http_server.py and runs it as a child process,
 * started before the constructor returns. The optional rate, the special paths and TLS each become
 * extra arguments. The log, the certificates and the default root sit in the object's temporary
 * folder.
 */
#include "HttpServer.h"

#include "base/TextUtil.h"

namespace zarn::test {

std::filesystem::path scriptHttpServer() {
    return std::filesystem::path(ZARN_SOURCE_DIR) / "tests" / "support" / "http_server.py";
}

// Delegates to the constructor below, so both forms build the command line in one place.
HttpServer::HttpServer(std::filesystem::path raiz, long bytesPorSegundo, bool tls)
    : HttpServer(HttpServerOpcoes{.raiz = std::move(raiz), .bytesPorSegundo = bytesPorSegundo, .tls = tls}) {}

HttpServer::HttpServer(HttpServerOpcoes o) : raiz_(std::move(o.raiz)) {
    if (raiz_.empty()) {
        raiz_ = pasta_ / "raiz";
        std::filesystem::create_directories(raiz_);
    }
    std::vector<std::string> args = {scriptHttpServer().string(), "--root", raiz_.string()};
    if (o.bytesPorSegundo > 0) {
        args.push_back("--throttle");
        args.push_back(std::to_string(o.bytesPorSegundo));
    }
    // Adds one rule for one path. An empty value is left out altogether, as --endless takes a path
    // alone, while {"/a", 5000} in `enorme` gives --huge /a 5000.
    auto regra = [&](const char* opcao, const std::string& caminho, const std::string& valor) {
        args.push_back(opcao);
        args.push_back(caminho);
        if (!valor.empty()) args.push_back(valor);
    };
    for (const auto& [caminho, destino] : o.redirecionar) regra("--redirect", caminho, destino);
    for (const auto& [caminho, bytes] : o.enorme) regra("--huge", caminho, std::to_string(bytes));
    for (const auto& caminho : o.semFim) regra("--endless", caminho, "");
    for (const auto& [caminho, taxa] : o.gotejar) regra("--trickle", caminho, textoReal(taxa));
    if (o.tls) {
        tls_ = gerarCertificados(pasta_ / "tls");
        for (const std::string& a :
             {std::string("--tls-cert"), tls_->cert.string(), std::string("--tls-key"), tls_->chave.string()})
            args.push_back(a);
    }
    processo_ = std::make_unique<ServerProcess>("HTTP server", std::move(args), pasta_ / "http.log");
    processo_->start();
}

// processo_ is the last member and so is destroyed first, before the temporary folder it logs
// into.
HttpServer::~HttpServer() = default;

// The scheme follows tls_, which is set only when certificates were made.
std::string HttpServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

}  // namespace zarn::test
