#include "export/ArquivoTrabalho.h"

#include <fcntl.h>

#include <system_error>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/Platform.h"
#include "publish/CopiaBanco.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

fs::path& modelo() {
    static fs::path m;
    return m;
}

bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The file opens as a database and SQLite's quick check finds nothing wrong.
bool arquivoSao(const fs::path& arquivo) {
    try {
        SqliteDb db(arquivo, SqliteDb::Modo::LeituraEscrita, SqliteDb::Threads::UmaThread);
        const auto r = db.valorTexto("PRAGMA quick_check");
        return r && *r == "ok";
    } catch (const std::exception&) {
        return false;
    }
}

// The template copied over the damaged file (its journal removed first), whole or not at all.
void reconstruir(const fs::path& arquivo) {
    const fs::path m = modeloArquivoTrabalho();
    std::error_code ec;
    fs::remove(fs::path(arquivo.string() + "-journal"), ec);
    try {
        copiarBancoInteiro(m, arquivo);
    } catch (const std::exception& e) {
        throw ErroArquivo("work file " + arquivo.string() + " is damaged and the template " + m.string() +
                          " cannot be copied: " + e.what());
    }
}

}  // namespace

void definirModeloArquivoTrabalho(fs::path m) { modelo() = std::move(m); }

fs::path modeloArquivoTrabalho() { return modelo().empty() ? localizarModelo("tmp_retaguarda.db") : modelo(); }

bool criarArquivoTrabalhoAusente(const fs::path& pasta, const fs::path& modelo) {
    const fs::path destino = pasta / "tmp_retaguarda.db";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destino, ec))) return true;
    try {
        copiarArquivoSeguro(modelo, destino);
    } catch (const std::exception& e) {
        gravarLogData(" ERRO: Copiando o arquivo de trabalho " + modelo.string() + " para " + pasta.string());
        gravarLogData(" Mensagem de erro:" + std::string(e.what()));
        return false;
    }
    gravarLogData(" OK: Arquivo de trabalho criado a partir do modelo: " + destino.string());
    return true;
}

fs::path marcaEscrita(const fs::path& arquivo) { return fs::path(arquivo.string() + ".escrevendo"); }

void abrirArquivoTrabalho(SqliteDb& db, const fs::path& arquivo) {
    db.fechar();
    const fs::path marca = marcaEscrita(arquivo);
    if (existe(marca) && !arquivoSao(arquivo)) {
        gravarLogData(" ERRO: Arquivo de trabalho danificado, reconstruído a partir do modelo: " + arquivo.string());
        reconstruir(arquivo);
    }
    // The export run is the only user of its work file, on the thread that runs it, and closes it before the
    // site sync's worker starts.
    db.abrir(arquivo, SqliteDb::Modo::LeituraEscrita, SqliteDb::Threads::UmaThread);
    db.executar("SELECT count(*) FROM sqlite_master");  // a file that is not a database fails here
    // The mark reaches the disk before the first write that does not wait for it.
    escreverArquivoDuravel(marca, "");
    // Commits go to the system's cache only; the rollback journal stays in memory, so a failed batch still
    // rolls back. The file's own journal mode stays "delete", for the published copy. The connection keeps
    // its lock on the file from its first write until it is closed: nobody else opens the work file while
    // the export has it, and each batch's transaction then spares the lock's system calls and the rereading
    // of the file's header that a file shared with others needs.
    db.executar("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; PRAGMA locking_mode = EXCLUSIVE;");
}

void adiantarGravacao(const SqliteDb& db) noexcept {
    if (!db.aberto()) return;
    try {
        ArquivoAberto aberto;
        std::string motivo;
        if (!abrirRegular(db.arquivo(), aberto, motivo)) return;
        // Any descriptor of the file reaches its pages in the cache; the write is only begun. A file that
        // cannot be opened here, or a disk that fails the write, fails the flush at the close, which logs it.
        (void)::sync_file_range(aberto.descritor.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    } catch (const std::exception&) {
        // No memory for the path: nothing begun, the flush at the close writes it all.
    }
}

void fecharArquivoTrabalho(SqliteDb& db) noexcept {
    if (!db.aberto()) return;
    const fs::path arquivo = db.arquivo();
    db.fechar();
    try {
        if (!sincronizarArquivo(arquivo)) {
            gravarLogData(" ERRO: Arquivo de trabalho não gravado no disco: " + arquivo.string());
            return;
        }
        std::error_code ec;
        fs::remove(marcaEscrita(arquivo), ec);
        sincronizarPasta(arquivo.parent_path());
    } catch (const std::exception&) {
        // The log cannot be written; the mark stays and the next opening checks the file.
    }
}

}  // namespace zarn
