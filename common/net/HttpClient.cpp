#include "net/HttpClient.h"

#include <cstdio>
#include <memory>

#include "net/CurlSupport.h"

namespace zarn {

namespace {

std::size_t escreverArquivo(char* ptr, std::size_t size, std::size_t n, void* userdata) {
    return std::fwrite(ptr, 1, size * n, static_cast<std::FILE*>(userdata));
}

}  // namespace

HttpClient::HttpClient() {
    curl::iniciar();
    h_ = curl_easy_init();
}

HttpClient::~HttpClient() { fechar(); }

void HttpClient::fechar() noexcept {
    if (h_) curl_easy_cleanup(h_);
    h_ = nullptr;
}

void HttpClient::desconectar() noexcept {
    if (emUso_) {
        cancelado_ = true;
        fecharDepois_ = true;
        return;
    }
    fechar();
}

// The end of a response's headers: a final (2xx) response starts the transfer with its announced length.
std::size_t HttpClient::cabecalho(char* ptr, std::size_t size, std::size_t n, void* userdata) {
    auto* self = static_cast<HttpClient*>(userdata);
    bool fimCabecalho = (size * n == 2 && ptr[0] == '\r' && ptr[1] == '\n') || (size * n == 1 && ptr[0] == '\n');
    if (!fimCabecalho || !self->andamento_) return size * n;
    long status = 0;
    curl_easy_getinfo(self->h_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return size * n;
    auto& a = *static_cast<curl::Andamento*>(self->andamento_);
    curl_off_t tamanho = -1;
    curl_easy_getinfo(self->h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho);
    try {
        a.comecar(tamanho);
    } catch (...) {
        a.erro = std::current_exception();
        return 0;  // aborts the request
    }
    return size * n;
}

RespostaHttp HttpClient::executar(const std::string& url, Modo modo, std::FILE* arquivo) {
    RespostaHttp r;
    if (emUso_) {
        r.erro = "another request is running";
        return r;
    }
    if (!h_) h_ = curl_easy_init();
    if (!h_) {
        r.erro = "Cannot create an HTTP session";
        return r;
    }
    curl_easy_reset(h_);
    erroCurl_[0] = '\0';
    cancelado_ = false;
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h_, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, erroCurl_);
    curl::definirLimites(h_, tempoConexaoMs_, tempoOciosoMs_);
    curl::definirCa(h_, ca_);
    curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, &HttpClient::cabecalho);
    curl_easy_setopt(h_, CURLOPT_HEADERDATA, this);

    curl::Andamento andamento;
    andamento.cb = &progresso_;
    andamento.cancelado = &cancelado_;
    switch (modo) {
    case Modo::Head: curl_easy_setopt(h_, CURLOPT_NOBODY, 1L); break;
    case Modo::Memoria:
        curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, curl::acumular);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &r.corpo);
        break;
    case Modo::Arquivo:
        curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, escreverArquivo);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, arquivo);
        break;
    }
    if (modo != Modo::Head) {
        curl::ligarAndamento(h_, andamento);
        andamento_ = &andamento;
    }

    emUso_ = true;
    CURLcode rc = curl_easy_perform(h_);
    emUso_ = false;
    andamento_ = nullptr;
    andamento.terminar();

    long status = 0;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    curl_off_t tamanho = -1, recebidos = 0;
    curl_easy_getinfo(h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho);
    curl_easy_getinfo(h_, CURLINFO_SIZE_DOWNLOAD_T, &recebidos);
    r.tamanho = tamanho;
    r.recebidos = recebidos;
    if (rc != CURLE_OK) {
        char* ip = nullptr;
        long porta = 0;
        curl_easy_getinfo(h_, CURLINFO_PRIMARY_IP, &ip);
        curl_easy_getinfo(h_, CURLINFO_PRIMARY_PORT, &porta);
        const std::string servidor = ip && *ip ? std::string(ip) + ":" + std::to_string(porta) : url;
        r.tempoEsgotado = rc == CURLE_OPERATION_TIMEDOUT;
        r.erro = (modo == Modo::Head ? "HEAD " : "GET ") + url + ": " +
                 (erroCurl_[0] ? erroCurl_ : curl_easy_strerror(rc)) +
                 curl::textoTempoEsgotado(h_, rc, servidor, tempoConexaoMs_, tempoOciosoMs_, false);
        // After a failure the next request starts on a new connection.
        fechar();
    }
    if (fecharDepois_) {
        fecharDepois_ = false;
        fechar();
    }
    if (andamento.erro) std::rethrow_exception(andamento.erro);
    return r;
}

RespostaHttp HttpClient::head(const std::string& url) { return executar(url, Modo::Head, nullptr); }

RespostaHttp HttpClient::get(const std::string& url) { return executar(url, Modo::Memoria, nullptr); }

RespostaHttp HttpClient::getArquivo(const std::string& url, const std::filesystem::path& destino) {
    std::FILE* f = std::fopen(destino.c_str(), "wb");
    if (!f) {
        RespostaHttp r;
        r.erro = "Cannot create file \"" + destino.string() + "\"";
        return r;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guarda(f, std::fclose);
    RespostaHttp r = executar(url, Modo::Arquivo, f);
    if (std::fclose(guarda.release()) != 0 && r.ok()) r.erro = "Cannot write file \"" + destino.string() + "\"";
    return r;
}

}  // namespace zarn
