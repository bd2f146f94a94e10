// The check behind `sartel --verificar-site N`: with company N's settings, what the monitor's jobs find on
// the site and what they miss: the company's tables, the catalogue columns and their widths, the index on
// codigo, and the account's rights. Each check is one line; nothing on the site is changed.
#pragma once
#include <string>
#include <vector>

namespace zarn {

struct LinhaVerificacao {
    enum class Estado { Ok, Aviso, Falta } estado;
    std::string texto;
};

// The checks for company `empresa` (its CNPJ from gConfig, the site settings from monitor.ini).
std::vector<LinhaVerificacao> verificarSite(int empresa);
// The report's text, one "[ok] ", "[aviso] " or "[falta] " line per check; true when nothing the jobs
// need is missing.
bool relatorioVerificacao(const std::vector<LinhaVerificacao>& linhas, std::string& texto);

}  // namespace zarn
