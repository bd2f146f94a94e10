/*
 * Tests the reading of SQLite files that come from elsewhere. The fixture's criar builds a file
 * from a script, abrirNaoConfiavel opens it, and exigirTabela and exigirEsquemaSimples judge its
 * schema; a refusal is an ErroNaoConfiavel, compared by its Tipo and, for the schema cases, its
 * text. The later tests go beyond the schema, to the work one statement may do and to a second
 * file attached under its own name.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "TempDir.h"
#include "db/SqliteDb.h"
#include "db/SqliteNaoConfiavel.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using Tipo = ErroNaoConfiavel::Tipo;

// This script and the next two end in a semicolon, so they can be joined into one. kSemFim has
// none, because it is also placed in parentheses as a subquery.
constexpr const char* kProdutos = "create table produtos (codigo integer, descricao text, valor float);";
constexpr const char* kClientes = "create table clientes (codigo integer, nome text);";
constexpr const char* kLinhas =
    "insert into produtos values (1, 'CAFE', 2.5), (2, 'SAL', 1); insert into clientes values (5, 'BAR');";
// An endless recursive query, as a crafted view would hold it.
constexpr const char* kSemFim =
    "with recursive n(i) as (select 1 union all select i + 1 from n) select i as codigo, 'X' as descricao,"
    " 1.0 as valor from n";

class SqliteNaoConfiavelTest : public ::testing::Test {
protected:
    // Each call makes a new file, b1.db, then b2.db, so one test can hold several. The writing
    // connection is local and is gone before the caller gets the path.
    fs::path criar(const std::string& sql) {
        const fs::path p = dir / ("b" + std::to_string(++n_) + ".db");
        SqliteDb db(p, SqliteDb::Modo::Criar);
        db.executar(sql);
        return p;
    }
    // What the checks of a reader of produtos (codigo, descricao) and of the whole schema say of the file.
    std::optional<ErroNaoConfiavel> verificar(const fs::path& p) {
        // The order decides the kind reported, since the first check to throw ends the run. A view
        // named produtos is NaoTabela, from exigirTabela, although exigirEsquemaSimples refuses
        // views too. Any other exception type passes through and fails the test.
        try {
            SqliteDb db = abrirNaoConfiavel(p);
            exigirTabela(db, "produtos", {"codigo", "descricao"});
            exigirEsquemaSimples(db);
            return std::nullopt;
        } catch (const ErroNaoConfiavel& e) {
            return e;
        }
    }
    test::TempDir dir;
    int n_ = 0;
};

TEST_F(SqliteNaoConfiavelTest, EachHostileFormIsRefusedByTheKindSqliteReports) {
    struct Caso {
        const char* nome;
        std::string sql;
        Tipo tipo;
        std::string motivo;
    };
    const std::string clientes = std::string(kClientes) + "insert into clientes values (5, 'BAR');";
    // What stands in the place of produtos gives NaoTabela; what stands beside a good produtos
    // gives Esquema. A computed column follows the same split: if it is one of those read, it
    // counts as absent (SemColunas), otherwise the schema check finds it. The cases with a line
    // break or a comment before VIRTUAL show that the verdict cannot rest on matching the text
    // "create virtual table".
    const Caso casos[] = {
        {"a view in place of the table",
         "create table p (codigo integer, descricao text, valor float); create view produtos as select * from p;" +
             clientes,
         Tipo::NaoTabela, "produtos é uma visão, não uma tabela"},
        {"an endless recursive view", "create view produtos as " + std::string(kSemFim) + ";" + clientes,
         Tipo::NaoTabela, "produtos é uma visão, não uma tabela"},
        {"an fts5 table", "create virtual table produtos using fts5(codigo, descricao);" + clientes, Tipo::NaoTabela,
         "produtos não é uma tabela comum (tabela virtual)"},
        {"CREATE and VIRTUAL on two lines", "CREATE\nVIRTUAL TABLE produtos USING fts5(codigo, descricao);" + clientes,
         Tipo::NaoTabela, "produtos não é uma tabela comum (tabela virtual)"},
        {"a comment before VIRTUAL", "create /* x */ virtual table produtos using fts5(codigo, descricao);" + clientes,
         Tipo::NaoTabela, "produtos não é uma tabela comum (tabela virtual)"},
        {"a trigger",
         std::string(kProdutos) + clientes + "create trigger t after insert on produtos begin select 1; end;",
         Tipo::Esquema, "tem o gatilho \"t\""},
        {"a view beside the tables", std::string(kProdutos) + clientes + "create view v as " + kSemFim + ";",
         Tipo::Esquema, "tem a visão \"v\""},
        {"a virtual table beside the tables",
         std::string(kProdutos) + clientes + "CREATE\nVIRTUAL TABLE busca USING fts5(x);", Tipo::Esquema,
         "tem a tabela virtual \"busca\""},
        {"a computed column beside the ones read",
         "create table produtos (codigo integer, descricao text, valor float as (codigo * 2));" + clientes,
         Tipo::Esquema, "tem a coluna calculada \"produtos.valor\""},
        {"a computed column read", "create table produtos (codigo integer, descricao text as (codigo || 'x'));",
         Tipo::SemColunas, "a tabela produtos não tem as colunas: descricao"},
        {"no such table", clientes, Tipo::SemTabela, "não tem a tabela produtos"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto t0 = std::chrono::steady_clock::now();
        const auto e = verificar(criar(c.sql));
        // A failed ASSERT leaves the whole test, so the cases after it do not run; without it the
        // lines below would read an empty optional.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->tipo(), c.tipo);
        // motivo is a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(e->what(), c.motivo);
        // These files are sound databases with an unwanted schema, unlike those of the
        // damaged-file test, where danificado is true.
        EXPECT_FALSE(e->danificado());
        // A hang guard, not a measure: every refusal comes from the schema, before any query of the file.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    }

    // A shadow table named as the table read is refused as such.
    SqliteDb db = abrirNaoConfiavel(criar("create virtual table p using fts5(codigo, descricao);"));
    try {
        // fts5 creates p_content itself to hold the rows of p. The column asked for, id, does
        // exist in it, so the refusal cannot come from a missing column.
        exigirTabela(db, "p_content", {"id"});
        ADD_FAILURE() << "shadow table accepted";
    } catch (const ErroNaoConfiavel& e) {
        EXPECT_EQ(e.tipo(), Tipo::NaoTabela);
        EXPECT_EQ(std::string(e.what()), "p_content não é uma tabela comum (tabela de apoio de uma tabela virtual)");
    }
}

