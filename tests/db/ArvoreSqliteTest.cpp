// The reader of a table's B-tree and records, on files SQLite itself writes: every serial type of a record,
// rowids of every varint length, trees of interior and leaf pages at every page size, and the pages and
// records it refuses (damaged by hand, or beyond what it reads, such as a row that overflows its page).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TempDir.h"
#include "db/ArvoreSqlite.h"
#include "db/SqliteDb.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kForaDoFormato = "página ou registro fora do formato simples";

// A file opened as the reader needs it: read-only, inside a read transaction.
struct Leitura {
    explicit Leitura(const fs::path& p) : db(p, SqliteDb::Modo::Leitura) {
        db.executar("begin; select count(*) from sqlite_schema");
    }
    SqliteDb db;
};

// The rows of `tabela` as the walk gives them: rowid and record bytes.
std::vector<std::pair<std::int64_t, std::string>> folhas(SqliteDb& db, const std::string& tabela) {
    const TabelaSqlite t = lerTabelaSqlite(db, "main", tabela);
    const PaginasSqlite arq(db, "main");
    FolhasTabela f(arq, t.raiz);
    std::vector<std::pair<std::int64_t, std::string>> r;
    LinhaTabela l;
    while (f.proxima(l))
        r.push_back({l.rowid, std::string(reinterpret_cast<const char*>(l.registro), l.local.tamanho)});
    return r;
}

// The reason `f` is refused for; empty when it is not.
std::string recusa(const std::function<void()>& f) {
    try {
        f();
    } catch (const ForaDoFormatoSqlite& e) {
        return e.what();
    }
    return "";
}

std::uint32_t be16(const std::string& s, size_t i) {
    return (std::uint32_t(static_cast<unsigned char>(s[i])) << 8) | static_cast<unsigned char>(s[i + 1]);
}
std::uint32_t be32(const std::string& s, size_t i) { return (be16(s, i) << 16) | be16(s, i + 2); }
void poe16(std::string& s, size_t i, std::uint32_t v) {
    s[i] = static_cast<char>(v >> 8);
    s[i + 1] = static_cast<char>(v);
}
void poe32(std::string& s, size_t i, std::uint32_t v) {
    poe16(s, i, v >> 16);
    poe16(s, i + 2, v & 0xffff);
}

TEST(ArvoreSqliteTest, RecordsOfEverySerialType) {
    struct Caso {
        const char* valor;  // as SQL
        std::uint64_t tipo;
    };
    const std::vector<Caso> casos = {
        {"null", 0},
        {"0", 8},
        {"1", 9},
        {"2", 1},
        {"-128", 1},
        {"127", 1},
        {"128", 2},
        {"-32768", 2},
        {"32768", 3},
        {"-8388608", 3},
        {"8388608", 4},
        {"2147483647", 4},
        {"2147483648", 5},
        {"-140737488355328", 5},
        {"140737488355328", 6},
        {"9223372036854775807", 6},
        {"-9223372036854775808", 6},
        {"2.5", 7},
        {"-1e300", 7},
        {"''", 13},
        {"'abc'", 19},
        {"'ç'", 17},
        {"printf('%.200c', 'x')", 413},
        {"x''", 12},
        {"x'00ff'", 16},
    };
    test::TempDir tmp;
    {
        SqliteDb db(tmp / "t.db", SqliteDb::Modo::Criar);
        // A column before the value, so that its size is skipped; the value's column takes any type as is.
        db.executar("create table t (a text, b, c integer)");
        for (const Caso& c : casos) db.executar(std::string("insert into t values ('antes', ") + c.valor + ", 7)");
    }
    Leitura l(tmp / "t.db");
    const auto linhas = folhas(l.db, "t");
    ASSERT_EQ(linhas.size(), casos.size());
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].valor);
        const std::string& reg = linhas[i].second;
        const auto* p = reinterpret_cast<const std::uint8_t*>(reg.data());
        const auto tam = static_cast<std::uint32_t>(reg.size());
        EXPECT_EQ(linhas[i].first, static_cast<std::int64_t>(i + 1));
        const CampoRegistro a = campoDoRegistro(p, tam, 0), b = campoDoRegistro(p, tam, 1),
                            c = campoDoRegistro(p, tam, 2);
        EXPECT_EQ(std::string(a.v, a.n), "antes");
        EXPECT_EQ(c.tipo, 1u);
        EXPECT_EQ(inteiroDoCampo(c), 7);
        EXPECT_EQ(c.v + c.n, reg.data() + reg.size());  // the last column ends the record
        ASSERT_EQ(b.tipo, casos[i].tipo);
        SqliteStmt q = l.db.preparar("select typeof(b), b from t where rowid = ?");
        q.bind(1, linhas[i].first);
        ASSERT_TRUE(q.passo());
        const std::string tipo = q.texto(0);
        if (tipo == "integer") {
            EXPECT_EQ(inteiroDoCampo(b), q.inteiro(1));
        } else if (tipo == "real") {
            ASSERT_EQ(b.n, 8u);
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) bits = (bits << 8) | static_cast<unsigned char>(b.v[k]);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            EXPECT_EQ(v, q.real(1));
        } else if (tipo == "null") {
            EXPECT_EQ(b.n, 0u);
        } else {
            EXPECT_EQ(std::string(b.v, b.n), q.texto(1)) << tipo;  // a blob's bytes as they are
        }
    }
}

