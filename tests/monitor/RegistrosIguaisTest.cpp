// The filter in front of the comparison with the old copy: with it, the comparison query gives exactly the
// rows, in the order, that it gives without it, over random pairs of files; files it cannot read plainly
// leave every row to the query.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "db/SqliteDb.h"
#include "sync/RegistrosIguais.h"
#include "sync/SincronizacaoTabela.h"

namespace fs = std::filesystem;
using namespace zarn;

namespace {

// A value of a cell: nothing for NULL.
struct Valor {
    enum class Tipo { Nulo, Inteiro, Real, Texto } tipo = Tipo::Nulo;
    std::int64_t i = 0;
    double r = 0;
    std::string t;
};
using Linha = std::vector<Valor>;

Valor inteiro(std::int64_t v) { return {Valor::Tipo::Inteiro, v, 0, {}}; }
Valor texto(std::string v) { return {Valor::Tipo::Texto, 0, 0, std::move(v)}; }
Valor real(double v) { return {Valor::Tipo::Real, 0, v, {}}; }

const std::vector<std::string> kComparadas = {"nome", "preco", "estoque", "obs", "extra"};

struct Formato {
    int pagina = 4096;
    int reservados = 0;
    std::string tipoCodigo = "varchar(20)";
};

void escreverBanco(const fs::path& arquivo, const Formato& f, const std::vector<Linha>& linhas,
                   const std::vector<Linha>& apagadas = {}, const std::string& colunaExtra = "") {
    fs::remove(arquivo);
    SqliteDb db(arquivo, SqliteDb::Modo::Criar);
    if (f.reservados) {
        int n = f.reservados;
        ASSERT_EQ(sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &n), SQLITE_OK);
    }
    db.executar("pragma page_size = " + std::to_string(f.pagina));
    db.executar("create table produtos (codigo " + f.tipoCodigo +
                ", nome varchar(40), preco float, estoque integer, obs text, extra" + colunaExtra + ")");
    db.executar("create index ix_nome on produtos (nome)");
    SqliteTransacao tr(db);
    SqliteStmt ins = db.preparar("insert into produtos values (?, ?, ?, ?, ?, ?)");
    auto inserir = [&](const Linha& l) {
        for (size_t c = 0; c < l.size(); ++c) {
            const int k = static_cast<int>(c) + 1;
            switch (l[c].tipo) {
            case Valor::Tipo::Nulo: ins.bindNull(k); break;
            case Valor::Tipo::Inteiro: ins.bind(k, l[c].i); break;
            case Valor::Tipo::Real: ins.bind(k, l[c].r); break;
            case Valor::Tipo::Texto: ins.bind(k, l[c].t); break;
            }
        }
        ins.executar();
    };
    // Rows written and then deleted leave free space inside the pages.
    for (const Linha& l : apagadas) inserir(l);
    for (const Linha& l : linhas) inserir(l);
    if (!apagadas.empty()) db.executar("delete from produtos where nome like 'apagar%'");
    tr.confirmar();
}

// The rows of a query, each as its values' types and texts.
std::vector<std::string> linhasDe(SqliteDb& db, const std::string& sql) {
    std::vector<std::string> r;
    SqliteStmt q = db.preparar(sql);
    while (q.passo()) {
        std::string s;
        for (int c = 0; c < q.colunas(); ++c) s += std::to_string(static_cast<int>(q.tipo(c))) + ":" + q.texto(c) + "|";
        r.push_back(s);
    }
    return r;
}

struct Resultado {
    bool filtrado = false;
    std::string motivo;
    size_t candidatos = 0;
    std::vector<std::string> completa, restrita;
};

