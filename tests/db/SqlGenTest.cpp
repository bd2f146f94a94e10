// ZARN_TEST_LOCALE: numbers of the statements' values.
#include <gtest/gtest.h>

#include "db/DataSet.h"
#include "db/SqlGen.h"

namespace zarn {
namespace {

// Builds a data set with one saved row, its columns in the order of the pairs, which is therefore
// the column order of the SQL expected below. Every column is declared Texto, so a number or date
// in a result can only come from the value's text.
DataSet linha(const std::vector<std::pair<std::string, std::string>>& valores) {
    DataSet ds;
    std::vector<DefCampo> cs;
    for (auto& [n, v] : valores) cs.push_back({n, TipoCampo::Texto, 40});
    ds.definirCampos(cs);
    ds.abrir();
    ds.adicionar();
    for (auto& [n, v] : valores) ds.definirTexto(n, v);
    ds.gravar();
    return ds;
}

// The insercao flag changes the result for a short date: 1/2/3 is completed to 01/02/2003 for an
// insert and kept as typed otherwise. 99/99/99 has the shape of a date but is not one, and becomes
// Nulo, not text.
TEST(SqlGen, ClassifiesValues) {
    using T = ValorSql::Tipo;
    struct Caso {
        const char* v;
        bool insercao;
        T tipo;
        const char* texto;
    } casos[] = {
        {"", true, T::Nulo, ""},
        {"   ", false, T::Nulo, ""},
        {"31/12/2023", true, T::Data, "31/12/2023"},
        {"31/12/2023 10:15:00", true, T::DataHora, "31/12/2023 10:15:00"},
        {"1/2/3", true, T::Data, "01/02/2003"},
        {"1/2/3", false, T::Data, "1/2/3"},
        {"99/99/99", true, T::Nulo, ""},
        {"R$ 1.234,56", true, T::Numero, "1234.56"},
        {"12,5", true, T::Numero, "12.5"},
        {"O'Brien", true, T::Texto, "O\"Brien"},
        {"  abc ", true, T::Texto, "abc"},
    };
    for (const auto& c : casos) {
        ValorSql v = classificarValor(c.v, c.insercao);
        EXPECT_EQ(v.tipo, c.tipo) << c.v;
        EXPECT_EQ(v.texto, c.texto) << c.v;
    }
    // The parameter form turns the day-first date into year-month-day, and a Nulo value into
    // nullopt, not an empty string.
    EXPECT_EQ(classificarValor("31/12/2023", true).paraParametro(), "2023-12-31");
    EXPECT_EQ(classificarValor("", true).paraParametro(), std::nullopt);
}

TEST(SqlGen, InsertLeavesOutKeysBlankIdsAndScratchColumns) {
    auto ds = linha({{"Id_Chave", "9"},
                     {"xxTemp", "1"},
                     {"MAPCAMPO", "m"},
                     {"CLIENTE_ID", " "},
                     {"ID_CLIENTE", ""},
                     {"nome", "O'Brien"},
                     {"preco", ""},
                     {"valor", "R$ 1.234,56"}});
    // Eight columns go in and four come out. A blank CLIENTE_ID is left out, while the empty
    // ID_CLIENTE and preco stay and are bound as nulls.
    ComandoSql c = CopyAsInsert(ds, "clientes");
    EXPECT_EQ(c.sql, "INSERT INTO clientes (ID_CLIENTE,nome,preco,valor) values (?,?,?,?)");
    auto p = c.parametros();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], std::nullopt);
    EXPECT_EQ(p[1], "O\"Brien");
    EXPECT_EQ(p[2], std::nullopt);
    EXPECT_EQ(p[3], "1234.56");

    // With a value, CLIENTE_ID is kept: above it was the blank that removed it, not the name.
    auto comId = linha({{"CLIENTE_ID", "7"}});
    EXPECT_EQ(CopyAsInsert(comId, "t").sql, "INSERT INTO t (CLIENTE_ID) values (?)");
    EXPECT_TRUE(CopyAsInsert(linha({{"xxA", "1"}}), "t").vazio());
}

