#include "services/MonitorJobs.h"

#include <string>

#include "base/ArquivoSeguro.h"
#include "base/TextUtil.h"

namespace zarn {

bool pedidoDeDados(const std::filesystem::path& exportTxt) {
    // The ERP's folder is shared: a link under the request's name is refused (the request ends in "erro").
    const std::string texto = lerArquivoRegular(exportTxt);
    const std::string linha = trim(texto.substr(0, texto.find('\n')));
    return linha.empty() || linha == "EXPORTAR DADOS";
}

}  // namespace zarn