// As makeEditComOld runs it: the old copy attached, one read transaction, then the query. `durante` runs
// inside the transaction, before the filter; `depois`, after it, still inside.
Resultado comparar(const fs::path& novo, const fs::path& antigo, const std::function<void()>& durante = {},
                   const std::function<void()>& depois = {}) {
    Resultado r;
    SqliteDb db(novo, SqliteDb::Modo::Leitura);
    db.executar("attach database '" + antigo.string() + "' as ret_old");
    db.executar("begin; select count(*) from main.sqlite_schema; select count(*) from ret_old.sqlite_schema");
    if (durante) durante();
    r.completa = linhasDe(db, consultaComparacao("produtos", "prd", kComparadas, false));
    if (auto c = candidatosComparacao(db, "produtos", "codigo")) r.candidatos = c->novos.size();
    r.filtrado = gravarCandidatosComparacao(db, "produtos", "codigo", kNovosCandidatos, kAntigosCandidatos, &r.motivo);
    if (r.filtrado) r.restrita = linhasDe(db, consultaComparacao("produtos", "prd", kComparadas, true));
    if (depois) depois();
    db.executar("commit");
    return r;
}

// A code in one of the forms the mobile database may hold, or that a join may match across.
Valor codigoAleatorio(std::mt19937& g, int i) {
    switch (g() % 8) {
    case 0: return texto(std::to_string(i));
    case 1: return texto("P" + std::to_string(i));
    case 2: return texto("p" + std::to_string(i) + "  ");
    case 3: return texto("0" + std::to_string(i));
    case 4: return texto(" " + std::to_string(i));
    default: return inteiro(i);
    }
}

// The same code in a form that "=" may still find equal to it, under some affinity or collation.
Valor variante(std::mt19937& g, const Valor& c) {
    if (c.tipo == Valor::Tipo::Inteiro)
        return g() % 2 ? texto(std::to_string(c.i)) : texto("0" + std::to_string(c.i) + " ");
    std::string t = c.t;
    if (!t.empty() && std::isalpha(static_cast<unsigned char>(t[0]))) {
        const unsigned k = g() % 3;
        if (k < 2)
            t[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(t[0])) ? std::tolower(t[0])
                                                                                    : std::toupper(t[0]));
        return texto(k == 1 ? t : t + " ");
    }
    try {
        return inteiro(std::stoll(t));
    } catch (const std::exception&) {
        return texto(t + " ");
    }
}

Valor valorAleatorio(std::mt19937& g, int coluna) {
    if (g() % 10 == 0) return {};
    switch (coluna) {
    case 1: return texto("nome " + std::to_string(g() % 50));
    case 2: return real((g() % 1000) / 4.0);
    case 3: return inteiro(g() % 20);
    case 4: return g() % 2 ? texto("obs " + std::string(g() % 60, 'x')) : texto("");
    default: return g() % 3 ? inteiro(g() % 3) : texto(std::to_string(g() % 3));
    }
}

Linha linhaAleatoria(std::mt19937& g, int i) {
    Linha l{codigoAleatorio(g, i)};
    for (int c = 1; c <= 5; ++c) l.push_back(valorAleatorio(g, c));
    return l;
}

// The old rows changed as a new export may change them.
std::vector<Linha> mudar(std::mt19937& g, std::vector<Linha> v, int proximo) {
    std::vector<Linha> r;
    for (Linha& l : v) {
        const unsigned k = g() % 100;
        if (k < 3) continue;  // removed
        if (k < 8)
            l[1 + g() % 5] = valorAleatorio(g, 1 + g() % 5);  // a changed column (or NULL)
        else if (k < 10)
            l[1 + g() % 5] = {};
        else if (k < 12)
            l[0] = variante(g, l[0]);  // another form of the code
        else if (k < 14)
            r.push_back(l);  // the same code twice
        r.push_back(l);
    }
    for (int i = 0; i < 20; ++i) r.push_back(linhaAleatoria(g, proximo + i));
    if (g() % 2) {  // written in another order
        for (size_t i = 0; i + 1 < r.size(); i += 2 + g() % 7) std::swap(r[i], r[i + 1 + g() % (r.size() - i - 1)]);
    }
    return r;
}

}  // namespace

