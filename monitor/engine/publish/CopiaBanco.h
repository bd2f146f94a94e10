// Whole copies of the mobile database under the names other programs and later runs read (retaguarda.db,
// retaguarda.db.old): made beside the final name, flushed and renamed over it, so that a kill or a power
// cut leaves the previous copy or the new one, never a cut file; and the check of a copy found on disk.
#pragma once
#include <filesystem>
#include <string>

namespace zarn {

// Copies the closed SQLite database `origem` byte for byte (a journal a crash left beside `origem` is
// rolled back into it first) to a fresh temporary name of our own in `destino`'s folder, flushes it,
// replaces `destino` in one rename and flushes the folder. `origem` is read only when it is a regular file
// reached without a link; a link at `destino` is replaced, never written through; the copy's mode comes
// from the umask. Throws ErroBanco or ErroArquivo; `destino` is then as it was.
void copiarBancoInteiro(const std::filesystem::path& origem, const std::filesystem::path& destino);

// The temporaries of copies of retaguarda.db, retaguarda.db.old and tmp_retaguarda.db in `pasta` that a
// kill cut off (the final names are whole: only the temporaries go). Logs what it removes.
void removerCopiasCortadas(const std::filesystem::path& pasta);

// The checks of a database file found on disk, which someone may have replaced (db/SqliteNaoConfiavel.h):
// a regular file reached without a link (anything else is not opened), opened as untrusted, its pages
// pass PRAGMA quick_check, and its schema holds only plain tables with stored columns and their indexes
// (no trigger, view or virtual table). Empty when it passes, otherwise the reason. Never changes the file.
std::string defeitoDoBanco(const std::filesystem::path& arquivo);

}  // namespace zarn
