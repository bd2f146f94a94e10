// The deletion check's count of product codes that the mobile database and the old copy do not share:
// the same number as the statement it stands for, NULL codes, texts, reals and duplicates included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/SqliteDb.h"
#include "sync/SistemaSiteProdutos.h"

using namespace zarn;

namespace {

// The statement the count stands for, as the deletion check once ran it.
std::int64_t pelaConsulta(SqliteDb& db, std::int64_t last) {
    const std::string l = std::to_string(last);
    SqliteStmt q =
        db.preparar(" select cast(p1.codigo as int) from produtos as p1 where cast(p1.codigo as int) <= " + l +
                    " and cast(p1.codigo as int) not in (select cast(p2.codigo as int) from ret_old.produtos as p2 ) "
                    " union "
                    " select cast(p2.codigo as int) from ret_old.produtos as p2 where cast(p2.codigo as int) not in "
                    "(select cast(p1.codigo as int) from produtos as p1 where cast(p1.codigo as int) <= " +
                    l + ")");
    std::int64_t n = 0;
    while (q.passo()) ++n;
    return n;
}

struct Caso {
    const char* nome;
    std::vector<const char*> novos;    // SQL literals of the mobile database's codes
    std::vector<const char*> antigos;  // and of the old copy's
    std::int64_t last;
};

void inserir(SqliteDb& db, const std::string& tabela, const std::vector<const char*>& codigos) {
    for (const char* c : codigos) db.executar("insert into " + tabela + " (codigo) values (" + c + ")");
}

}  // namespace

TEST(DiferencasDeCodigos, CountAsTheStatementDoes) {
    const std::vector<Caso> casos = {
        {"the same codes", {"'1'", "'2'", "'3'"}, {"'1'", "'2'", "'3'"}, 3},
        {"one removed", {"'1'", "'3'"}, {"'1'", "'2'", "'3'"}, 3},
        {"one added below", {"'1'", "'2'", "'3'"}, {"'1'", "'3'"}, 3},
        {"added above last only", {"'1'", "'2'", "'9'"}, {"'1'", "'2'"}, 2},
        {"old codes above last", {"'1'"}, {"'1'", "'5'", "'6'"}, 2},
        {"duplicates on both sides", {"'1'", "'1'", "'2'"}, {"'2'", "'2'", "'3'", "'3'"}, 3},
        {"texts cast by their leading digits", {"'12abc'", "' 7'", "''"}, {"'12'", "'7x'", "'0'"}, 20},
        {"reals and integers", {"3.7", "4", "'5.9'"}, {"3", "'4'", "5"}, 9},
        {"negative codes", {"'-2'", "'1'"}, {"-2", "'-3'"}, 1},
        {"a NULL old code hides the removed-side rows", {"'1'", "'2'"}, {"'1'", "NULL", "'8'"}, 9},
        {"a NULL old code with no new code", {}, {"NULL", "'4'"}, 9},
        {"no new code at or below last", {"'10'"}, {"'1'", "'2'"}, 5},
        {"a NULL new code", {"NULL", "'1'"}, {"'1'"}, 5},
        {"both empty", {}, {}, 5},
        {"only old NULLs", {"'1'"}, {"NULL", "NULL"}, 5},
    };
    // As the mobile database declares the column, as text, and with no type (values then stay as they came).
    for (const std::string tipo : {"integer", "varchar(11)", ""}) {
        for (const Caso& c : casos) {
            SqliteDb db(":memory:", SqliteDb::Modo::Criar);
            db.executar("attach database ':memory:' as ret_old; create table main.produtos (codigo " + tipo +
                        "); create table ret_old.produtos (codigo " + tipo + ")");
            inserir(db, "main.produtos", c.novos);
            inserir(db, "ret_old.produtos", c.antigos);
            EXPECT_EQ(diferencasDeCodigos(db, c.last), pelaConsulta(db, c.last)) << c.nome << " [" << tipo << "]";
        }
    }
}
