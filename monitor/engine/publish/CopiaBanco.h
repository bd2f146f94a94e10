// Whole copies of the mobile database under the names other programs and later runs read (retaguarda.db,
// retaguarda.db.old): made beside the final name, flushed and renamed over it, so that a kill or a power
// cut leaves the previous copy or the new one, never a cut file; and the check of a copy found on disk.
//
// The files of our own: each copy this program makes, and each file found on disk that passed the checks,
// is recorded by its identity (device, inode, size, modification and change times in nanoseconds) in
// bancos.ini in the monitor's home folder, where nobody of the shared folders writes. A file whose
// identity still equals its record (nobody replaced it, wrote it, touched it, linked or unlinked a name
// of it since, as each of these changes its change time or its inode) is known as ours and is not read
// whole again to be checked; any other file is checked in full.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zarn {

// Copies the closed SQLite database `origem` byte for byte (a journal a crash left beside `origem` is
// rolled back into it first) to a fresh temporary name of our own in `destino`'s folder, flushes it,
// replaces `destino` in one rename and flushes the folder. `origem` is read only when it is a regular file
// reached without a link; a link at `destino` is replaced, never written through; the copy's mode comes
// from the umask. The copy is recorded as ours when its schema passes the checks of defeitoDoBanco (its pages
// are those of `origem`, a file of our own), and so are the other recorded names of the file it replaced
// (the old copy linked to the previous retaguarda.db), whose change time the replacement moves. Throws
// ErroBanco or ErroArquivo; `destino` is then as it was.
void copiarBancoInteiro(const std::filesystem::path& origem, const std::filesystem::path& destino);

// The temporaries of copies of retaguarda.db, retaguarda.db.old and tmp_retaguarda.db in `pasta` that a
// kill cut off (the final names are whole: only the temporaries go). Logs what it removes.
void removerCopiasCortadas(const std::filesystem::path& pasta);

// The checks of a database file found on disk, which someone may have replaced (db/SqliteNaoConfiavel.h):
// a regular file reached without a link (anything else is not opened), opened as untrusted, its pages
// pass PRAGMA quick_check, and its schema holds only plain tables with stored columns and their indexes
// (no trigger, view or virtual table). Empty when it passes, otherwise the reason. Never changes the file.
std::string defeitoDoBanco(const std::filesystem::path& arquivo);

// The same checks, skipped for a file of our own (bancoProprio): empty when it passes. A file that passes
// and did not change while it was checked is then recorded as ours.
std::string conferirBanco(const std::filesystem::path& arquivo);

// How many times conferirBanco has read a file whole to check it, since the program started.
int conferenciasCompletas();

// gPastaPrograma / "bancos.ini"; empty when the program has no home folder (nothing is then recorded).
std::filesystem::path caminhoBancosProprios();
// `arquivo` is a regular file (no link at its name) whose identity equals its record, and no journal or
// write-ahead log stands beside it (SQLite would read that too).
bool bancoProprio(const std::filesystem::path& arquivo);
// The identity in `info` (fstat of the file, after our last operation on each name) recorded for the names
// `arquivos`, replacing their earlier records. Logs, never raises: without a record the file is checked.
void registrarBancoProprio(const std::vector<std::filesystem::path>& arquivos, const struct stat& info);
// The record of `arquivo`'s identity equals `info` (a file opened by us is the one recorded).
bool identidadeRegistrada(const std::filesystem::path& arquivo, const struct stat& info);

}  // namespace zarn
