// The connections of the export that is running: the mobile database work file the steps write and the
// folder of the ERP's DBF tables they read. The export run points them at a company; tests do it directly.
#pragma once
#include <cstdint>
#include <filesystem>

#include "db/SqliteDb.h"
#include "export/EmpresaExportacao.h"

namespace zarn {

struct ConexoesExportacao {
    SqliteDb banco;                      // open on the company's tmp_retaguarda.db during a run
    std::filesystem::path pastaDbf;      // the folder the DBF tables are opened in
    std::uint64_t clientesPerdidos = 0;  // clients of failed batches in this run (the step goes on)
};

ConexoesExportacao& conexoesExportacao();

// Points the connections at the company: its work file (when none is open) and the folder of its DBF tables.
// Raises when either cannot be reached.
void conectarExportacao(ConexoesExportacao& cx, const EmpresaExportacao& empresa);
// Closes the work file (flushed to the disk) and forgets the folder.
void desconectarExportacao(ConexoesExportacao& cx);

}  // namespace zarn