TEST(ArvoreSqliteTest, CraftedRecordsAreRefused) {
    struct Caso {
        const char* nome;
        std::vector<std::uint8_t> registro;
        int coluna;
    };
    const std::vector<Caso> casos = {
        {"a reserved serial type", {0x03, 0x01, 0x0a, 0x05}, 1},
        {"a reserved serial type before the column", {0x03, 0x0b, 0x01, 0x05}, 1},
        {"an integer past the record's end", {0x02, 0x06, 0x01, 0x02, 0x03}, 0},
        {"a text past the record's end", {0x03, 0x01, 0x21, 0x05, 'a', 'b'}, 1},
        {"the header past the record's end", {0x09, 0x01}, 0},
        {"a varint that never ends", {0x81, 0x81}, 0},
        {"fewer columns than asked", {0x02, 0x01, 0x05}, 1},
        {"a size that would wrap the sum", {0x0b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0d, 0x01, 0x05}, 1},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(recusa([&] {
                      campoDoRegistro(c.registro.data(), static_cast<std::uint32_t>(c.registro.size()), c.coluna);
                  }),
                  kForaDoFormato)
            << c.nome;
    }
    // A column added after a row was written is not in its record: the table's default stands in for it.
    test::TempDir tmp;
    {
        SqliteDb db(tmp / "t.db", SqliteDb::Modo::Criar);
        db.executar("create table t (a); insert into t values (1); alter table t add column b default 5");
    }
    Leitura l(tmp / "t.db");
    const std::string reg = folhas(l.db, "t").at(0).second;
    EXPECT_EQ(recusa([&] {
                  campoDoRegistro(reinterpret_cast<const std::uint8_t*>(reg.data()),
                                  static_cast<std::uint32_t>(reg.size()), 1);
              }),
              kForaDoFormato);
}

