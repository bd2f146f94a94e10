// Time limits and TLS choices of the network calls both programs make (site database, FTP, HTTP), read
// from their ini files, and the texts that name them in error messages.
//
// Keys (monitor.ini section CONFIG, config.ini section DADOS), whole seconds, 1 to kMaximoSegundos
// (tempoTotal: to kMaximoTotal); a value outside is brought into the range, text that is no number gives the
// default (the monitor's load says so):
//   tempoConexao  connecting, TLS handshake and login, for every protocol                  default 15
//   tempoOcioso   FTP and HTTP: no useful progress, less than kPisoBytesPorSegundo on
//                 average for this long (a silent server, a trickle, a command unanswered)  default 60
//   tempoTotal    FTP and HTTP: one whole call (a request, a command, a transfer)           default 3600
//   tempoBanco    site database: one network read or write of a statement                  default 120
// An FTP or HTTP call therefore ends within tempoTotal whatever the server does; a call that waits without
// progress ends within the largest of tempoConexao, tempoOcioso and tempoBanco.
#pragma once
#include <string>
#include <string_view>

namespace zarn {

class IniFile;

struct LimitesRede {
    static constexpr int kConexaoPadrao = 15;
    static constexpr int kOciosoPadrao = 60;
    static constexpr int kBancoPadrao = 120;  // a bulk batch of 1,000 rows is answered well within it
    // The mobile database of 300,000 products and 100,000 clients (210 MB as the sample tables fill it)
    // crosses a 1 Mbit/s line in about 28 minutes.
    static constexpr int kTotalPadrao = 3600;
    static constexpr int kMaximoSegundos = 3600;
    static constexpr int kMaximoTotal = 86400;
    // The floor of useful progress of an FTP or HTTP transfer: less than this, on average over tempoOcioso,
    // ends it as a server that sends nothing does.
    static constexpr long kPisoBytesPorSegundo = 1024;

    int conexao = kConexaoPadrao;
    int ocioso = kOciosoPadrao;
    int banco = kBancoPadrao;
    int total = kTotalPadrao;

    // The largest of tempoConexao, tempoOcioso and tempoBanco: the longest one network call may wait
    // without progress.
    int maior() const;
};

// The four keys of `secao`; a missing, blank or non-numeric key gives its default, a number outside its
// range the nearest end.
LimitesRede lerLimitesRede(const IniFile& ini, std::string_view secao);

// A whole number of `secao`: missing, blank or non-numeric gives `padrao`, a number outside minimo to
// maximo the nearer end.
int lerNumeroIni(const IniFile& ini, std::string_view secao, std::string_view chave, int padrao, int minimo,
                 int maximo);

// TLS to the site database: keys SSL (1/0, default 0), SSL_CA (a CA file; blank: the system's CAs) and
// SSL_VERIFICAR (1/0, default 1) of section DADOS. With TLS on the connection never falls back to clear
// text; with verification on the server's certificate must chain to the CA and name the host; with it off
// the link is still encrypted but the server is not authenticated (SSL_CA is then not used).
struct TlsBanco {
    bool ativo = false;
    std::string ca;
    bool verificar = true;
};
TlsBanco lerTlsBanco(const IniFile& ini);

// TLS of an FTP or HTTPS client: the CA file to trust (blank: the system's CAs). Certificates are always
// verified, names included.
struct TlsCliente {
    bool ativo = false;  // FTP: explicit TLS (AUTH TLS) with the data channel protected; HTTP: unused
    std::string ca;
};

// "tempoBanco = 120 s": the text that names a limit in an error message.
std::string textoLimite(std::string_view chave, int segundos);

}  // namespace zarn
