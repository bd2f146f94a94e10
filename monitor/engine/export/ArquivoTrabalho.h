// The export's work file (tmp_retaguarda.db): opened so that its commits do not wait for the disk, with a
// mark beside it for as long as it is written that way. A mark found at the next opening means a crash or a
// power cut caught the file in the middle: it is checked, and a damaged one is rebuilt from the template
// with a log line before the export uses it. Closing flushes the file to the disk and removes the mark.
#pragma once
#include <filesystem>

#include "db/SqliteDb.h"

namespace zarn {

// The template the work file is rebuilt from: the installed tmp_retaguarda.db (beside the program, or in
// its share folder) unless set.
void definirModeloArquivoTrabalho(std::filesystem::path modelo);
std::filesystem::path modeloArquivoTrabalho();

// Makes `pasta`/tmp_retaguarda.db from `modelo` when the folder holds nothing of that name (a link counts
// as something): a copy through copiarArquivoSeguro, mode from the umask, with one dated log line. An
// existing file is never replaced. True when the file is there afterwards; a failed copy is logged and gives
// false (the export then reports the missing work file). Raises only when the log cannot be written.
bool criarArquivoTrabalhoAusente(const std::filesystem::path& pasta,
                                 const std::filesystem::path& modelo = modeloArquivoTrabalho());

// The mark that says `arquivo` is being written without flushes.
std::filesystem::path marcaEscrita(const std::filesystem::path& arquivo);

// Opens `arquivo` on `db` for the export's writes (see above), for the calling thread only
// (SqliteDb::Threads::UmaThread). Raises when the file cannot be opened, is no database, or is damaged and
// cannot be rebuilt.
void abrirArquivoTrabalho(SqliteDb& db, const std::filesystem::path& arquivo);
// Starts the system writing what the commits so far left of the file of `db` in its cache to the disk,
// without waiting for it, so that the flush at the close has only the latest writes left to wait for. The
// file's durability is unchanged: that flush still comes. Never raises; does nothing for a file it cannot open.
void adiantarGravacao(const SqliteDb& db) noexcept;
// Closes `db`, flushes its file and removes the mark. Never raises; a failure to flush keeps the mark
// (and is logged), so that the next opening checks the file.
void fecharArquivoTrabalho(SqliteDb& db) noexcept;

}  // namespace zarn
