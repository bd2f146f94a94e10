#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "db/SqliteDb.h"
#include "publish/CopiaBanco.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

class CopiaBanco : public ::testing::Test {
protected:
    void SetUp() override {
        SqliteDb db(origem, SqliteDb::Modo::Criar);
        db.executar("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a'), ('b')");
    }
    static std::string contar(const fs::path& p) {
        SqliteDb db(p, SqliteDb::Modo::Leitura);
        return db.valorTexto("SELECT count(*) FROM t").value_or("?");
    }
    test::TempDir dir;
    fs::path origem = dir / "tmp_retaguarda.db";
    fs::path destino = dir / "retaguarda.db";
};

TEST_F(CopiaBanco, ReplacesTheFinalNameWholeAndLeavesNoTemporary) {
    test::escreverArquivo(destino, "an older publication");
    test::escreverArquivo(dir / "retaguarda.db.tmp", "left by a copy a kill cut off");
    copiarBancoInteiro(origem, destino);
    EXPECT_EQ(test::lerArquivo(destino), test::lerArquivo(origem));
    EXPECT_FALSE(fs::exists(dir / "retaguarda.db.tmp"));
    EXPECT_EQ(defeitoDoBanco(destino), "");

    // A copy that cannot be made leaves the final name as it was.
    fs::remove(origem);
    EXPECT_THROW(copiarBancoInteiro(origem, destino), std::exception);
    EXPECT_EQ(contar(destino), "2");
}

TEST_F(CopiaBanco, AJournalACrashLeftIsRolledBackBeforeTheCopy) {
    // A writer killed in the middle of a transaction large enough to reach the file leaves a hot journal.
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        SqliteDb db(origem);
        db.executar(
            "PRAGMA cache_size = 1; BEGIN; DELETE FROM t;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
            " INSERT INTO t SELECT hex(randomblob(64)) FROM n");
        ::_exit(0);  // no commit, no close
    }
    int st = 0;
    waitpid(filho, &st, 0);
    fs::path journal = origem;
    journal += "-journal";
    ASSERT_TRUE(fs::exists(journal) && fs::file_size(journal) > 0);

    copiarBancoInteiro(origem, destino);
    EXPECT_EQ(defeitoDoBanco(destino), "");
    EXPECT_EQ(contar(destino), "2");
}

TEST_F(CopiaBanco, DamageIsNamed) {
    struct Caso {
        const char* nome;
        std::string conteudo;
    };
    const std::string inteiro = test::lerArquivo(origem);
    const Caso casos[] = {
        {"cut", inteiro.substr(0, inteiro.size() / 2)},
        {"empty", ""},
        {"not a database", std::string(4096, 'x')},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::escreverArquivo(destino, c.conteudo);
        EXPECT_NE(defeitoDoBanco(destino), "");
    }
    EXPECT_NE(defeitoDoBanco(dir / "missing.db"), "");
    EXPECT_EQ(defeitoDoBanco(origem), "");
}

}  // namespace
}  // namespace zarn
