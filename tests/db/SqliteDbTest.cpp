// ZARN_TEST_THREADS: a shared connection used by several threads at once, a one-thread connection refused on
// another thread.
#include "db/SqliteDb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Errors.h"

namespace zarn {
namespace {

using Threads = SqliteDb::Threads;

// The default keeps the connection's mutex: threads may insert through it at the same time.
TEST(SqliteDbThreads, ASharedConnectionServesSeveralThreadsAtOnce) {
    SqliteDb db(":memory:", SqliteDb::Modo::Criar);
    EXPECT_EQ(db.threads(), Threads::Compartilhada);
    db.executar("create table t (fio integer, n integer)");
    constexpr int kFios = 4, kLinhas = 300;
    std::atomic<int> erros{0};
    std::vector<std::thread> fios;
    for (int f = 0; f < kFios; ++f)
        fios.emplace_back([&db, &erros, f] {
            try {
                SqliteStmt st = db.preparar("insert into t values (?, ?)");
                for (int n = 0; n < kLinhas; ++n) st.bind(1, f).bind(2, n).executar();
            } catch (const std::exception&) {
                ++erros;
            }
        });
    for (auto& t : fios) t.join();
    EXPECT_EQ(erros.load(), 0);
    EXPECT_EQ(db.valorTexto("select count(distinct fio * 1000 + n) from t"), std::to_string(kFios * kLinhas));
}

// A connection opened for one thread is refused, with the reason, on any other: it has no mutex to keep two
// threads apart. Closed and opened again by default, it serves every thread.
TEST(SqliteDbThreads, AOneThreadConnectionIsRefusedOnAnyOtherThread) {
    SqliteDb db(":memory:", SqliteDb::Modo::Criar, Threads::UmaThread);
    EXPECT_EQ(db.threads(), Threads::UmaThread);
    db.executar("create table t (n integer)");
    SqliteStmt st = db.preparar("insert into t values (1)");
    st.executar();
    const struct {
        const char* nome;
        std::function<void()> uso;
    } usos[] = {
        {"executar", [&] { db.executar("insert into t values (2)"); }},
        {"preparar", [&] { db.preparar("select n from t"); }},
        {"valorTexto", [&] { db.valorTexto("select count(*) from t"); }},
        {"a statement's step", [&] { st.executar(); }},
    };
    std::thread([&] {
        for (const auto& u : usos) {
            try {
                u.uso();
                ADD_FAILURE() << u.nome << " ran on another thread";
            } catch (const ErroBanco& e) {
                EXPECT_STREQ(e.what(), "connection opened for one thread used from another") << u.nome;
            }
        }
    }).join();
    EXPECT_EQ(db.valorTexto("select group_concat(n) from t"), "1");

    SqliteDb movida = std::move(db);
    EXPECT_EQ(movida.threads(), Threads::UmaThread);
    std::thread([&] { EXPECT_THROW(movida.executar("select 1"), ErroBanco); }).join();

    movida.abrir(":memory:", SqliteDb::Modo::Criar);
    EXPECT_EQ(movida.threads(), Threads::Compartilhada);
    std::thread([&] { EXPECT_NO_THROW(movida.executar("create table u (n integer)")); }).join();
}

// A text bound without a copy is read where it is by the step that follows; rebinding before each step lets
// its buffer change or go away after that step (under AddressSanitizer a later read of it stops the test).
TEST(SqliteStmtBind, ATextBoundWithoutACopyIsReadByTheStepThatFollows) {
    SqliteDb db(":memory:", SqliteDb::Modo::Criar, Threads::UmaThread);
    db.executar("create table t (n integer, s text)");
    SqliteStmt st = db.preparar("insert into t values (?, ?)");
    std::string emLugar;
    int n = 0;
    for (const char* s : {"primeiro", "", "um texto longo demais para caber no próprio objeto da string", "fim"}) {
        emLugar = s;  // the same buffer, rewritten for every row
        st.bind(1, ++n).bindSemCopia(2, emLugar);
        st.executar();
    }
    for (int i = 0; i < 3; ++i) {
        auto proprio = std::make_unique<std::string>("linha própria número " + std::to_string(i));
        st.bind(1, ++n).bindSemCopia(2, *proprio);
        st.executar();
    }  // each row's text is freed after its step
    st.bind(1, ++n).bind(2, "copiado");
    st.executar();
    EXPECT_EQ(db.valorTexto("select group_concat(typeof(s) || ':' || s, '|') from (select s from t order by n)"),
              "text:primeiro|text:|text:um texto longo demais para caber no próprio objeto da string|text:fim|"
              "text:linha própria número 0|text:linha própria número 1|text:linha própria número 2|text:copiado");
}

// Each value of a result names its storage class, whatever the column was declared as: a column without
// affinity keeps what was stored, and a NULL is Nulo in any column.
TEST(SqliteStmtTipo, EachValueNamesItsStorageClass) {
    using Classe = SqliteStmt::Classe;
    SqliteDb db(":memory:", SqliteDb::Modo::Criar, Threads::UmaThread);
    db.executar("create table t (n integer, v)");
    const struct {
        const char* valor;
        Classe classe;
    } casos[] = {
        {"42", Classe::Inteiro},   {"2.5", Classe::Real},  {"'texto'", Classe::Texto},
        {"x'00ff'", Classe::Blob}, {"null", Classe::Nulo},
    };
    int n = 0;
    for (const auto& c : casos) db.executar("insert into t values (" + std::to_string(++n) + ", " + c.valor + ")");
    SqliteStmt st = db.preparar("select v, null from t order by n");
    for (const auto& c : casos) {
        ASSERT_TRUE(st.passo()) << c.valor;
        EXPECT_EQ(st.tipo(0), c.classe) << c.valor;
        EXPECT_EQ(st.tipo(1), Classe::Nulo) << c.valor;
    }
    EXPECT_FALSE(st.passo());
}

}  // namespace
}  // namespace zarn
