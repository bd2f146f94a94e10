/*
 * Runs HEAD and GET requests one at a time on a reusable libcurl handle and turns each outcome
 * into a RespostaHttp. The public calls go through executar, which sets the options, lends its
 * stack-held Corpo to the callbacks through corpo_ and WRITEDATA, and reads the result once
 * curl_easy_perform returns. cabecalho and escrever run inside that call; they stop it by
 * returning 0 and leave the reason in Corpo or Andamento, from which executar builds the error
 * text or rethrows.
 */
#include "net/HttpClient.h"

#include <optional>

#include "base/ArquivoSeguro.h"
#include "base/TextUtil.h"
#include "net/CurlSupport.h"

namespace zarn {

// Where the body of the running request goes, and what stopped it.
struct HttpClient::Corpo {
    // A GET sets either memoria or arquivo, and escrever tests memoria first; a HEAD leaves both
    // null.
    std::string* memoria = nullptr;
    ArquivoNovo* arquivo = nullptr;
    curl::Andamento* andamento = nullptr;  // GET only
    std::int64_t maximo = 0;
    std::int64_t recebidos = 0;
    bool excedido = false;
    std::string erroEscrita;
    std::string local;  // the Location of the last redirect answer
};

HttpClient::HttpClient() {
    curl::iniciar();
    // A null handle is not reported here: executar tries to create it again and answers with an
    // error if that fails too.
    h_ = curl_easy_init();
}

HttpClient::~HttpClient() { fechar(); }

void HttpClient::fechar() noexcept {
    if (h_) curl_easy_cleanup(h_);
    h_ = nullptr;
}

// libcurl does not allow a handle to be freed inside its own callback, so during a request this
// only raises the flags, and executar closes the handle after curl_easy_perform has returned.
void HttpClient::desconectar() noexcept {
    if (emUso_) {
        cancelado_ = true;
        fecharDepois_ = true;
        return;
    }
    fechar();
}

namespace {

bool comecaCom(std::string_view linha, std::string_view prefixo) {
    return linha.size() >= prefixo.size() && iequals(linha.substr(0, prefixo.size()), prefixo);
}

}  // namespace

// Header lines: the Location of a redirect is kept for the error text; the end of a final (2xx)
// response's headers checks its announced length against the limit and starts the transfer with it.
std::size_t HttpClient::cabecalho(char* ptr, std::size_t size, std::size_t n, void* userdata) {
    auto* self = static_cast<HttpClient*>(userdata);
    Corpo* corpo = self->corpo_;
    const std::string_view linha(ptr, size * n);
    if (!corpo) return size * n;
    // Header names are case-insensitive, and 9 is the length of "location:". A later redirect
    // overwrites the earlier one.
    if (comecaCom(linha, "location:")) corpo->local = trim(linha.substr(9));
    const bool fimCabecalho = linha == "\r\n" || linha == "\n";
    if (!fimCabecalho) return size * n;
    long status = 0;
    curl_easy_getinfo(self->h_, CURLINFO_RESPONSE_CODE, &status);
    // Each hop of a redirect ends its own header block here, so a 3xx or an error status must not
    // start the progress or be measured against the limit.
    if (status < 200 || status >= 300) return size * n;
    curl_off_t tamanho = -1;
    curl_easy_getinfo(self->h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho);
    // An unreported length is -1 and never passes the limit; escrever then does the counting.
    if (corpo->maximo > 0 && tamanho > corpo->maximo) {
        corpo->excedido = true;
        return 0;  // aborts the request before its body
    }
    if (!corpo->andamento) return size * n;
    try {
        corpo->andamento->comecar(tamanho);
    } catch (...) {
        // An exception must not unwind through libcurl's C frames, so it is parked here and
        // executar rethrows it.
        corpo->andamento->erro = std::current_exception();
        return 0;
    }
    return size * n;
}

std::size_t HttpClient::escrever(char* ptr, std::size_t size, std::size_t n, void* userdata) {
    auto& corpo = *static_cast<Corpo*>(userdata);
    const std::size_t bytes = size * n;
    // The whole chunk is refused, not trimmed: with maximo 1000 and 900 received, a chunk of 200
    // makes 1100, so nothing of it is stored and recebidos stays 900.
    if (corpo.maximo > 0 && corpo.recebidos + static_cast<std::int64_t>(bytes) > corpo.maximo) {
        corpo.excedido = true;
        return 0;  // a body that grows past the limit is cut off there
    }
    corpo.recebidos += static_cast<std::int64_t>(bytes);
    if (corpo.memoria) {
        corpo.memoria->append(ptr, bytes);
        return bytes;
    }
    try {
        corpo.arquivo->escrever(std::string_view(ptr, bytes));
    } catch (const std::exception& e) {
        corpo.erroEscrita = e.what();
        return 0;
    }
    return bytes;
}

RespostaHttp HttpClient::executar(const std::string& url, Modo modo, ArquivoNovo* arquivo) {
    RespostaHttp r;
    // A callback that starts another request on this object would otherwise reset the handle while
    // libcurl is using it.
    if (emUso_) {
        r.erro = "another request is running";
        return r;
    }
    if (!h_) h_ = curl_easy_init();
    if (!h_) {
        r.erro = "Cannot create an HTTP session";
        return r;
    }
    // The reset clears every option but keeps live connections, so all settings are made again
    // below while the connection can be reused.
    curl_easy_reset(h_);
    erroCurl_[0] = '\0';
    cancelado_ = false;
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::definirRedirecionamentos(h_, url);
    // A status of 400 or more becomes a failed rc, which is how it gets an error text.
    curl_easy_setopt(h_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, erroCurl_);
    curl::definirLimites(h_, limites_);
    curl::definirCa(h_, ca_);
    curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, &HttpClient::cabecalho);
    curl_easy_setopt(h_, CURLOPT_HEADERDATA, this);

