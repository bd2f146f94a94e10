// HTTP client on libcurl: HEAD with the reported length, GET into memory or streamed into a new file, with
// progress reports, time limits, a size limit, and redirects that never leave https. Results are values: a
// failed request answers with its error text and the HTTP status.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "net/Transferencia.h"

typedef void CURL;

namespace zarn {

class ArquivoNovo;

struct RespostaHttp {
    int status = 0;                                 // status of the (last, after redirects) response; 0 when none came
    std::int64_t tamanho = -1;                      // the Content-Length the server reported; -1 when it reported none
    std::int64_t recebidos = 0;                     // body bytes received
    std::string corpo;                              // get(): the body
    std::string erro;                               // empty when a 2xx answer arrived whole
    bool tempoEsgotado = false;                     // the request ran out of one of its time limits (erro names it)
    LimiteTempo limiteTempo = LimiteTempo::Nenhum;  // which one
    // The body (as announced, or as it arrived) passed the size limit: refused, and nothing of it kept.
    bool tamanhoExcedido = false;
    // An https request was redirected to an address that is not https: not followed.
    bool redirecionamentoRecusado = false;
    std::string destinoRecusado;  // that address

    bool ok() const { return erro.empty(); }
    bool naoEncontrado() const { return status == 404; }
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Limits in milliseconds; 0 (the default) leaves none of our own. `ocioso`: the request fails when it
    // makes no useful progress for that long (nothing, or less than LimitesRede::kPisoBytesPorSegundo on
    // average, arrives); `total`: when it has run that long, whatever arrives.
    void definirTempoConexao(long ms) { limites_.conexaoMs = ms; }
    void definirTempoOcioso(long ms) { limites_.ociosoMs = ms; }
    void definirTempoTotal(long ms) { limites_.totalMs = ms; }
    const LimitesTransferencia& limites() const { return limites_; }
    // The largest body a request accepts, in bytes (0, the default: no limit). A longer announced length
    // fails the request before its body (HEAD included); a body that grows past it is cut off there.
    void definirTamanhoMaximo(std::int64_t bytes) { tamanhoMaximo_ = bytes; }
    std::int64_t tamanhoMaximo() const { return tamanhoMaximo_; }
    // https: the CA file that verifies the server (empty, the default: the system's CAs). Certificates
    // and host names are always verified.
    void definirCa(std::string ca) { ca_ = std::move(ca); }
    void definirProgresso(ProgressoTransferencia p) { progresso_ = std::move(p); }

    // Redirects are followed; from an https address to https addresses only (redirecionamentoRecusado).
    RespostaHttp head(const std::string& url);
    RespostaHttp get(const std::string& url);
    // Writes the body as it arrives into `destino`'s temporary file, which the caller publishes (or not)
    // when the answer is ok(); nothing of the body is held in memory.
    RespostaHttp getArquivo(const std::string& url, ArquivoNovo& destino);
    // The same into a new file beside `destino`, put in place of `destino` only when the body arrived
    // whole and within the limits: after any failure (an error status, a broken or refused transfer)
    // `destino` stays as it was.
    RespostaHttp getArquivo(const std::string& url, const std::filesystem::path& destino);

    // Makes the request in progress fail (from a callback or another thread); cleared by the next request.
    void cancelar() { cancelado_ = true; }
    // Drops the kept-alive connection; during a request (from a callback) it also aborts it.
    void desconectar() noexcept;

private:
    enum class Modo { Head, Memoria, Arquivo };
    struct Corpo;
    RespostaHttp executar(const std::string& url, Modo modo, ArquivoNovo* arquivo);
    static std::size_t cabecalho(char* ptr, std::size_t size, std::size_t n, void* userdata);
    static std::size_t escrever(char* ptr, std::size_t size, std::size_t n, void* userdata);
    void fechar() noexcept;

    CURL* h_ = nullptr;
    LimitesTransferencia limites_;
    std::int64_t tamanhoMaximo_ = 0;
    std::string ca_;
    bool emUso_ = false;
    bool fecharDepois_ = false;
    std::atomic<bool> cancelado_{false};
    ProgressoTransferencia progresso_;
    Corpo* corpo_ = nullptr;  // the running request's body state (for the header callback)
    char erroCurl_[256] = {};
};

}  // namespace zarn
