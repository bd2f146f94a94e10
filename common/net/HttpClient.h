// HTTP client on libcurl: HEAD with the reported length, GET into memory or into a file, with progress
// reports. Results are values: a failed request answers with its error text and the HTTP status.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "net/Transferencia.h"

typedef void CURL;

namespace zarn {

struct RespostaHttp {
    int status = 0;              // status of the (last, after redirects) response; 0 when none came
    std::int64_t tamanho = -1;   // the Content-Length the server reported; -1 when it reported none
    std::int64_t recebidos = 0;  // body bytes received
    std::string corpo;           // get(): the body
    std::string erro;            // empty when a 2xx answer arrived whole
    bool tempoEsgotado = false;  // the request ran out of one of its time limits (erro names it)

    bool ok() const { return erro.empty(); }
    bool naoEncontrado() const { return status == 404; }
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Limits in milliseconds; 0 (the default) leaves none of our own. `ocioso`: the request fails when no
    // byte arrives for that long.
    void definirTempoConexao(long ms) { tempoConexaoMs_ = ms; }
    void definirTempoOcioso(long ms) { tempoOciosoMs_ = ms; }
    // https: the CA file that verifies the server (empty, the default: the system's CAs). Certificates
    // and host names are always verified.
    void definirCa(std::string ca) { ca_ = std::move(ca); }
    void definirProgresso(ProgressoTransferencia p) { progresso_ = std::move(p); }

    RespostaHttp head(const std::string& url);
    RespostaHttp get(const std::string& url);
    // Creates or empties `destino`, then writes the body into it as it arrives (an error status writes
    // nothing; a broken transfer leaves what arrived).
    RespostaHttp getArquivo(const std::string& url, const std::filesystem::path& destino);

    // Makes the request in progress fail (from a callback or another thread); cleared by the next request.
    void cancelar() { cancelado_ = true; }
    // Drops the kept-alive connection; during a request (from a callback) it also aborts it.
    void desconectar() noexcept;

private:
    enum class Modo { Head, Memoria, Arquivo };
    RespostaHttp executar(const std::string& url, Modo modo, std::FILE* arquivo);
    static std::size_t cabecalho(char* ptr, std::size_t size, std::size_t n, void* userdata);
    void fechar() noexcept;

    CURL* h_ = nullptr;
    long tempoConexaoMs_ = 0;
    long tempoOciosoMs_ = 0;
    std::string ca_;
    bool emUso_ = false;
    bool fecharDepois_ = false;
    std::atomic<bool> cancelado_{false};
    ProgressoTransferencia progresso_;
    void* andamento_ = nullptr;  // the running request's progress state (for the header callback)
    char erroCurl_[256] = {};
};

}  // namespace zarn