TEST(RegistrosIguaisTest, RestrictedComparisonGivesTheWholeComparisonsRowsInOrder) {
    const std::vector<Formato> formatos = {
        {4096, 0, "varchar(20)"}, {512, 0, "integer"}, {65536, 0, "text collate nocase"},
        {1024, 8, "numeric"},     {512, 32, ""},       {4096, 0, "text collate rtrim"},
    };
    // Codes under another collation than BINARY are compared whole, by the query alone.
    const auto binaria = [](const Formato& f) { return f.tipoCodigo.find("collate") == std::string::npos; };
    test::TempDir tmp;
    int semente = 0;
    for (const Formato& f : formatos) {
        for (int rodada = 0; rodada < 4; ++rodada, ++semente) {
            SCOPED_TRACE("page " + std::to_string(f.pagina) + " codigo " + f.tipoCodigo + " seed " +
                         std::to_string(semente));
            std::mt19937 g(static_cast<unsigned>(semente));
            const int n = f.pagina == 512 ? 1500 : 600;
            std::vector<Linha> antigas;
            for (int i = 1; i <= n; ++i) antigas.push_back(linhaAleatoria(g, i));
            if (rodada == 1) antigas.push_back(antigas[5]);  // a row twice in the old copy
            // Codes twice in the old copy, in other forms or the same, with other values.
            for (int i = 0; i < n / 20; ++i) {
                Linha l = linhaAleatoria(g, 0);
                const Valor& c = antigas[g() % n][0];
                l[0] = g() % 3 ? variante(g, c) : c;
                antigas.push_back(l);
            }
            std::vector<Linha> novas = mudar(g, antigas, n + 1);
            std::vector<Linha> apagadas;
            for (int i = 0; i < 30; ++i)
                apagadas.push_back({texto("x" + std::to_string(i)), texto("apagar " + std::to_string(i))});
            for (Linha& l : apagadas) l.resize(6);
            escreverBanco(tmp / "old.db", f, antigas);
            escreverBanco(tmp / "new.db", f, novas, rodada % 2 ? apagadas : std::vector<Linha>{});
            const Resultado r = comparar(tmp / "new.db", tmp / "old.db");
            EXPECT_FALSE(r.completa.empty());
            if (!binaria(f)) {
                EXPECT_FALSE(r.filtrado);
                EXPECT_NE(r.motivo.find("BINARY"), std::string::npos) << r.motivo;
                continue;
            }
            ASSERT_TRUE(r.filtrado) << r.motivo;
            EXPECT_LT(r.candidatos, novas.size() / 2);  // most rows were proven unchanged
            EXPECT_EQ(r.restrita, r.completa);
        }
    }
}

// A large table is walked in two parts side by side. Where the two files' trees are shaped differently
// (rows grown in the first half move the old and new parts' borders apart), a row whose old row the other
// part read is still proven unchanged: the candidates are exactly the rows that changed.
TEST(RegistrosIguaisTest, TheWalkInTwoPartsProvesRowsAcrossItsBorderUnchanged) {
    test::TempDir tmp;
    const Formato f{512, 0, "integer"};
    std::vector<Linha> antigas;
    for (int i = 1; i <= 6000; ++i)
        antigas.push_back({inteiro(i), texto("nome " + std::to_string(i)), real(i / 4.0), inteiro(i % 7),
                           texto(std::string(20, 'o')), inteiro(1)});
    for (const int crescidas : {0, 400, 1500}) {
        SCOPED_TRACE(std::to_string(crescidas) + " rows grown");
        std::vector<Linha> novas = antigas;
        for (int i = 0; i < crescidas; ++i) novas[static_cast<size_t>(i)][4] = texto(std::string(120, 'n'));
        for (const int i : {2999, 3000, 3001, 5999}) novas[static_cast<size_t>(i)][1] = texto("mudou");
        escreverBanco(tmp / "old.db", f, antigas);
        escreverBanco(tmp / "new.db", f, novas);
        const Resultado r = comparar(tmp / "new.db", tmp / "old.db");
        ASSERT_TRUE(r.filtrado) << r.motivo;
        EXPECT_EQ(r.candidatos, static_cast<size_t>(crescidas) + 4);
        EXPECT_EQ(r.restrita, r.completa);
    }
}

