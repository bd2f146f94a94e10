/*
 * Runs ExecucaoEmArray against a real MariaDB server and checks both what it reports and what the
 * table holds afterwards. Rows go in one parameter at a time, in statement order, each closed by
 * fimLinha(), and concluir() ends the run before counters and table are read. The same rows are
 * sent through several ModoArray values, which may differ in the number of executions but not in
 * the outcome. Refusals are covered with a handler set and without one, and sqlMultiLinha's text
 * rewriting is tested without a server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MariaDbServer.h"
#include "TempDir.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/ArrayExec.h"
#include "sync/ConexaoSync.h"

namespace zarn {
namespace {

// The server is shared between tests, so isolation comes from the table: SetUp gives each test a
// new one, and triggers created on it cannot reach another test.
class ExecucaoEmArrayTest : public ::testing::Test {
protected:
    static test::MariaDbServer& db() {
        auto& s = test::MariaDbServer::compartilhado();
        if (!s.rodando()) s.start();
        return s;
    }
    void SetUp() override {
        gPastaPrograma = tmp.path();
        definirPastaLog(tmp.path());
        db().escreverIni(tmp / "monitor.ini");
        // Static, so the number keeps rising although gtest builds a new fixture object for each
        // test; a member would restart and "create table" would hit an existing name.
        static int n = 0;
        t = "zarn.arr" + std::to_string(++n);
        db().executar("create table " + t +
                      " (id int auto_increment primary key, a varchar(2000), b double, c bigint)");
    }
    // The condition is pasted into the SQL as it stands; the default "1" is true for every row, so
    // it counts the whole table.
    long long contar(const std::string& where = "1") {
        return std::stoll(*db().consultar("select count(*) from " + t + " where " + where)[0][0]);
    }
    void inserir(ConexaoSync& con, ModoArray modo, int linhas, size_t tamanho, int lote) {
        ExecucaoEmArray e(con.handle(), "insert into " + t + " (a, b, c) values (?, ?, ?)",
                          {TipoParametro::Texto, TipoParametro::Real, TipoParametro::Inteiro}, modo, lote);
        for (int i = 0; i < linhas; ++i) {
            // The double quote, single quote and backslash at the end would break or alter the
            // text if a mode put values into the SQL without escaping.
            e.texto(std::string(tamanho, static_cast<char>('a' + i % 26)) + "\"'\\");
            // A quarter is exact in binary, so a test can compare the double column with =.
            e.real(i + 0.25);
            // The LL factor keeps the product out of int, which would overflow from i = 3
            // (3000000021); it also makes the values need the bigint column.
            e.inteiro(i * 1000000007LL);
            e.fimLinha();
        }
        e.concluir();
        execucoes = e.execucoes();
        EXPECT_EQ(e.linhas(), static_cast<std::uint64_t>(linhas));
    }
    test::TempDir tmp;
    std::string t;
    std::uint64_t execucoes = 0;
};

TEST_F(ExecucaoEmArrayTest, BulkAndRowByRowWriteTheSameRows) {
    ConexaoSync con;
    EXPECT_TRUE(servidorAceitaBulk(con.handle()));  // MariaDB 10.11
    struct Caso {
        ModoArray modo;
        int lote;
        // Expected statements for 50 rows: lots of 7 give seven full ones and one of a single row,
        // 8 in all; PorLinha ignores the lot and gives 50; a lot of 1000 holds everything in 1.
        std::uint64_t execucoes;
    } casos[] = {{ModoArray::Bulk, 7, 8},
                 {ModoArray::PorLinha, 7, 50},
                 {ModoArray::Automatico, 1000, 1},
                 {ModoArray::MultiLinha, 7, 8}};
    for (const Caso& c : casos) {
        db().executar("delete from " + t);
        inserir(con, c.modo, 50, 3, c.lote);
        EXPECT_EQ(execucoes, c.execucoes);
        EXPECT_EQ(contar(), 50);
        // Row 13 traced back: 'a' + 13 is 'n', three times, then the quotes and backslash as SQL
        // escapes them; 13 + 0.25; 13 * 1000000007.
        EXPECT_EQ(contar("a = 'nnn\"''\\\\' and b = 13.25 and c = 13000000091"), 1);
    }
}

TEST_F(ExecucaoEmArrayTest, BatchesStayUnderTheServersPacketLimit) {
    // A global value reaches only sessions opened later, so this must come before the ConexaoSync
    // below.
    db().executar("set global max_allowed_packet = 65536");
    {
        ConexaoSync con;  // takes the new limit
        for (const ModoArray modo : {ModoArray::Bulk, ModoArray::MultiLinha}) {
            db().executar("delete from " + t);
            inserir(con, modo, 400, 1000, 1000);
            // The lot of 1000 exceeds the 400 rows, so by row count alone one execution would do;
            // 400000 / 65536 is about 6.1, hence at least 7.
            EXPECT_GT(execucoes, 6u);  // 400 kB of text in 64 kB packets
            EXPECT_EQ(contar(), 400);
        }
    }
    // The server outlives this test, so the limit would otherwise stay small for later
    // connections.
    db().executar("set global max_allowed_packet = 16777216");
}

TEST(SqlMultiLinha, InsertsRepeatTheirValuesAndUpdatesJoinADerivedTable) {
    // The repeated group has to end at its matching parenthesis, not at the one closing md5(?).
    EXPECT_EQ(sqlMultiLinha("insert into t (a, b) values (?, md5(?))", 3),
              "insert into t (a, b) values (?, md5(?)),(?, md5(?)),(?, md5(?))");
    // Only the first select names the columns, since a union takes its names from there. The
    // markers keep their original order, so each row's values bind unchanged, and the quoted '?'
    // is not a parameter.
    EXPECT_EQ(sqlMultiLinha("update `t` set a = ?, b = coalesce(?, b) where c = ? and d = '?'", 2),
              "update `t` join (select ? as p1, ? as p2, ? as p3 union all select ?, ?, ?) as v_ on  c = v_.p3 and "
              "d = '?' set a = v_.p1, b = coalesce(v_.p2, b) ");
    // An empty result means the statement cannot be merged. With "limit 1", for example, the limit
    // would apply to the whole batch instead of to each row, and the last update has no parameter
    // to vary by row.
    for (const char* sem : {"insert into t (a) select ?", "insert into t (a) values (?) on duplicate key update a = ?",
                            "update t, u set a = ? where c = ?", "update t set a = ? where c = ? limit 1",
                            "delete from t where a = ?", "update t set a = 1 where c = 2"})
        EXPECT_EQ(sqlMultiLinha(sem, 2), "") << sem;
}

TEST_F(ExecucaoEmArrayTest, MultiRowUpdateOfARepeatedKeyEndsWithTheLastRow) {
    ConexaoSync con;
    // Prepared first (the way of a MySQL server), and prepared and executed in one exchange (MariaDB's).
    for (ModoArray modo : {ModoArray::MultiLinha, ModoArray::Automatico}) {
        SCOPED_TRACE(static_cast<int>(modo));
        db().executar("delete from " + t);
        db().executar("insert into " + t + " (a, b, c) values ('x', 1, 1), ('y', 2, 2)");
        ExecucaoEmArray e(con.handle(), "update " + t + " set a = ?, b = ? where c = ?",
                          {TipoParametro::Texto, TipoParametro::Real, TipoParametro::Inteiro}, modo);
        EXPECT_TRUE(e.multiLinha());
        // Key 1 comes twice. A joined update changes a matched row once, so both values in one
        // statement would not apply in order; the first statement takes keys 1 and 2, the second
        // takes "ultimo".
        for (auto [a, c] : {std::pair{"primeiro", 1}, std::pair{"outro", 2}, std::pair{"ultimo", 1}}) {
            e.texto(a);
            e.nulo();
            e.inteiro(c);
            e.fimLinha();
        }
        e.concluir();
        EXPECT_EQ(e.execucoes(), 2u);  // the repeated key waits for a second statement
        EXPECT_EQ(e.afetadas(), 3u);
        EXPECT_EQ(contar("a = 'ultimo' and b is null and c = 1"), 1);
        EXPECT_EQ(contar("a = 'outro' and b is null and c = 2"), 1);
    }
}

TEST_F(ExecucaoEmArrayTest, RefusedUpdateBatchIsSentAgainRowByRowAndOnlyTheRefusedRowsStayAsTheyWere) {
    // The trigger fires on updates only, so the seed rows with c = 3 and 11 can still be inserted.
    db().executar("create trigger " + t + "_recusa before update on " + t +
                  " for each row begin if new.c in (3, 11) then signal sqlstate '45000' set message_text ="
                  " 'recusada'; end if; end");
    ConexaoSync con;
    for (ModoArray modo : {ModoArray::MultiLinha, ModoArray::Automatico}) {
        SCOPED_TRACE(static_cast<int>(modo));
        db().executar("delete from " + t);
        for (int i = 0; i < 14; ++i)
            db().executar("insert into " + t + " (a, c) values ('velha', " + std::to_string(i) + ")");
        // Lots of 5 split the 14 rows into 0-4, 5-9 and 10-13: the first and last hold a refused
        // row, the middle one none.
        ExecucaoEmArray e(con.handle(), "update " + t + " set a = ? where c = ?",
                          {TipoParametro::Texto, TipoParametro::Inteiro}, modo, 5);
        std::vector<std::uint64_t> recusadas;
        // The handler receives the row's zero-based position in the whole input, not in its batch:
        // 11 is the second row of the third batch. With a handler set, concluir() returns normally
        // despite refusals.
        e.aoRecusar([&](std::uint64_t linha, const ErroMySQL& erro) {
            recusadas.push_back(linha);
            EXPECT_EQ(std::string(erro.what()), "recusada");
        });
        for (int i = 0; i < 14; ++i) {
            e.texto("nova");
            e.inteiro(i);
            e.fimLinha();
        }
        e.concluir();
        EXPECT_EQ(recusadas, (std::vector<std::uint64_t>{3, 11}));
        EXPECT_EQ(contar("a = 'nova'"), 12);
        EXPECT_EQ(contar("a = 'velha' and c in (3, 11)"), 2);
    }
}

TEST_F(ExecucaoEmArrayTest, RefusedBatchRaisesWithTheServersMessage) {
    ConexaoSync con;
    // No aoRecusar handler here, so the refusal comes out of concluir() as an exception.
    ExecucaoEmArray e(con.handle(), "insert into " + t + " (c) values (?)", {TipoParametro::Texto});
    e.texto("not a number");
    e.fimLinha();
    try {
        e.concluir();
        FAIL() << "no error";
    } catch (const ErroMySQL& erro) {
        EXPECT_NE(std::string(erro.what()).find("not a number"), std::string::npos) << erro.what();
    }
    EXPECT_THROW(e.real(1.0), ErroBanco);  // the statement has one text parameter
}

TEST_F(ExecucaoEmArrayTest, RefusedBatchIsSentAgainRowByRowAndOnlyTheRefusedRowsAreMissing) {
    // A trigger refuses two of the rows; the rows around them, in the same batch and in the next, stay.
    db().executar("create trigger " + t + "_recusa before insert on " + t +
                  " for each row begin if new.c in (3, 11) then signal sqlstate '45000' set message_text ="
                  " 'recusada'; end if; end");
    ConexaoSync con;
    struct Caso {
        ModoArray modo;
        int lote;
    } casos[] = {{ModoArray::Bulk, 5}, {ModoArray::PorLinha, 5}, {ModoArray::Bulk, 1000}, {ModoArray::MultiLinha, 5}};
    // The lot of 1000 puts both refused rows in one batch, while lots of 5 place them in separate
    // ones; the outcome must be the same.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.lote);
        db().executar("delete from " + t);
        ExecucaoEmArray e(con.handle(), "insert into " + t + " (a, c) values (?, ?)",
                          {TipoParametro::Texto, TipoParametro::Inteiro}, c.modo, c.lote);
        std::vector<std::uint64_t> recusadas;
        e.aoRecusar([&](std::uint64_t linha, const ErroMySQL& erro) {
            recusadas.push_back(linha);
            EXPECT_EQ(std::string(erro.what()), "recusada");
        });
        for (int i = 0; i < 14; ++i) {
            e.texto("linha " + std::to_string(i));
            e.inteiro(i);
            e.fimLinha();
        }
        e.concluir();
        EXPECT_EQ(recusadas, (std::vector<std::uint64_t>{3, 11}));
        EXPECT_EQ(e.recusadas(), 2u);
        // linhas() leaves refused rows out: 14 sent less 2 refused.
        EXPECT_EQ(e.linhas(), 12u);
        EXPECT_EQ(contar(), 12);
        EXPECT_EQ(contar("c in (3, 11)"), 0);
    }
}

}  // namespace
}  // namespace zarn
