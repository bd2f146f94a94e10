/*
 * Helpers for setting up a libcurl easy handle before a transfer and explaining a timeout after
 * it. Progress runs through an Andamento whose address the handle keeps, so it must outlive the
 * transfer. An exception from the progress callback is stored in its `erro` field, as it must not
 * pass through libcurl's C code, and the transfer is aborted. The same Limites that set the
 * timeouts are needed afterwards to tell which one ran out and to word it.
 */
#include "net/CurlSupport.h"

#include <mutex>
#include <stdexcept>

#include "base/ParametrosRede.h"
#include "base/TextUtil.h"

namespace zarn::curl {

void iniciar() {
    static std::once_flag once;
    // Threads that arrive together wait for the one doing the start. If it throws, the flag stays
    // unset and the next call tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot start");
    });
}

std::string codificarCaminho(std::string_view caminho) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(caminho.size());
    // The bytes must be unsigned: a negative char shifted right would index outside `hex`. "é" in
    // UTF-8 becomes "%C3%A9". A slash is kept as separator, but '%' is encoded, so a path that is
    // already encoded would be encoded twice.
    for (unsigned char c : caminho) {
        bool livre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (livre) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Reports all bytes as taken, since a smaller count makes libcurl end the transfer with a write
// error.
std::size_t descartar(char*, std::size_t size, std::size_t n, void*) { return size * n; }

std::size_t acumular(char* ptr, std::size_t size, std::size_t n, void* userdata) {
    static_cast<std::string*>(userdata)->append(ptr, size * n);
    return size * n;
}

void Andamento::comecar(std::int64_t tamanho) {
    // Further calls do nothing until terminar(), so inicio and fim stay paired. An unknown size,
    // given as zero or less, is kept as 0.
    if (iniciado) return;
    iniciado = true;
    esperado = tamanho > 0 ? tamanho : 0;
    if (cb && cb->inicio) cb->inicio(esperado);
}

void Andamento::terminar() {
    if (!iniciado) return;
    iniciado = false;
    if (cb && cb->fim) {
        try {
            cb->fim();
        } catch (...) {
            // The first error is kept, as it is the one that stopped the transfer. An exception
            // from fim is stored here, not thrown.
            if (!erro) erro = std::current_exception();
        }
    }
}

namespace {

int xferinfo(void* p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto& a = *static_cast<Andamento*>(p);
    if (a.erro) return 1;
    // Tested before the callback is looked for, so cancelling works without one. A nonzero return
    // makes libcurl abort the transfer.
    if (a.cancelado && a.cancelado->load()) return 1;
    if (!a.cb || !a.cb->andamento) return 0;
    try {
        std::int64_t feitos = a.iniciado ? (a.upload ? ulnow : dlnow) : 0;
        std::int64_t esperado = a.esperado;
        // When the size was not known at the start, libcurl's own total is used, which may also be
        // 0.
        if (a.iniciado && esperado == 0) esperado = a.upload ? ultotal : dltotal;
        return a.cb->andamento(esperado > 0 ? esperado : 0, feitos) != 0 ? 1 : 0;
    } catch (...) {
        a.erro = std::current_exception();
        return 1;
    }
}

}  // namespace

void ligarAndamento(CURL* h, Andamento& a) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, xferinfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &a);
    // libcurl leaves progress off by default and would not call xferinfo without this.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

void definirLimites(CURL* h, const Limites& l) {
    if (l.conexaoMs > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, l.conexaoMs);
    if (l.ociosoMs > 0) {
        // Rounded up to whole seconds: 1500 ms gives 2. Plain division would turn anything under a
        // second into 0, which switches the low-speed check off.
        const long segundos = (l.ociosoMs + 999) / 1000;
        // Less than the floor on average for that long ends a transfer (a trickle makes no useful
        // progress); a command left without a reply too.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, LimitesRede::kPisoBytesPorSegundo);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, segundos);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, segundos);
    }
    if (l.totalMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, l.totalMs);
}

bool ehHttps(std::string_view url) {
    constexpr std::string_view esquema = "https://";
    return url.size() >= esquema.size() && iequals(url.substr(0, esquema.size()), esquema);
}

void definirRedirecionamentos(CURL* h, std::string_view url) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // A request begun over https cannot be redirected to plain http, while one begun over http may
    // move up to https.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, ehHttps(url) ? "https" : "http,https");
}

void definirCa(CURL* h, const std::string& ca) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty path keeps libcurl's default certificate store. libcurl copies the string, so `ca`
    // need not outlive the call.
    if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
}

LimiteTempo limiteEsgotado(CURL* h, CURLcode rc, const Limites& l, bool conectando) {
    if (rc != CURLE_OPERATION_TIMEDOUT) return LimiteTempo::Nenhum;
    // These times are in microseconds, the limits in milliseconds. With a total limit of 30000 and
    // 29960000 elapsed, 29960 + 50 reaches the limit and the answer is Total. That test comes
    // first, so it wins whatever phase the request was in.
    curl_off_t conectado = 0, enviado = 0, primeiro = 0, decorrido = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &conectado);
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &enviado);
    curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &primeiro);
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &decorrido);
    // libcurl checks its limits a few milliseconds apart: a request ended by its total limit has run for
    // all of it.
    if (l.totalMs > 0 && decorrido / 1000 + 50 >= l.totalMs) return LimiteTempo::Total;
    // A kept connection shows no connect time of its own, but a request sent or an answer begun.
    const bool estabelecida = conectado > 0 || enviado > 0 || primeiro > 0;
    if (conectando || !estabelecida) return LimiteTempo::Conexao;
    return LimiteTempo::Ocioso;
}

std::string textoTempoEsgotado(LimiteTempo limite, const std::string& servidor, const Limites& l) {
    const char* fase = nullptr;
    const char* chave = nullptr;
    long ms = 0;
    switch (limite) {
    // An empty text lets the result be appended to a message whether or not a limit ran out.
    case LimiteTempo::Nenhum: return {};
    case LimiteTempo::Conexao: fase = "de conexão", chave = "tempoConexao", ms = l.conexaoMs; break;
    case LimiteTempo::Ocioso: fase = "de inatividade", chave = "tempoOcioso", ms = l.ociosoMs; break;
    case LimiteTempo::Total: fase = "total", chave = "tempoTotal", ms = l.totalMs; break;
    }
    const std::string texto =
        ms > 0 ? textoLimite(chave, static_cast<int>((ms + 999) / 1000)) : std::string("sem limite próprio");
    return " (servidor " + servidor + "; limite " + fase + " " + texto + ")";
}

}  // namespace zarn::curl
