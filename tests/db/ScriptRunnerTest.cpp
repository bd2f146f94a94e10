/*
 * Checks how dividirScript cuts a SQL text into statements: where it cuts, the line it reports for
 * each and the texts it refuses. The first test compares only the statement texts, through the
 * sqls helper; the others call dividirScript directly.
 */
#include <gtest/gtest.h>

#include "base/Errors.h"
#include "db/ScriptRunner.h"

namespace zarn {
namespace {

std::vector<std::string> sqls(std::string_view t) {
    std::vector<std::string> r;
    for (auto& c : dividirScript(t)) r.push_back(c.sql);
    return r;
}

// A delimiter inside quotes, backquotes or a comment does not cut, and empty statements are
// dropped. A comment stays with the statement after it; one with nothing after it is not returned.
TEST(ScriptRunner, SplitsAtTheCurrentDelimiter) {
    struct Caso {
        const char* texto;
        std::vector<std::string> esperado;
    } casos[] = {
        {"create table a (x int); insert into a values (1);", {"create table a (x int)", "insert into a values (1)"}},
        {"select 'a;b'; select \"c;d\"; select `e;f`", {"select 'a;b'", "select \"c;d\"", "select `e;f`"}},
        {"select 'it''s;'; select 'x\\';y'", {"select 'it''s;'", "select 'x\\';y'"}},
        {"-- a comment; with a semicolon\nselect 1; /* block; */ select 2;\n# hash; comment\n",
         {"-- a comment; with a semicolon\nselect 1", "/* block; */ select 2"}},
        {"  ;;  ; select 1", {"select 1"}},
        {"DELIMITER $$\nCREATE PROCEDURE p() BEGIN select 1; select 2; END$$\nDELIMITER ;\nselect 3;",
         {"CREATE PROCEDURE p() BEGIN select 1; select 2; END", "select 3"}},
        {"delimiter //\ncreate trigger t before insert on a for each row begin set new.x = 1; end//\ndelimiter ;\n",
         {"create trigger t before insert on a for each row begin set new.x = 1; end"}},
        {"select 1 -- trailing\n", {"select 1 -- trailing"}},
    };
    for (const auto& c : casos) EXPECT_EQ(sqls(c.texto), c.esperado) << c.texto;
}

TEST(ScriptRunner, ReportsWhereEachStatementBegins) {
    auto r = dividirScript("select 1;\n\nselect 2;");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].linha, 1);
    // The blank line counts: two newlines come before the second select.
    EXPECT_EQ(r[1].linha, 3);
}

// The third text holds a complete select 1 before its open comment, yet nothing is returned for
// it.
TEST(ScriptRunner, RefusesATextThatDoesNotSplit) {
    for (const char* t :
         {"select 'open", "select `open", "select 1; /* open", "DELIMITER\nselect 1", "select 1;\n\\q\n"})
        EXPECT_THROW(dividirScript(t), ErroScript) << t;
}

}  // namespace
}  // namespace zarn
