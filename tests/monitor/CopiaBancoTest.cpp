#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/ArquivoSeguro.h"
#include "base/MonitorConfig.h"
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
    copiarBancoInteiro(origem, destino);
    EXPECT_EQ(test::lerArquivo(destino), test::lerArquivo(origem));
    // The copy's temporary, at a name of its own, is gone (those a kill leaves go at the next start).
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(dir.path())) nomes.push_back(e.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    EXPECT_EQ(nomes, (std::vector<std::string>{"retaguarda.db", "tmp_retaguarda.db"}));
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

// The export folder is shared: a link planted under a name the copy uses reaches no file of someone else.
TEST_F(CopiaBanco, PlantedLinksReachNoVictim) {
    test::TempDir fora;
    struct Caso {
        const char* nome;
        const char* link;  // the name made a link to a victim
        const char* para;  // the copy's final name
        bool copia;        // the copy is made
    };
    const Caso casos[] = {
        {"at retaguarda.db", "retaguarda.db", "retaguarda.db", true},
        {"at retaguarda.db.old", "retaguarda.db.old", "retaguarda.db.old", true},
        {"at the name the temporary used to take", "retaguarda.db.tmp", "retaguarda.db", true},
        {"at the old copy's former temporary", "retaguarda.db.old.tmp", "retaguarda.db.old", true},
        {"at the source", "tmp_retaguarda.db", "retaguarda.db", false},
    };
    const std::string banco = test::lerArquivo(origem);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
        test::escreverArquivo(origem, banco);
        const fs::path vitima = fora / (std::string(c.link) + ".vitima");
        fs::remove(dir / c.link);
        fs::remove(vitima);
        test::plantarLink(dir / c.link, vitima, banco);
        const fs::path para = dir / c.para;
        if (c.copia) {
            copiarBancoInteiro(origem, para);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(para)));
            EXPECT_EQ(test::lerArquivo(para), banco);
        } else {
            try {
                copiarBancoInteiro(origem, para);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("é um link simbólico"), std::string::npos) << e.what();
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(para)));
        }
        EXPECT_EQ(test::lerArquivo(vitima), banco);
    }
    // A link is no database to check: it is named, not opened.
    EXPECT_EQ(defeitoDoBanco(dir / "tmp_retaguarda.db"), "é um link simbólico");
}

// A copy takes its mode from the umask, never from its source's (here 0600, then 0604).
TEST_F(CopiaBanco, TheCopiesTakeTheirModeFromTheUmask) {
    for (unsigned int fonte : {0600u, 0604u})
        for (unsigned int umask : {0007u, 0022u}) {
            SCOPED_TRACE(std::to_string(fonte) + " " + std::to_string(umask));
            fs::permissions(origem, static_cast<fs::perms>(fonte));
            test::UmaskDoTeste u(umask);
            for (const char* nome : {"retaguarda.db", "retaguarda.db.old"}) {
                copiarBancoInteiro(origem, dir / nome);
                EXPECT_EQ(test::modoDe(dir / nome), 0666u & ~umask) << nome;
            }
        }
}

// The temporaries a kill left, at random names, go at the next start; a link of that form goes as a name
// (its target stays); names of another form are someone else's and stay.
TEST_F(CopiaBanco, TemporariesAKillLeftAreRemoved) {
    test::TempDir fora;
    const std::vector<std::string> deixados = {"retaguarda.db.0123456789ab.tmp", "retaguarda.db.old.ba9876543210.tmp",
                                               "tmp_retaguarda.db.00ff00ff00ff.tmp"};
    for (const std::string& n : deixados) test::escreverArquivo(dir / n, "SQLite format 3");
    const fs::path vitima = test::plantarLink(dir / "retaguarda.db.aaaaaaaaaaaa.tmp", fora / "vitima");
    const std::vector<std::string> alheios = {"retaguarda.db.tmp", "retaguarda.db.0123456789AB.tmp",
                                              "retaguarda.db.0123.tmp", "outro.db.0123456789ab.tmp"};
    for (const std::string& n : alheios) test::escreverArquivo(dir / n, "alheio");
    removerCopiasCortadas(dir.path());
    for (const std::string& n : deixados) EXPECT_FALSE(fs::exists(dir / n)) << n;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "retaguarda.db.aaaaaaaaaaaa.tmp")));
    EXPECT_EQ(test::lerArquivo(vitima), "intacto");
    for (const std::string& n : alheios) EXPECT_TRUE(fs::exists(dir / n)) << n;
}