    curl::Andamento andamento;
    andamento.cb = &progresso_;
    andamento.cancelado = &cancelado_;
    Corpo corpo;
    corpo.maximo = tamanhoMaximo_;
    if (modo == Modo::Head) {
        curl_easy_setopt(h_, CURLOPT_NOBODY, 1L);
    } else {
        corpo.memoria = modo == Modo::Memoria ? &r.corpo : nullptr;
        corpo.arquivo = arquivo;
        corpo.andamento = &andamento;
        curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &HttpClient::escrever);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &corpo);
        curl::ligarAndamento(h_, andamento);
    }
    corpo_ = &corpo;

    emUso_ = true;
    CURLcode rc = curl_easy_perform(h_);
    emUso_ = false;
    corpo_ = nullptr;
    andamento.terminar();

    long status = 0;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    curl_off_t tamanho = -1;
    curl_easy_getinfo(h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho);
    r.tamanho = tamanho;
    r.recebidos = corpo.recebidos;  // what was taken of the body
    if (rc == CURLE_OK && modo == Modo::Head && tamanhoMaximo_ > 0 && tamanho > tamanhoMaximo_) corpo.excedido = true;
    const std::string pedido = (modo == Modo::Head ? "HEAD " : "GET ") + url + ": ";
    if (corpo.excedido) {
        r.tamanhoExcedido = true;
        // With a limit of 1000, an announced 5000 is named in the text; an unknown length (-1)
        // gives "the body" instead.
        r.erro = pedido +
                 (tamanho > tamanhoMaximo_ ? "the announced length of " + std::to_string(tamanho) + " bytes"
                                           : std::string("the body")) +
                 " passes the size limit of " + std::to_string(tamanhoMaximo_) + " bytes";
        if (modo != Modo::Head) r.corpo.clear();
        if (rc != CURLE_OK) fechar();
    } else if (rc != CURLE_OK) {
        char* ip = nullptr;
        long porta = 0;
        curl_easy_getinfo(h_, CURLINFO_PRIMARY_IP, &ip);
        curl_easy_getinfo(h_, CURLINFO_PRIMARY_PORT, &porta);
        // The address is copied now because ip points into memory of the handle, which fechar
        // frees below.
        const std::string servidor = ip && *ip ? std::string(ip) + ":" + std::to_string(porta) : url;
        r.limiteTempo = curl::limiteEsgotado(h_, rc, limites_, false);
        r.tempoEsgotado = r.limiteTempo != LimiteTempo::Nenhum;
        // The https start and a recorded Location tell a refused redirect from a first address
        // whose scheme is not supported.
        if (rc == CURLE_UNSUPPORTED_PROTOCOL && curl::ehHttps(url) && !corpo.local.empty()) {
            r.redirecionamentoRecusado = true;
            r.destinoRecusado = corpo.local;
            r.erro = pedido + "redirected to " + corpo.local +
                     ", which is not https: refused (an https address is followed to https only)";
        } else if (!corpo.erroEscrita.empty()) {
            r.erro = pedido + corpo.erroEscrita;
        } else {
            r.erro = pedido + (erroCurl_[0] ? erroCurl_ : curl_easy_strerror(rc)) +
                     curl::textoTempoEsgotado(r.limiteTempo, servidor, limites_);
        }
        // After a failure the next request starts on a new connection.
        fechar();
    }
    if (fecharDepois_) {
        fecharDepois_ = false;
        fechar();
    }
    // Rethrown last, when emUso_ and corpo_ are already reset and the object can take another
    // request.
    if (andamento.erro) std::rethrow_exception(andamento.erro);
    return r;
}

RespostaHttp HttpClient::head(const std::string& url) { return executar(url, Modo::Head, nullptr); }

RespostaHttp HttpClient::get(const std::string& url) { return executar(url, Modo::Memoria, nullptr); }

RespostaHttp HttpClient::getArquivo(const std::string& url, ArquivoNovo& destino) {
    return executar(url, Modo::Arquivo, &destino);
}

RespostaHttp HttpClient::getArquivo(const std::string& url, const std::filesystem::path& destino) {
    std::optional<ArquivoNovo> novo;
    try {
        novo.emplace(destino);
    } catch (const std::exception& e) {
        RespostaHttp r;
        r.erro = "GET " + url + ": " + e.what();
        return r;
    }
    RespostaHttp r = getArquivo(url, *novo);
    if (!r.ok()) return r;  // the temporary goes with `novo`; `destino` stays as it was
    try {
        // A failure here sets erro although the status is still 2xx, so callers must test ok().
        novo->publicar();
    } catch (const std::exception& e) {
        r.erro = "GET " + url + ": " + e.what();
    }
    return r;
}

}  // namespace zarn
