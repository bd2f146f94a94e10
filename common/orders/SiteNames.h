// Names of a company's objects on the site (the company prefix followed by a fixed suffix) and the check
// that keeps outside text out of them.
#pragma once
#include <string>
#include <string_view>

namespace zarn {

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

}  // namespace zarn