// The link can hand back the regular file it replaced, still open and without a name, so that the caller
// chooses when its blocks are freed; nothing else is handed back, and nothing is held when nothing was
// replaced.
TEST_F(CopiaBanco, TheLinkHandsBackTheFileItReplacedStillOpen) {
    test::TempDir fora;
    const fs::path old = dir / "retaguarda.db.old";
    const fs::path alvo = fora / "alvo";
    copiarArquivoSeguro(origem, destino);
    const auto aceitar = [](const struct stat&) { return true; };
    struct Caso {
        const char* nome;
        std::function<void()> preparar;  // what stands at the old copy's name before the link
        bool devolvido;
    };
    const Caso casos[] = {
        {"a file of its own", [&] { test::escreverArquivo(old, "a previous old copy"); }, true},
        {"nothing", [] {}, false},
        {"a link to a file elsewhere", [&] { test::plantarLink(old, alvo, "a previous old copy"); }, false},
        {"already a second name of it", [&] { fs::create_hard_link(destino, old); }, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::remove(old);
        fs::remove(alvo);
        c.preparar();
        struct stat antes {};
        const bool haviaArquivo = ::lstat(old.c_str(), &antes) == 0;
        ArquivoAberto substituido = abrirRegular(origem);  // anything held before is let go
        ASSERT_TRUE(ligarArquivoSeguro(destino, old, aceitar, &substituido));
        EXPECT_TRUE(fs::equivalent(destino, old));
        ASSERT_EQ(static_cast<bool>(substituido.descritor), c.devolvido);
        if (c.devolvido) {
            ASSERT_TRUE(haviaArquivo);
            EXPECT_EQ(substituido.info.st_ino, antes.st_ino);
            EXPECT_EQ(substituido.info.st_dev, antes.st_dev);
            struct stat agora {};
            ASSERT_EQ(::fstat(substituido.descritor.fd(), &agora), 0);
            EXPECT_EQ(agora.st_nlink, 0u);  // its last name gone with the rename: freed at its close
            char buf[64] = {};
            EXPECT_EQ(::pread(substituido.descritor.fd(), buf, sizeof buf - 1, 0), 19);
            EXPECT_STREQ(buf, "a previous old copy");
        }
        if (fs::exists(fs::symlink_status(alvo))) {
            EXPECT_EQ(test::lerArquivo(alvo), "a previous old copy");  // a link's target is never touched
        }
    }

    // Refused by `aceitar`: nothing made, nothing held, the old copy's name as it was.
    test::escreverArquivo(old, "kept");
    ArquivoAberto substituido = abrirRegular(origem);
    EXPECT_FALSE(ligarArquivoSeguro(
        destino, old, [](const struct stat&) { return false; }, &substituido));
    EXPECT_FALSE(substituido.descritor);
    EXPECT_EQ(test::lerArquivo(old), "kept");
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

namespace zarn {
namespace {

// A copy of ours is recorded by its identity and not read whole again; the same file replaced, touched,
// written in place, given another name, or with a journal beside it, is checked in full (and a crafted
// one refused); a file that passes is recorded again.
class BancoProprio : public CopiaBanco {
protected:
    void SetUp() override {
        CopiaBanco::SetUp();
        antes_ = gPastaPrograma;
        fs::create_directories(dir / "home");
        gPastaPrograma = dir / "home";
    }
    void TearDown() override { gPastaPrograma = antes_; }
    // How many whole reads conferirBanco made of `destino`, and what it said.
    std::pair<int, std::string> conferir() {
        const int n = conferenciasCompletas();
        std::string defeito = conferirBanco(destino);
        return {conferenciasCompletas() - n, defeito};
    }
    fs::path antes_;
};

TEST_F(BancoProprio, OnlyAFileUnchangedSinceTheProgramMadeOrCheckedItSkipsTheCheck) {
    copiarBancoInteiro(origem, destino);
    EXPECT_TRUE(bancoProprio(destino));
    EXPECT_EQ(conferir(), (std::pair<int, std::string>{0, ""}));
    EXPECT_TRUE(fs::exists(caminhoBancosProprios()));

    const fs::path outro = dir / "outro.db";
    const std::string visao = "tem a visão \"t\"";
    struct Caso {
        const char* nome;
        std::function<void()> mudar;
        std::string defeito;  // what the full check says
    } casos[] = {
        {"replaced by another good file",
         [&] {
             fs::copy_file(origem, outro, fs::copy_options::overwrite_existing);
             fs::rename(outro, destino);
         },
         ""},
        {"replaced by a crafted file",
         [&] {
             fs::copy_file(origem, outro, fs::copy_options::overwrite_existing);
             SqliteDb(outro).executar("ALTER TABLE t RENAME TO d; CREATE VIEW t AS SELECT * FROM d");
             fs::rename(outro, destino);
         },
         visao},
        {"touched", [&] { fs::last_write_time(destino, fs::last_write_time(destino)); }, ""},
        {"written in place", [&] { SqliteDb(destino).executar("INSERT INTO t VALUES ('c')"); }, ""},
        {"crafted in place",
         [&] { SqliteDb(destino).executar("ALTER TABLE t RENAME TO d; CREATE VIEW t AS SELECT * FROM d"); }, visao},
        {"another name linked to it", [&] { fs::create_hard_link(destino, dir / "ligado.db"); }, ""},
        {"a journal beside it", [&] { test::escreverArquivo(dir / "retaguarda.db-journal", ""); }, ""},
        {"the record gone", [&] { fs::remove(caminhoBancosProprios()); }, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        copiarBancoInteiro(origem, destino);
        ASSERT_TRUE(bancoProprio(destino));
        c.mudar();
        EXPECT_FALSE(bancoProprio(destino));
        EXPECT_EQ(conferir(), (std::pair<int, std::string>{1, c.defeito}));
        // A file that passed is recorded as checked: not read whole again while it stays so.
        const bool journal = fs::exists(dir / "retaguarda.db-journal");
        if (c.defeito.empty() && !journal) {
            EXPECT_EQ(conferir(), (std::pair<int, std::string>{0, ""}));
        }
        if (!c.defeito.empty()) {
            EXPECT_EQ(conferir().first, 1);  // a refused file stays unrecorded
        }
        fs::remove(dir / "retaguarda.db-journal");
        fs::remove(dir / "ligado.db");
    }
}

TEST_F(BancoProprio, ALinkMadeByTheProgramKeepsBothNamesRecordedAcrossTheNextReplacement) {
    copiarBancoInteiro(origem, destino);
    const fs::path old = dir / "retaguarda.db.old";
    const auto depois =
        ligarArquivoSeguro(destino, old, [&](const struct stat& st) { return identidadeRegistrada(destino, st); });
    ASSERT_TRUE(depois);
    registrarBancoProprio({destino, old}, *depois);
    EXPECT_TRUE(bancoProprio(destino));
    EXPECT_TRUE(bancoProprio(old));
    EXPECT_TRUE(fs::equivalent(destino, old));
    // The next publication replaces retaguarda.db: the old copy keeps its bytes and stays recorded.
    SqliteDb(origem).executar("INSERT INTO t VALUES ('c')");
    copiarBancoInteiro(origem, destino);
    EXPECT_FALSE(fs::equivalent(destino, old));
    EXPECT_TRUE(bancoProprio(destino));
    EXPECT_TRUE(bancoProprio(old));
    EXPECT_EQ(contar(old), "2");
    EXPECT_EQ(contar(destino), "3");
    // A file that is not the recorded one is never linked.
    fs::last_write_time(destino, fs::last_write_time(destino));
    EXPECT_FALSE(
        ligarArquivoSeguro(destino, old, [&](const struct stat& st) { return identidadeRegistrada(destino, st); }));
    EXPECT_FALSE(fs::equivalent(destino, old));
}

}  // namespace
}  // namespace zarn
