// What the FTP and HTTP clients share on top of libcurl: the one-time set-up, URL path encoding, the body
// sinks and the progress bridge. Internal to those clients.
#pragma once
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "net/Transferencia.h"

namespace zarn::curl {

// curl_global_init, once per process (safe from any thread).
void iniciar();

// A path with every byte that is not unreserved or "/" written as %XX.
std::string codificarCaminho(std::string_view caminho);

// Write callbacks: `descartar` drops the bytes; `acumular` appends them to the std::string in userdata.
std::size_t descartar(char* ptr, std::size_t size, std::size_t n, void* userdata);
std::size_t acumular(char* ptr, std::size_t size, std::size_t n, void* userdata);

// The state of one transfer's progress reports; CURLOPT_XFERINFODATA points at it.
struct Andamento {
    const ProgressoTransferencia* cb = nullptr;
    const std::atomic<bool>* cancelado = nullptr;
    bool upload = false;
    bool iniciado = false;
    std::int64_t esperado = 0;
    std::exception_ptr erro;  // thrown by a callback; the transfer is aborted and the caller rethrows it

    void comecar(std::int64_t tamanho);  // calls `inicio` once
    void terminar();                     // calls `fim` when `inicio` was called
};

// Installs the progress bridge on `h` for `a`.
void ligarAndamento(CURL* h, Andamento& a);

// Time limits of one request, in milliseconds (0: none of our own): `conexao` for the connect, the TLS
// handshake and (FTP) the login; `ocioso` for no useful progress: less than LimitesRede's
// kPisoBytesPorSegundo on average for that long (a server that sends nothing, a trickle, a command left
// without a reply); `total` for the whole request, whatever moves.
using Limites = LimitesTransferencia;
void definirLimites(CURL* h, const Limites& limites);

// True when `url` names the https scheme (in any case).
bool ehHttps(std::string_view url);

// Redirects of an HTTP request for `url`: followed (at most 5), to http or https from an http address, to
// https only from an https one, so that TLS is never given up along the way.
void definirRedirecionamentos(CURL* h, std::string_view url);

// Trust for TLS: `ca` a CA file (empty: the system's CAs). Peer and host name are always verified.
void definirCa(CURL* h, const std::string& ca);

// For a request that ended with CURLE_OPERATION_TIMEDOUT, the limit that ended it: the connect one while
// no connection was made (or `conectando`), the total one once the request has run for that long, the idle
// one otherwise. Nenhum for any other result.
LimiteTempo limiteEsgotado(CURL* h, CURLcode rc, const Limites& limites, bool conectando);

// " (servidor H:P; limite de conexão tempoConexao = N s)", or the idle or total one, for that limit; "" for
// Nenhum.
std::string textoTempoEsgotado(LimiteTempo limite, const std::string& servidor, const Limites& limites);

}  // namespace zarn::curl
