// The company an export run serves, taken once at the run's start: its number and what the run's phases
// need of it, handed to each of them as a value.
#pragma once
#include <filesystem>
#include <string>

namespace zarn {

struct EmpresaExportacao {
    int numero = 1;               // 1 or 2: its sai.txt, its log lines, its date stamps
    std::filesystem::path pasta;  // its export folder: the ERP's DBF tables, the work file, retaguarda.db
    std::string arquivoTrabalho;  // its tmp_retaguarda.db as configured ("" when not found)
    std::string conexaoTabelas;   // its connection string naming the folder of the DBF tables
    std::string cnpj;             // its CNPJ: the site's table prefix and its FTP folder

    // The work file that becomes retaguarda.db: the configured one, else the folder's own.
    std::filesystem::path origemPublicacao() const;
    // The published mobile database in the export folder.
    std::filesystem::path publicado() const { return pasta / "retaguarda.db"; }
};

// Company `numero` of the configuration, exporting from `pasta`.
EmpresaExportacao empresaExportacao(const std::filesystem::path& pasta, int numero);

}  // namespace zarn
