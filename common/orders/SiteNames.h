// Names of a company's objects on the site (the company prefix followed by a fixed suffix), the check
// that keeps outside text out of them, the connection object of one call, and the log lines of the
// order classes.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace zarn {

class TConexao;

// A prefix the site can name safely: 1 to 14 ASCII letters or digits (the characters of a CNPJ).
bool prefixoSeguro(std::string_view prefixo);
// True for a safe prefix; otherwise writes " ERRO: CNPJ recusado como prefixo das tabelas do site: ..."
// to the log (the monitor) and returns false.
bool aceitarPrefixo(std::string_view prefixo);
// The same check for operations that raise: logs as above and throws Erro with the refusal's text.
void exigirPrefixo(std::string_view prefixo);

// The quoted name `P<sufixo>` (call aceitarPrefixo first: no quoting is needed for a safe prefix, the
// quotes only keep every name an identifier).
std::string nomeSite(std::string_view prefixo, std::string_view sufixo);
// The bare name P<sufixo>, as the server's catalogue lists it (for text literals of catalogue queries).
std::string nomeCatalogo(std::string_view prefixo, std::string_view sufixo);

// The connection object of one operation: the caller's, or one of its own (created in the program's form)
// that is freed with this object.
class ConexaoDaChamada {
public:
    explicit ConexaoDaChamada(TConexao* pCon);
    ~ConexaoDaChamada();
    ConexaoDaChamada(const ConexaoDaChamada&) = delete;
    ConexaoDaChamada& operator=(const ConexaoDaChamada&) = delete;
    TConexao& operator*() const { return *con_; }
    TConexao* operator->() const { return con_; }

private:
    std::unique_ptr<TConexao> propria_;
    TConexao* con_;
};

// Log lines of the order classes: written in the monitor only (the order desk keeps no log), never
// raising (a log that cannot be written has nowhere else to go).
bool registraLog();  // the program is the monitor
void logOrdens(std::string_view texto, bool gravar = true);
void logOrdensData(std::string_view texto, bool gravar = true);

}  // namespace zarn
