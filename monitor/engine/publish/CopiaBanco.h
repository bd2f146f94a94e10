// Whole copies of the mobile database under the names other programs and later runs read (retaguarda.db,
// retaguarda.db.old): made beside the final name, flushed and renamed over it, so that a kill or a power
// cut leaves the previous copy or the new one, never a cut file; and the check of a copy found on disk.
#pragma once
#include <filesystem>
#include <string>

namespace zarn {

// Copies the closed SQLite database `origem` byte for byte to a temporary name in `destino`'s folder (a
// journal a crash left beside `origem` is rolled back into it first), flushes it, replaces `destino` in
// one rename and flushes the folder. A temporary left by a copy that was cut off is overwritten. Throws
// ErroBanco or ErroArquivo; `destino` is then as it was.
void copiarBancoInteiro(const std::filesystem::path& origem, const std::filesystem::path& destino);

// The temporaries of copies of retaguarda.db and retaguarda.db.old in `pasta` that a kill cut off (the
// final names are whole: only the temporaries go). Logs what it removes.
void removerCopiasCortadas(const std::filesystem::path& pasta);

// The checks of a database file found on disk, which someone may have replaced (db/SqliteNaoConfiavel.h):
// opened as untrusted, its pages pass PRAGMA quick_check, and its schema holds only plain tables with
// stored columns and their indexes (no trigger, view or virtual table). Empty when it passes, otherwise
// the reason. Never changes the file.
std::string defeitoDoBanco(const std::filesystem::path& arquivo);

}  // namespace zarn
