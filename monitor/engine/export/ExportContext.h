// The connections of the export that is running: the mobile database work file the steps write and the
// folder of the ERP's DBF tables they read. The export run points them at a company; tests do it directly.
#pragma once
#include <filesystem>

#include "SqliteDb.h"

namespace zarn {

struct ConexoesExportacao {
    SqliteDb banco;                   // open on the company's tmp_retaguarda.db during a run
    std::filesystem::path pastaDbf;   // the folder the DBF tables are opened in
};

ConexoesExportacao& conexoesExportacao();

}  // namespace zarn