TEST_F(SqliteNaoConfiavelTest, APlainFilePassesAndItsReasonsReadAsSentences) {
    // The index is there on purpose: unlike a view or a trigger, it does not make a schema
    // refused.
    const fs::path bom = criar(std::string(kProdutos) + kClientes + "create index i on produtos (codigo);" + kLinhas);
    EXPECT_FALSE(verificar(bom).has_value());
    SqliteDb db = abrirNaoConfiavel(bom);
    EXPECT_EQ(db.valorTexto("select group_concat(descricao) from produtos"), "CAFE,SAL");

    // The reason's form has to suit its kind. This one has its own subject and follows "No arquivo
    // baixado,"; the Esquema reason below starts with a verb and takes the file as its subject.
    const ErroNaoConfiavel visao(Tipo::NaoTabela, "produtos é uma visão, não uma tabela");
    EXPECT_EQ(visao.frase("arquivo baixado"), "No arquivo baixado, produtos é uma visão, não uma tabela.");
    const ErroNaoConfiavel gatilho(Tipo::Esquema, "tem o gatilho \"t\"");
    EXPECT_EQ(gatilho.frase("arquivo baixado"), "O arquivo baixado tem o gatilho \"t\".");
}

TEST_F(SqliteNaoConfiavelTest, DamagedFilesAndLinksAreNotDatabases) {
    const fs::path bom = criar(std::string(kProdutos) + kClientes + kLinhas);
    std::string bytes = test::lerArquivo(bom);
    struct Caso {
        const char* nome;
        std::string conteudo;
        Tipo tipo;
    };
    std::string paginaEstragada = bytes;
    // Bytes 16 and 17 of a SQLite file hold the page size, high byte first: 0x10 0x00 gives 4096.
    // That is also the offset of page 2. The casts keep a byte of 0x80 or more from turning
    // negative where char is signed.
    const size_t pagina = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    // Page 1, with the file header and the schema table, stays whole, so the file is still
    // recognised as SQLite and the result is Danificado, not NaoSqlite.
    for (size_t i = 0; i < 8; ++i) paginaEstragada[pagina + i] = '\x7f';  // page 2's header
    // SQLite by itself takes a zero-length file for a new, empty database, so the first case needs
    // a refusal of its own.
    const Caso casos[] = {
        {"empty", "", Tipo::NaoSqlite},
        {"not SQLite", std::string(4096, 'x'), Tipo::NaoSqlite},
        {"a damaged page", paginaEstragada, Tipo::Danificado},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The same path is rewritten for each case; verificar's connection is local, so none is
        // left open on it.
        const fs::path p = dir / "estragado.db";
        test::escreverArquivo(p, c.conteudo);
        const auto e = verificar(p);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->tipo(), c.tipo) << e->what();
        EXPECT_TRUE(e->danificado());
    }
    // The link leads to the sound file, so the refusal is due to the link and not to the content.
    const fs::path link = dir / "link.db";
    fs::create_symlink(bom, link);
    const auto e = verificar(link);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->tipo(), Tipo::NaoSqlite);
}

