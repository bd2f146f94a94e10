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
// handshake and (FTP) the login; `ocioso` for a server that sends nothing, neither a reply nor a byte.
void definirLimites(CURL* h, long conexaoMs, long ociosoMs);

// Trust for TLS: `ca` a CA file (empty: the system's CAs). Peer and host name are always verified.
void definirCa(CURL* h, const std::string& ca);

// For a request that ended with CURLE_OPERATION_TIMEDOUT: " (server H:P; connect time limit
// tempoConexao = N s)" or the idle one, by whether the connection was made; "" for any other result.
std::string textoTempoEsgotado(CURL* h, CURLcode rc, const std::string& servidor, long conexaoMs, long ociosoMs,
                               bool conectando);

}  // namespace zarn::curl