TEST(RegistrosIguaisTest, FilesNotReadPlainlyLeaveEveryRowToTheQuery) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path& novo, const fs::path& antigo)> preparar;
        const char* motivo;         // the reason given
        bool sqliteRecusa = false;  // SQLite itself refuses the files (makeEditComOld's error, as before)
    };
    const Formato f;
    std::vector<Linha> linhas;
    std::mt19937 g(7);
    for (int i = 1; i <= 400; ++i) linhas.push_back(linhaAleatoria(g, i));
    const auto corromperRaiz = [](const fs::path& arquivo) {
        const std::streamoff pagina =
            std::stoll(*SqliteDb(arquivo).valorTexto("select rootpage from sqlite_schema where name = 'produtos'"));
        std::fstream a(arquivo, std::ios::in | std::ios::out | std::ios::binary);
        a.seekp((pagina - 1) * 4096);
        a.write("\x07", 1);
    };
    const char* const kForaDoFormato = "página ou registro fora do formato simples";
    const std::vector<Caso> casos = {
        {"WAL", [&](const fs::path& n, const fs::path&) { SqliteDb(n).executar("pragma journal_mode = wal"); },
         "arquivo em modo WAL"},
        {"a row over its page",
         [&](const fs::path& n, const fs::path&) {
             SqliteDb(n).executar("update produtos set obs = obs || printf('%.10000c', 'y') where rowid = 3");
         },
         kForaDoFormato},
        {"another table layout",
         [&](const fs::path&, const fs::path& a) { escreverBanco(a, f, linhas, {}, " default 1"); },
         "a tabela mudou de forma desde a cópia antiga"},
        {"a truncated old copy", [&](const fs::path&, const fs::path& a) { fs::resize_file(a, fs::file_size(a) / 2); },
         "", true},
        {"a truncated old copy, its page count stale",
         [&](const fs::path&, const fs::path& a) {
             {
                 std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(92);
                 f.write("\x7f\x7f\x7f\x7f", 4);
             }
             fs::resize_file(a, fs::file_size(a) / 2);
         },
         kForaDoFormato},
        {"a damaged page", [&](const fs::path& n, const fs::path&) { corromperRaiz(n); }, kForaDoFormato},
        {"a real code",
         [&](const fs::path& n, const fs::path&) {
             SqliteDb(n).executar("update produtos set codigo = 2.5 where rowid = 9");
         },
         kForaDoFormato},
        {"a code that reads as a number",
         [&](const fs::path&, const fs::path& a) {
             SqliteDb(a).executar("update produtos set codigo = '7.0' where rowid = 9");
         },
         kForaDoFormato},
        {"a code as rowid",
         [&](const fs::path& n, const fs::path& a) {
             for (const fs::path& p : {n, a}) {
                 fs::remove(p);
                 SqliteDb db(p, SqliteDb::Modo::Criar);
                 db.executar(
                     "create table produtos (codigo integer primary key, nome, preco, estoque, obs, extra);"
                     "insert into produtos values (1, 'a', 1, 1, 'o', 1), (2, 'b', 2, 2, 'o', 2)");
             }
             SqliteDb(n).executar("update produtos set nome = 'c' where codigo = 2");
         },
         "coluna-chave ausente ou apelido do rowid"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::TempDir tmp;
        escreverBanco(tmp / "old.db", f, linhas);
        std::vector<Linha> novas = linhas;
        novas[10][1] = texto("mudou");
        escreverBanco(tmp / "new.db", f, novas);
        try {
            c.preparar(tmp / "new.db", tmp / "old.db");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        SqliteDb db(tmp / "new.db", SqliteDb::Modo::Leitura);
        try {
            db.executar("attach database '" + (tmp / "old.db").string() + "' as ret_old");
            db.executar("begin; select count(*) from main.sqlite_schema; select count(*) from ret_old.sqlite_schema");
        } catch (const std::exception&) {
            EXPECT_TRUE(c.sqliteRecusa);
            continue;
        }
        EXPECT_FALSE(c.sqliteRecusa);
        std::string motivo;
        EXPECT_FALSE(candidatosComparacao(db, "produtos", "codigo", &motivo));
        EXPECT_EQ(motivo, c.motivo);
    }
}

// The filter reads the files the query reads, as the query reads them, and leaves their locks in place.
TEST(RegistrosIguaisTest, TheFilterReadsWhatTheQueryReads) {
    const Formato f;
    std::vector<Linha> linhas;
    std::mt19937 g(11);
    for (int i = 1; i <= 400; ++i) linhas.push_back(linhaAleatoria(g, i));
    std::vector<Linha> umaMudada = linhas;
    umaMudada[3][1] = texto("mudou");
    std::vector<Linha> vinteMudadas = linhas;
    for (int i = 100; i < 120; ++i) vinteMudadas[static_cast<size_t>(i)][1] = texto("outra");

    struct Caso {
        const char* nome;
        std::function<void(const test::TempDir&)> preparar;  // before the connection opens
        std::function<void(const test::TempDir&)> durante;   // inside its read transaction
        std::function<void(const test::TempDir&)> depois;    // after the filter, still inside
        size_t linhas;                                       // rows the whole comparison gives
        bool filtrado;
    };
    const auto escritorRecusado = [](const fs::path& arquivo) {
        // Another process cannot write a file while our read transaction holds its lock.
        const std::string cmd = "sqlite3 '" + arquivo.string() +
                                "' \"update produtos set nome = 'escrito' where rowid = 1\" >/dev/null 2>&1";
        EXPECT_NE(std::system(cmd.c_str()), 0) << arquivo << " was written during the comparison";
    };
    const std::vector<Caso> casos = {
        {"a file renamed over the database after it was opened",
         [&](const test::TempDir& t) { escreverBanco(t / "outro.db", f, vinteMudadas); },
         [&](const test::TempDir& t) { fs::rename(t / "outro.db", t / "new.db"); },
         {},
         1,
         true},
        {"the locks stay held for other processes",
         {},
         {},
         [&](const test::TempDir& t) {
             escritorRecusado(t / "new.db");
             escritorRecusado(t / "old.db");
         },
         1,
         true},
        {"a stale WAL beside a file whose header says rollback",
         [&](const test::TempDir& t) {
             escreverBanco(t / "new.db", f, linhas);
             fs::copy_file(t / "new.db", t / "w.db");
             SqliteDb w(t / "w.db");
             w.executar("pragma journal_mode = wal");
             w.executar("update produtos set nome = 'pelo wal' where rowid = 7");
             fs::copy_file(t / "w.db-wal", t / "new.db-wal");
         },
         {},
         {},
         1,
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::TempDir tmp;
        escreverBanco(tmp / "old.db", f, linhas);
        escreverBanco(tmp / "new.db", f, umaMudada);
        if (c.preparar) c.preparar(tmp);
        const auto passo = [&](const std::function<void(const test::TempDir&)>& p) {
            return [&p, &tmp] {
                if (p) p(tmp);
            };
        };
        const Resultado r = comparar(tmp / "new.db", tmp / "old.db", passo(c.durante), passo(c.depois));
        EXPECT_EQ(r.completa.size(), c.linhas);
        EXPECT_EQ(r.filtrado, c.filtrado) << r.motivo;
        if (r.filtrado) {
            EXPECT_EQ(r.restrita, r.completa);
        } else {
            EXPECT_FALSE(r.motivo.empty());
        }
    }
}

// The codes the walk reads of each file are SQLite's own casts of them, whether a row was read through
// the old row of its rowid (the same bytes) or on its own; a code an old row repeats keeps its rows
// candidates even when their bytes match.
TEST(RegistrosIguaisTest, TheCodesReadAreSqlitesCasts) {
    struct Caso {
        const char* nome;
        std::function<std::vector<Linha>(std::vector<Linha>)> antigas, novas;
    };
    const auto iguais = [](std::vector<Linha> v) { return v; };
    const std::vector<Caso> casos = {
        {"the same rows", iguais, iguais},
        {"the same records one rowid further on",
         [](std::vector<Linha> v) {
             v.insert(v.begin(), Linha{texto("9999"), texto("primeiro"), real(1.5), inteiro(1), {}, {}});
             return v;
         },
         iguais},
        {"an old row repeating a code later on",
         [](std::vector<Linha> v) {
             v.push_back(Linha{texto(" 7"), texto("outro"), real(2), inteiro(2), {}, {}});
             return v;
         },
         iguais},
        {"changed and removed rows", iguais,
         [](std::vector<Linha> v) {
             v[3][2] = real(99.5);
             v.erase(v.begin() + 10);
             v.push_back(Linha{inteiro(5000), texto("novo"), real(3), inteiro(3), {}, {}});
             return v;
         }},
    };
    test::TempDir tmp;
    std::vector<Linha> base;
    for (int i = 1; i <= 400; ++i) {
        // Every form whose cast is plain: an integer, digits, digits in blanks, signs, and NULL.
        const Valor codigo = i % 5 == 0   ? inteiro(i)
                             : i % 5 == 1 ? texto(std::to_string(i))
                             : i % 5 == 2 ? texto(" " + std::to_string(i) + " ")
                             : i % 5 == 3 ? texto((i % 2 ? "-" : "+") + std::to_string(i))
                             : i == 4     ? Valor{}
                                          : texto("0" + std::to_string(i));
        base.push_back({codigo, texto("nome " + std::to_string(i)), real(i / 4.0), inteiro(i % 7), {}, {}});
    }
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        escreverBanco(tmp / "old.db", Formato{512}, c.antigas(base));
        escreverBanco(tmp / "new.db", Formato{512}, c.novas(base));
        SqliteDb db(tmp / "new.db", SqliteDb::Modo::Leitura);
        db.executar("attach database '" + (tmp / "old.db").string() + "' as ret_old");
        db.executar("begin; select count(*) from main.sqlite_schema; select count(*) from ret_old.sqlite_schema");
        std::string motivo;
        const std::optional<CandidatosComparacao> r = candidatosComparacao(db, "produtos", "codigo", &motivo);
        ASSERT_TRUE(r) << motivo;
        for (const auto& [esquema, codigos] :
             {std::pair{"main", &r->codigosNovos}, std::pair{"ret_old", &r->codigosAntigos}}) {
            ASSERT_TRUE(*codigos) << esquema;
            std::vector<std::string> vistos;
            for (std::int64_t v : (*codigos)->valores) vistos.push_back("1:" + std::to_string(v) + "|");
            EXPECT_EQ(vistos, linhasDe(db, std::string("select distinct cast(codigo as int) from ") + esquema +
                                               ".produtos where codigo is not null order by 1"))
                << esquema;
            EXPECT_EQ((*codigos)->nulo, db.valorTexto(std::string("select count(*) from ") + esquema +
                                                      ".produtos where codigo is null") != "0")
                << esquema;
        }
        // The rows the whole comparison gives are among the candidates, and the restricted one gives them all.
        const std::vector<std::string> completa =
            linhasDe(db, consultaComparacao("produtos", "prd", kComparadas, false));
        ASSERT_TRUE(gravarCandidatosComparacao(db, "produtos", "codigo", kNovosCandidatos, kAntigosCandidatos, &motivo))
            << motivo;
        EXPECT_EQ(linhasDe(db, consultaComparacao("produtos", "prd", kComparadas, true)), completa);
        if (std::string(c.nome) == "an old row repeating a code later on") {
            EXPECT_EQ(r->novos, (std::vector<std::int64_t>{4, 7}));
            EXPECT_EQ(r->antigos, (std::vector<std::int64_t>{7, 401}));
        } else if (std::string(c.nome) != "changed and removed rows") {
            EXPECT_EQ(r->novos, std::vector<std::int64_t>{4});  // a NULL code joins no old row
        }
        db.executar("commit");
    }
}