// Even a statement that nothing in the schema made endless is stopped by the bound on its work, counted
// over its steps: an endless query raises, a long one stepped slowly by its caller does not.
TEST_F(SqliteNaoConfiavelTest, ARunawayStatementIsStoppedByTheBoundOnItsWork) {
    const fs::path bom = criar(std::string(kProdutos) + kClientes + kLinhas);
    // A short bound keeps the test quick, as each endless statement below has to use it up before
    // it raises.
    SqliteDb db = abrirNaoConfiavel(bom, UsoNaoConfiavel{.trabalhoPorComando = std::chrono::milliseconds(300)});
    const auto t0 = std::chrono::steady_clock::now();
    try {
        // The count never yields a row, so the bound has to act inside a single step.
        db.valorTexto(std::string("select count(*) from (") + kSemFim + ")");
        ADD_FAILURE() << "the endless query ended";
    } catch (const ErroBanco& e) {
        EXPECT_NE(std::string(e.what()).find("ms of work"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // a hang guard
    EXPECT_THROW(db.executar(std::string("select max(codigo) from (") + kSemFim + ")"), ErroBanco);
    // Endless in rows, each cheap to step: the bound counts the short steps too.
    SqliteStmt linhasSemFim = db.preparar(kSemFim);
    // The cap on passos ends the loop if the bound fails, so the test then reports a missing
    // exception and does not hang.
    std::int64_t passos = 0;
    EXPECT_THROW(
        while (linhasSemFim.passo()) {
            if (++passos > 200000000) break;
        },
        ErroBanco);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));

    // The bound is per statement: the connection goes on, and time between steps is the caller's.
    EXPECT_EQ(db.valorTexto("select count(*) from produtos"), "2");
    // Two rows with 200 ms of waiting each make 400 ms, more than the bound of 300, so this passes
    // only if the time between steps is not counted. The wait spins because a sleep would use no
    // processor time, and a bound that measured the thread's processor time would not be tested.
    SqliteStmt st = db.preparar("select codigo from produtos");
    int linhas = 0;
    while (st.passo()) {
        ++linhas;
        const auto ate = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < ate) {}  // the caller's own work, on the same thread
    }
    EXPECT_EQ(linhas, 2);
}

TEST_F(SqliteNaoConfiavelTest, AnAttachedFileIsCheckedUnderItsName) {
    const fs::path principal = criar(std::string(kProdutos) + "insert into produtos values (1, 'CAFE', 2.5);");
    const fs::path outro =
        criar("create table p (codigo integer, descricao text); create view produtos as select * from p;");
    // Both files have a produtos: a table in the main file, a view in the attached one. The same
    // check must therefore pass or fail by the schema name it is given.
    SqliteDb db = abrirNaoConfiavel(principal, UsoNaoConfiavel{.anexos = 1});
    db.executar("attach database '" + outro.string() + "' as velho");
    EXPECT_NO_THROW(exigirTabela(db, "produtos", {"codigo"}));
    EXPECT_THROW(exigirTabela(db, "produtos", {"codigo"}, "velho"), ErroNaoConfiavel);
    EXPECT_THROW(exigirEsquemaSimples(db, "velho"), ErroNaoConfiavel);
    // Without a name the check covers the main file alone, so the view in velho does not make it
    // fail.
    EXPECT_NO_THROW(exigirEsquemaSimples(db));
    // Without room for it, an attach is refused.
    SqliteDb so = abrirNaoConfiavel(principal);
    EXPECT_THROW(so.executar("attach database '" + outro.string() + "' as velho"), ErroBanco);
}

}  // namespace
}  // namespace zarn