TEST(SqlGen, UpdatesAndMerges) {
    auto ds = linha({{"id", "5"}, {"nome", "Ana"}, {"xxTemp", "q"}, {"data", "31/12/2023"}});
    ComandoSql u = CopyAsUpdate(ds, "t", "id");
    EXPECT_EQ(u.sql, "UPDATE t SET id=?,nome=?,data=? WHERE id=?");
    // The key is both set and searched for, so its 5 is bound twice; the last parameter is the one
    // of the WHERE.
    EXPECT_EQ(u.parametros().back(), "5");

    // A blank key, or a data set never opened, gives an empty command, so there is no UPDATE
    // without a key to limit it.
    EXPECT_TRUE(CopyAsUpdate(linha({{"id", " "}, {"nome", "x"}}), "t", "id").vazio());
    DataSet vazio;
    EXPECT_TRUE(CopyAsUpdate(vazio, "t", "id").vazio());

    auto orig = linha({{"id", "5"}, {"nome", "Ana "}, {"xxTemp", "z"}, {"data", "01/01/2023"}});
    // Only data differs: "Ana " and "Ana" count as equal, and xxTemp is skipped although q became
    // z. The unchanged id leaves the SET but still selects the row.
    ComandoSql m = CopyAsUpdateMerge(ds, orig, "t", "id");
    EXPECT_EQ(m.sql, "UPDATE t SET data=? WHERE id=?");
    EXPECT_TRUE(CopyAsUpdateMerge(ds, ds, "t", "id").vazio());
    // Columns that the original row lacks, here nome and data, do not count as changed.
    EXPECT_TRUE(CopyAsUpdateMerge(ds, linha({{"id", "5"}}), "t", "id").vazio());

    // The key's value picks the form: blank inserts, filled updates. The insert still lists the
    // blank id.
    EXPECT_EQ(CopyAsUpOrIns(linha({{"id", ""}, {"nome", "a"}}), "t", "id").sql,
              "INSERT INTO t (id,nome) values (?,?) RETURNING id");
    EXPECT_EQ(CopyAsUpOrIns(linha({{"id", "3"}, {"nome", "a"}}), "t", "id").sql,
              "UPDATE t SET id=?,nome=? WHERE id=? RETURNING id");
}

TEST(SqlGen, Helpers) {
    EXPECT_EQ(Buscar_Trocar("a.b.c", ".", ""), "abc");
    EXPECT_EQ(Buscar_Trocar("abc", "", "x"), "abc");
    EXPECT_EQ(Buscar_Trocar("aa", "a", "aa"), "aaaa");  // ends even when Trocar holds Buscar
    EXPECT_EQ(ContaCaracter("1/2/3", "/"), 2);
    EXPECT_EQ(ContaCaracter("1/2/3", "//"), 0);
    EXPECT_EQ(LimpaAspas(" it's "), "it\"s");
    EXPECT_EQ(LimpaPonto(""), "0,00");
    // LimpaPonto keeps the decimal comma, while StrToVrSQL below turns it into a point.
    EXPECT_EQ(LimpaPonto(" R$ 1.234,56 "), "1234,56");
    EXPECT_EQ(StrToVrSQL(""), "0.00");
    EXPECT_EQ(StrToVrSQL("1.234,56"), "1234.56");
    // The literal is split because the c that follows is a hex digit and would be read as part of
    // the \xB4 escape.
    EXPECT_EQ(LimpaSql("a`b\xC2\xB4"
                       "c 'Null, '', '') ,'' ,'',"),
              "a\"b\"c Null, Null, Null) ,Null ,Null,");
    struct {
        const char* t;
        bool inteiro, real, data, dataHora;
    } casos[] = {
        {"12", true, true, false, false},
        {"-9999999", false, true, false, false},
        {"-99999", true, false, false, false},
        {"1.234,5", false, true, false, false},
        {"abc", false, false, false, false},
        {"31/12/2023", false, false, true, true},
        {"01/01/1800", false, false, false, false},
        {"31/12/2023 10:15:00", false, false, false, true},
        {"01/01/1800 00:00:00", false, false, false, false},
        {"31/02/2023", false, false, false, false},
        {"", false, false, false, false},
    };
    // The kinds overlap: 12 is both integer and real, and a plain date also passes as a date with
    // time, but not the reverse. 01/01/1800 is refused although it exists in the calendar.
    for (const auto& c : casos) {
        EXPECT_EQ(IsInteger(c.t), c.inteiro) << c.t;
        EXPECT_EQ(IsFloat(c.t), c.real) << c.t;
        EXPECT_EQ(IsData(c.t), c.data) << c.t;
        EXPECT_EQ(IsDataTime(c.t), c.dataHora) << c.t;
    }
}

}  // namespace
}  // namespace zarn
