/*
 * Joins a company prefix and a suffix into the table names used in SQL text, and checks that
 * prefix; the name builders check nothing themselves, so a checking call has to come first.
 */
#include "orders/SiteNames.h"

#include "base/Errors.h"
#include "orders/LogOrdens.h"

namespace zarn {

namespace {
constexpr std::size_t kMaxPrefixo = 14;
}

bool prefixoSeguro(std::string_view prefixo) {
    if (prefixo.empty() || prefixo.size() > kMaxPrefixo) return false;
    for (char c : prefixo) {
        // Plain ASCII ranges keep the locale out of it: quotes, backticks and each byte of an
        // accented UTF-8 letter are refused.
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

bool aceitarPrefixo(std::string_view prefixo) {
    if (prefixoSeguro(prefixo)) return true;
    logOrdensData(" ERRO: CNPJ recusado como prefixo das tabelas do site: \"" + std::string(prefixo) +
                  "\" (aceitos de 1 a 14 letras ou dígitos)");
    return false;
}

void exigirPrefixo(std::string_view prefixo) {
    if (!aceitarPrefixo(prefixo))
        throw Erro("CNPJ recusado como prefixo das tabelas do site: \"" + std::string(prefixo) + "\"");
}

std::string nomeSite(std::string_view prefixo, std::string_view sufixo) {
    // Nothing is escaped here: prefix 123 with suffix itens gives 123itens between backticks, and
    // a backtick in either part would end the identifier early.
    return "`" + nomeCatalogo(prefixo, sufixo) + "`";
}

std::string nomeCatalogo(std::string_view prefixo, std::string_view sufixo) {
    std::string n(prefixo);
    n += sufixo;
    return n;
}

}  // namespace zarn
