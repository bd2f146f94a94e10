#include "publish/CopiaBanco.h"

#include <system_error>

#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "db/SqliteDb.h"
#include "db/SqliteNaoConfiavel.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// A journal beside `banco` that a crash left is rolled back into it by opening it, so that its bytes are
// the database's state before they are copied.
void desfazerJournalPendente(const fs::path& banco) {
    fs::path journal = banco;
    journal += "-journal";
    std::error_code ec;
    if (!fs::exists(journal, ec) || fs::file_size(journal, ec) == 0) return;
    SqliteDb db(banco, SqliteDb::Modo::LeituraEscrita);
    protegerConexao(db);  // a file of the shared folder: its schema runs nothing while it is opened
    db.executar("SELECT count(*) FROM sqlite_master");
}

}  // namespace

void copiarBancoInteiro(const fs::path& origem, const fs::path& destino) {
    desfazerJournalPendente(origem);
    const fs::path tmp = nomeTemporario(destino);
    std::error_code ec;
    fs::copy_file(origem, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        try {
            substituirDuravel(tmp, destino);
            return;
        } catch (const std::exception&) {
            fs::remove(tmp, ec);
            throw;
        }
    }
    const std::string motivo = ec.message();
    fs::remove(tmp, ec);
    throw ErroArquivo("Cannot copy \"" + origem.string() + "\" to \"" + destino.string() + "\": " + motivo);
}

void removerCopiasCortadas(const fs::path& pasta) {
    for (const char* nome : {"retaguarda.db", "retaguarda.db.old"}) {
        const fs::path tmp = nomeTemporario(pasta / nome);
        std::error_code ec;
        if (!fs::exists(tmp, ec)) continue;
        fs::remove(tmp, ec);
        try {
            gravarLogData(" Cópia interrompida removida: " + tmp.string());
        } catch (const std::exception&) {
            // log.txt cannot be written: the removal stands.
        }
    }
}

std::string defeitoDoBanco(const fs::path& arquivo) {
    try {
        SqliteDb db = abrirNaoConfiavel(arquivo);
        exigirEsquemaSimples(db);
        // A database with no tables holds none of the tables a copy must have.
        if (db.valorTexto("SELECT count(*) FROM sqlite_master").value_or("0") == "0") return "no tables (empty file)";
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace zarn