// Rowids of every varint length, negative ones first, and trees of interior pages over leaves, at every
// page size and with reserved bytes: the walk gives SQLite's own rows in rowid order.
TEST(ArvoreSqliteTest, TheWalkGivesSqlitesRowsInRowidOrder) {
    struct Formato {
        int pagina, reservados, linhas;
    };
    const std::vector<Formato> formatos = {{512, 0, 20000}, {1024, 8, 3000}, {4096, 32, 3000}, {65536, 0, 3000}};
    const std::vector<std::int64_t> rowids = {std::numeric_limits<std::int64_t>::min(),
                                              -1,
                                              0,
                                              127,
                                              128,
                                              16383,
                                              16384,
                                              (1LL << 21),
                                              (1LL << 28),
                                              (1LL << 35),
                                              (1LL << 42),
                                              (1LL << 49),
                                              (1LL << 56),
                                              std::numeric_limits<std::int64_t>::max()};
    for (const Formato& f : formatos) {
        SCOPED_TRACE("page " + std::to_string(f.pagina));
        test::TempDir tmp;
        {
            SqliteDb db(tmp / "t.db", SqliteDb::Modo::Criar);
            if (f.reservados) {
                // Bytes left unused at the end of each page, as a checksum or encryption layer keeps them.
                int n = f.reservados;
                ASSERT_EQ(sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &n), SQLITE_OK);
            }
            db.executar("pragma page_size = " + std::to_string(f.pagina));
            db.executar("create table t (codigo text, nome text, valor real)");
            SqliteTransacao tr(db);
            SqliteStmt ins = db.preparar("insert into t (rowid, codigo, nome, valor) values (?, ?, ?, ?)");
            for (int i = 1; i <= f.linhas; ++i)
                ins.bind(1, std::int64_t(i) * 1000)
                    .bind(2, std::to_string(i))
                    .bind(3, "nome " + std::to_string(i))
                    .bind(4, i / 4.0)
                    .executar();
            for (std::int64_t r : rowids)
                if (r % 1000 || r <= 0 || r > std::int64_t(f.linhas) * 1000)
                    ins.bind(1, r).bind(2, "x").bind(3, "rowid").bind(4, 1.0).executar();
            tr.confirmar();
        }
        Leitura l(tmp / "t.db");
        const PaginasSqlite arq(l.db, "main");
        EXPECT_EQ(arq.paginas(), std::stoull(*l.db.valorTexto("pragma page_count")));
        EXPECT_EQ(arq.uteis(), static_cast<std::uint32_t>(f.pagina - f.reservados));
        EXPECT_EQ(arq.codificacao(), 1u);
        const TabelaSqlite t = lerTabelaSqlite(l.db, "main", "t");
        EXPECT_EQ(arq.pagina(t.raiz)[0], 0x05) << "an interior page at the root";
        const auto linhas = folhas(l.db, "t");
        std::vector<std::pair<std::int64_t, std::string>> esperadas;
        SqliteStmt q = l.db.preparar("select rowid, codigo, nome, valor from t order by rowid");
        while (q.passo()) esperadas.push_back({q.inteiro(0), q.texto(1) + "|" + q.texto(2) + "|" + q.texto(3)});
        ASSERT_EQ(linhas.size(), esperadas.size());
        // The walks of the root's subtrees, split anywhere into two parts, give the same rows in turn.
        const SubarvoresTabela sub = subarvoresTabela(arq, t.raiz);
        ASSERT_GE(sub.paginas.size(), 2u);
        ASSERT_EQ(sub.limites.size() + 1, sub.paginas.size());
        for (size_t corte : {size_t(1), sub.paginas.size() / 2, sub.paginas.size() - 1}) {
            std::vector<std::int64_t> porPartes;
            for (auto [de, ate] : {std::pair{size_t(0), corte}, std::pair{corte, sub.paginas.size()}}) {
                FolhasTabela f(arq, t.raiz, {sub.paginas.begin() + de, sub.paginas.begin() + ate});
                LinhaTabela l;
                while (f.proxima(l)) {
                    porPartes.push_back(l.rowid);
                    if (ate < sub.paginas.size()) {
                        EXPECT_LE(l.rowid, sub.limites[ate - 1]);
                    }
                }
            }
            ASSERT_EQ(porPartes.size(), linhas.size()) << corte;
            for (size_t i = 0; i < linhas.size(); ++i) {
                ASSERT_EQ(porPartes[i], linhas[i].first) << corte;
            }
        }
        for (size_t i = 0; i < linhas.size(); ++i) {
            ASSERT_EQ(linhas[i].first, esperadas[i].first) << i;
            const auto* p = reinterpret_cast<const std::uint8_t*>(linhas[i].second.data());
            const auto tam = static_cast<std::uint32_t>(linhas[i].second.size());
            const CampoRegistro c = campoDoRegistro(p, tam, 0), n = campoDoRegistro(p, tam, 1);
            ASSERT_EQ(std::string(c.v, c.n) + "|" + std::string(n.v, n.n),
                      esperadas[i].second.substr(0, esperadas[i].second.rfind('|')));
        }
    }
}

