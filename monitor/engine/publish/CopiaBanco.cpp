#include "publish/CopiaBanco.h"

#include <system_error>

#include "base/ArquivoSeguro.h"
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
    // The source is read without following a link; the copy is made at a fresh temporary name of our own
    // (mode from the umask) and renamed over the final name, so a link standing there is replaced.
    copiarArquivoSeguro(origem, destino);
}

void removerCopiasCortadas(const fs::path& pasta) {
    for (const char* nome : {"retaguarda.db", "retaguarda.db.old", "tmp_retaguarda.db"}) {
        const int removidas = removerTemporariosDeixados(pasta / nome);
        if (removidas == 0) continue;
        try {
            gravarLogData(" Cópia interrompida removida: " + std::to_string(removidas) + " temporário(s) de " +
                          (pasta / nome).string());
        } catch (const std::exception&) {
            // log.txt cannot be written: the removal stands.
        }
    }
}

std::string defeitoDoBanco(const fs::path& arquivo) {
    {
        ArquivoAberto aberto;
        std::string motivo;
        if (!abrirRegular(arquivo, aberto, motivo)) return motivo;
    }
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
