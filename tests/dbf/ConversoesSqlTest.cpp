// ZARN_TEST_LOCALE: the decimal rule's texts.
#include "dbf/ConversoesSql.h"

#include <gtest/gtest.h>

#include <charconv>

#include "base/Errors.h"

namespace zarn {
namespace {

// The same number is tested in both its forms, the SQL text from sqlDecimal and the value from
// valorDecimal. Parsing the expected text with valorDoLiteral ties the two, so they can't drift
// apart.
TEST(ConversoesSql, DecimalRule) {
    struct Caso {
        std::optional<double> v;
        const char* sql;
    };
    // The text carries at most 15 significant digits: 1234567890123456 has 16, so its last digit
    // rounds away and it turns to exponent form, while 999999999999999.9 rounds up to 1E15. Small
    // numbers change form between 0.00001 and 1E-6. Null and negative zero both give a plain 0.
    const Caso casos[] = {
        {std::nullopt, "0"},
        {0.0, "0"},
        {-0.0, "0"},
        {1234.5, "1234.5"},
        {2.50, "2.5"},
        {3.00, "3"},
        {0.000001, "1E-6"},
        {0.00001, "0.00001"},
        {-0.0000015, "-1.5E-6"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e20, "1E20"},
        {-7.125, "-7.125"},
        {999999999999999.9, "1E15"},
        {0.1 + 0.2, "0.3"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(sqlDecimal(c.v), c.sql) << (c.v ? *c.v : -1);
        EXPECT_EQ(valorDecimal(c.v), valorDoLiteral(c.sql));
    }
    EXPECT_EQ(numeroSql("1234,5"), "1234.5");
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; other fractions go to the
// nearest integer, and null counts as 0.
TEST(ConversoesSql, IntegerRuleRoundsHalvesToEven) {
    struct Caso {
        std::optional<double> v;
        long long r;
    };
    const Caso casos[] = {{std::nullopt, 0}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2},
                          {2.6, 3},          {0.5, 0}, {1.5, 2}, {-7, -7},   {12345678, 12345678}};
    for (const auto& c : casos) EXPECT_EQ(regraInteiro(c.v), c.r) << (c.v ? *c.v : -1);
    EXPECT_EQ(sqlInteiro(-3.0), "-3");
    // 1e30 is far beyond long long, whose limit is about 9.2e18, so the rule must throw before
    // converting.
    EXPECT_THROW(regraInteiro(1e30), ErroConversao);
}

TEST(ConversoesSql, TextDateAndFileNameRules) {
    EXPECT_EQ(sqlTexto("O'Brien"), "'O''Brien'");
    EXPECT_EQ(sqlTexto(""), "''");
    // Each of the two quotes is doubled, giving four, and the delimiters make six.
    EXPECT_EQ(sqlTexto("''"), "''''''");
    // A null date still yields a quoted date, not SQL NULL.
    EXPECT_EQ(sqlDataCurta(std::nullopt), "'30/12/99'");
    EXPECT_EQ(sqlDataCurta(DbfData{2024, 3, 5}), "'05/03/24'");
    EXPECT_EQ(sqlDataCurta(DbfData{2000, 12, 31}), "'31/12/00'");
    EXPECT_EQ(sqlNomeArquivo("C:\\fotos\\p1.jpg"), "'p1.jpg'");
    EXPECT_EQ(sqlNomeArquivo("C:p2.jpg"), "'p2.jpg'");
    EXPECT_EQ(sqlNomeArquivo("p3.jpg"), "'p3.jpg'");
    EXPECT_EQ(sqlNomeArquivo("fotos\\"), "''");
    // The folder is cut off before quoting, so its quote disappears and just the one in the name
    // is doubled.
    EXPECT_EQ(sqlNomeArquivo("D'Ávila\\x'y.png"), "'x''y.png'");
    EXPECT_EQ(valorDoLiteral("'O''Brien'"), ValorSql::deTexto("O'Brien"));
    EXPECT_EQ(valorDoLiteral("12"), ValorSql::deInteiro(12));
    EXPECT_EQ(valorDoLiteral("1E-6"), ValorSql::deReal(1e-6));
}

// The short road from a DBF number's text gives the value that the decimal rule's SQL text stands for.
TEST(ConversoesSql, DecimalFromDbfTextMatchesTheRule) {
    const char* textos[] = {"",
                            "0",
                            "0.00",
                            "-0.00",
                            "3.00",
                            "2.50",
                            "1234.5",
                            "0.000001",
                            "-0.0000015",
                            "00012.30",
                            "999999999999999",
                            "1000000000000000",
                            "12345678901234567",
                            "0.1234567890123456789",
                            "-7",
                            "+4.25",
                            ".5",
                            "5.",
                            "99999999.999"};
    for (const char* t : textos) {
        std::optional<double> v;
        // Empty text stays null here, so it is compared with what the rule gives for null.
        if (*t) {
            double d = 0;
            // std::from_chars doesn't accept a leading plus; without this skip d would stay 0 for
            // "+4.25".
            const char* ini = t[0] == '+' ? t + 1 : t;
            std::from_chars(ini, t + std::char_traits<char>::length(t), d);
            v = d;
        }
        EXPECT_EQ(valorDecimalDoTexto(t), valorDecimal(v)) << t;
    }
    // A sweep of two-decimal amounts as the ERP writes them.
    for (int i = -20000; i <= 20000; i += 7) {
        char t[32];
        *std::to_chars(t, t + sizeof t - 1, i / 100.0, std::chars_format::fixed, 2).ptr = '\0';
        double v = 0;
        std::from_chars(t, t + std::char_traits<char>::length(t), v);
        EXPECT_EQ(valorDecimalDoTexto(t), valorDecimal(v)) << t;
    }
    EXPECT_THROW(valorDecimalDoTexto("1.2.3"), ErroConversao);
}

}  // namespace
}  // namespace zarn
