/*
 * Gathers a company's number, folder, paths and CNPJ from the configuration into one value, and
 * picks the work file to publish.
 */
#include "export/EmpresaExportacao.h"

#include "base/MonitorConfig.h"

namespace zarn {

std::filesystem::path EmpresaExportacao::origemPublicacao() const {
    return arquivoTrabalho.empty() ? pasta / "tmp_retaguarda.db" : std::filesystem::path(arquivoTrabalho);
}

EmpresaExportacao empresaExportacao(const std::filesystem::path& pasta, int numero) {
    EmpresaExportacao e;
    e.numero = numero;
    e.pasta = pasta;
    // Any number but 2 takes company 1's path and connection string, while gConfig.emp gets the
    // number as given.
    e.arquivoTrabalho = numero == 2 ? gTmpRetaguarda2 : gTmpRetaguarda1;
    e.conexaoTabelas = numero == 2 ? gConnStrExport2 : gConnStrExport1;
    e.cnpj = gConfig.emp(numero).cnpj;
    return e;
}

}  // namespace zarn