// A file of one table over several leaves (512-byte pages), and its root page's number.
std::uint32_t escreverArvore(const fs::path& p, int linhas = 300) {
    SqliteDb db(p, SqliteDb::Modo::Criar);
    db.executar("pragma page_size = 512; create table t (codigo text, nome text)");
    SqliteTransacao tr(db);
    SqliteStmt ins = db.preparar("insert into t values (?, ?)");
    for (int i = 1; i <= linhas; ++i) ins.bind(1, std::to_string(i)).bind(2, "nome " + std::to_string(i)).executar();
    tr.confirmar();
    return static_cast<std::uint32_t>(
        std::stoul(*db.valorTexto("select rootpage from sqlite_schema where name = 't'")));
}

// Pages and trees the walk refuses, each damaged by hand in a file SQLite wrote (SQLite itself still opens
// it: page 1 is sound), and rows it does not read.
TEST(ArvoreSqliteTest, DamagedPagesAndOverflowingRowsAreRefused) {
    // A page of the file, by its number (from 1), as bytes to change.
    struct Paginas {
        std::string bytes;
        size_t em(std::uint32_t n, size_t i) const { return (n - 1) * 512 + i; }
        // The root's first child (a leaf) and its right-most child.
        std::uint32_t primeiroFilho(std::uint32_t raiz) const {
            return be32(bytes, em(raiz, be16(bytes, em(raiz, 12))));
        }
    };
    struct Caso {
        const char* nome;
        std::function<void(Paginas&, std::uint32_t raiz)> danificar;
    };
    const std::vector<Caso> casos = {
        {"a page of another kind at the root", [](Paginas& a, std::uint32_t r) { a.bytes[a.em(r, 0)] = 0x0a; }},
        {"a leaf's cell count past its page",
         [](Paginas& a, std::uint32_t r) { poe16(a.bytes, a.em(a.primeiroFilho(r), 3), 0xffff); }},
        {"a leaf's cell past its page",
         [](Paginas& a, std::uint32_t r) { poe16(a.bytes, a.em(a.primeiroFilho(r), 8), 0xfff0); }},
        {"a leaf's cell over its header",
         [](Paginas& a, std::uint32_t r) { poe16(a.bytes, a.em(a.primeiroFilho(r), 8), 2); }},
        {"a leaf's rowids out of order",
         [](Paginas& a, std::uint32_t r) {
             const size_t c = a.em(a.primeiroFilho(r), 8);
             const std::uint32_t primeira = be16(a.bytes, c);
             poe16(a.bytes, c, be16(a.bytes, c + 2));
             poe16(a.bytes, c + 2, primeira);
         }},
        {"a leaf met twice", [](Paginas& a, std::uint32_t r) { poe32(a.bytes, a.em(r, 8), a.primeiroFilho(r)); }},
        {"the root its own child", [](Paginas& a, std::uint32_t r) { poe32(a.bytes, a.em(r, 8), r); }},
        {"the schema's page as a child", [](Paginas& a, std::uint32_t r) { poe32(a.bytes, a.em(r, 8), 1); }},
        {"a child past the file", [](Paginas& a, std::uint32_t r) { poe32(a.bytes, a.em(r, 8), 0x7fffffff); }},
        {"an interior cell past its page", [](Paginas& a, std::uint32_t r) { poe16(a.bytes, a.em(r, 12), 510); }},
        {"a truncated file, its page count stale",
         [](Paginas& a, std::uint32_t) {
             poe32(a.bytes, 92, be32(a.bytes, 24) + 1);  // the header's count no longer vouched for
             a.bytes.resize(a.bytes.size() / 2);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::TempDir tmp;
        const std::uint32_t raiz = escreverArvore(tmp / "t.db");
        Paginas a{test::lerArquivo(tmp / "t.db")};
        ASSERT_EQ(a.bytes[a.em(raiz, 0)], 0x05);
        c.danificar(a, raiz);
        test::escreverArquivo(tmp / "t.db", a.bytes);
        Leitura l(tmp / "t.db");
        EXPECT_EQ(recusa([&] { folhas(l.db, "t"); }), kForaDoFormato);
    }
    // A row longer than its page holds goes on overflow pages, which the walk does not read.
    test::TempDir tmp;
    escreverArvore(tmp / "t.db");
    SqliteDb(tmp / "t.db").executar("update t set nome = printf('%.600c', 'y') where rowid = 150");
    Leitura l(tmp / "t.db");
    EXPECT_EQ(recusa([&] { folhas(l.db, "t"); }), kForaDoFormato);
}

TEST(ArvoreSqliteTest, FilesNotWholeInTheirPagesAreRefused) {
    test::TempDir tmp;
    escreverArvore(tmp / "t.db");
    {
        // Past the file's pages.
        Leitura l(tmp / "t.db");
        const PaginasSqlite arq(l.db, "main");
        for (std::uint64_t n : {std::uint64_t(0), arq.paginas() + 1})
            EXPECT_EQ(recusa([&] { arq.pagina(n); }), "página fora do arquivo") << n;
        EXPECT_EQ(recusa([&] { exigirSemWal(l.db, "main"); }), "");
    }
    // A stale WAL beside a file whose header says rollback: SQLite reads its pages from the WAL.
    fs::copy_file(tmp / "t.db", tmp / "w.db");
    {
        SqliteDb w(tmp / "w.db");
        w.executar("pragma journal_mode = wal; update t set nome = 'pelo wal' where rowid = 7");
        fs::copy_file(tmp / "w.db-wal", tmp / "t.db-wal");
    }
    {
        Leitura l(tmp / "t.db");
        EXPECT_EQ(recusa([&] { exigirSemWal(l.db, "main"); }), "arquivo em modo WAL");
    }
    // A WAL file's header says so.
    {
        Leitura l(tmp / "w.db");
        EXPECT_EQ(recusa([&] { PaginasSqlite arq(l.db, "main"); }), "arquivo em modo WAL");
    }
    // Another text encoding is told.
    {
        SqliteDb db(tmp / "u.db", SqliteDb::Modo::Criar);
        db.executar("pragma encoding = 'UTF-16le'; create table t (a)");
    }
    Leitura l(tmp / "u.db");
    EXPECT_EQ(PaginasSqlite(l.db, "main").codificacao(), 2u);
}

TEST(ArvoreSqliteTest, TheTableAsTheSchemaDefinesIt) {
    test::TempDir tmp;
    {
        SqliteDb db(tmp / "t.db", SqliteDb::Modo::Criar);
        db.executar(
            "create table produtos (codigo varchar(20), Nome text, preco float);"
            "create table chave (codigo integer primary key, nome);"
            "create table chaveInt (codigo int primary key, nome);"
            "create table composta (a integer, b integer, primary key (a, b));"
            "create table gerada (a, b as (a * 2));"
            "create view visao as select 1 as a");
    }
    Leitura l(tmp / "t.db");
    const TabelaSqlite p = lerTabelaSqlite(l.db, "main", "PRODUTOS");
    EXPECT_EQ(p.sql, *l.db.valorTexto("select sql from sqlite_schema where name = 'produtos'"));
    EXPECT_EQ(std::to_string(p.raiz), *l.db.valorTexto("select rootpage from sqlite_schema where name = 'produtos'"));
    EXPECT_EQ(p.colunas, (std::vector<std::string>{"codigo", "Nome", "preco"}));
    EXPECT_FALSE(p.apelidoRowid);
    // Only a single INTEGER primary key may be the rowid under another name.
    EXPECT_TRUE(lerTabelaSqlite(l.db, "main", "chave").apelidoRowid);
    EXPECT_FALSE(lerTabelaSqlite(l.db, "main", "chaveInt").apelidoRowid);
    EXPECT_FALSE(lerTabelaSqlite(l.db, "main", "composta").apelidoRowid);
    struct Caso {
        const char* tabela;
        const char* motivo;
    };
    for (const Caso& c : {Caso{"gerada", kForaDoFormato}, Caso{"nenhuma", "tabela ausente ou repetida no esquema"},
                          Caso{"visao", "tabela ausente ou repetida no esquema"}}) {
        EXPECT_EQ(recusa([&] { lerTabelaSqlite(l.db, "main", c.tabela); }), c.motivo) << c.tabela;
    }
}

}  // namespace
}  // namespace zarn
