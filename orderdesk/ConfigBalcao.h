// The order desk's settings: section DADOS of config.ini (companies, site server, ERP folder, trade-name
// switch, web address of the published mobile databases), read whole and written as the configuration
// window confirms them.
#pragma once
#include <filesystem>
#include <string>

#include "base/ParametrosRede.h"

namespace zarn {

// The default of tamanhoMaxBase, in MB, and its range. A mobile database of 300,000 products and 100,000
// clients takes 210 MB as the sample tables fill it, 548 MB with every text field full.
inline constexpr int kTamanhoMaxBasePadrao = 1024;
inline constexpr int kTamanhoMaxBaseMaximo = 16384;

struct TRecConfigBalcao {
    std::string NOME_EMP;
    std::string CNPJ;
    std::string NOME_EMP2;
    std::string CNPJ2;
    std::string SERVER;
    std::string PORT;  // the site server's port; empty: the connection's own default
    std::string USER;
    std::string SENHA;        // in clear (stored scrambled)
    std::string PATH;         // ERP folder receiving the order files of the conversion
    bool NFANT = false;       // clients named by their trade name
    std::string URL_SITE;     // base address of the web server publishing the mobile databases (http or https)
    std::string URL_SITE_CA;  // CA file that verifies an https URL_SITE; empty: the system's CAs
    bool SSL = false;         // TLS to the site database (ParametrosRede.h, TlsBanco)
    std::string SSL_CA;       // CA file of the database's certificate; empty: the system's CAs
    bool SSL_VERIFICAR = true;
    LimitesRede limites;  // tempoConexao, tempoOcioso, tempoTotal, tempoBanco of section DADOS
    // MB past which the downloaded mobile database is refused (a whole number, 1 to kTamanhoMaxBaseMaximo).
    int tamanhoMaxBase = kTamanhoMaxBasePadrao;
};

// What F10 says when URL_SITE is empty.
inline constexpr const char* kSemEnderecoSite =
    "O endereço do site não está configurado: informe-o em \"Endereço do site\" na configuração.";

// Reads every key (missing keys: empty / false; SSL_VERIFICAR, the time limits and tamanhoMaxBase their
// defaults; a number out of range the nearer end, text that is no number the default). A
// SENHA that does not unscramble reads as empty and `senhaIlegivel` says so. Throws ErroArquivo when the
// file exists and cannot be read.
TRecConfigBalcao lerConfigBalcao(const std::filesystem::path& arquivo, bool* senhaIlegivel = nullptr);

// "O caminho do servidor e o cnpj devem ser preenchidos." when the server or company 1's CNPJ is blank;
// empty when the settings may be written.
std::string validarConfigBalcao(const TRecConfigBalcao& c);

// Writes NOME_EMP, SERVER, CNPJ, USER, SENHA (scrambled), PATH, NFANT, URL_SITE, PORT (a blank port
// leaves the key out), SSL, SSL_CA, SSL_VERIFICAR and, when company 2's CNPJ is not blank, NOME_EMP2 and
// CNPJ2; other keys and lines of the file stay (the time limits, tamanhoMaxBase and URL_SITE_CA are
// installation keys).
// Creates the file when missing.
// Throws ErroArquivo.
void gravarConfigBalcao(const std::filesystem::path& arquivo, const TRecConfigBalcao& c);

}  // namespace zarn
