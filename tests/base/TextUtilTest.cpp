// ZARN_TEST_LOCALE: numbers read and written in their C form under any locale.
#include "base/TextUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zarn {
namespace {

TEST(TextUtilTest, NumbersAreReadInTheirCFormWhateverTheLocale) {
    struct Caso {
        const char* texto;
        std::optional<double> valor;
    };
    const Caso casos[] = {
        {"1234.50", 1234.5},
        {" 10246.35 ", 10246.35},
        {"+3", 3.0},
        {"-0.01", -0.01},
        {"1e-6", 1e-6},
        {".5", 0.5},
        {"123456.78", 123456.78},
        {"1234,50", {}},
        {"1.234,50", {}},
        {"", {}},
        {"  ", {}},
        {"12abc", {}},
        {"+-1", {}},
        {"0x10", {}},
    };
    for (const Caso& c : casos) EXPECT_EQ(lerReal(c.texto), c.valor) << "'" << c.texto << "'";
}

TEST(TextUtilTest, NumbersAreWrittenInTheirCFormWhateverTheLocale) {
    EXPECT_EQ(textoReal(1234.5), "1234.5");
    EXPECT_EQ(textoReal(10246.35), "10246.35");
    EXPECT_EQ(textoReal(-0.1), "-0.1");
    EXPECT_EQ(textoReal(3), "3");
    EXPECT_EQ(textoFixo(1234.5, 2), "1234.50");
    EXPECT_EQ(textoFixo(0.125, 2), "0.12");  // as printf rounds: the double below 0.125 is exact, halves to even
    EXPECT_EQ(textoFixo(2.675, 2), "2.67");  // 2.675 is a little less than 2.675
    EXPECT_EQ(textoFixo(-7.5, 0), "-8");
    EXPECT_EQ(textoFixo(1e20, 1), "100000000000000000000.0");
    for (double v : {0.1, 1234.56, 123456.78, 1e-7, 9.9 * 3}) EXPECT_EQ(lerReal(textoReal(v)), v) << textoReal(v);
}

// Under the office's locale the C library itself writes "," (what made the order desk drop the cents):
// the helpers above do not.
TEST(TextUtilTest, TheSecondRunIsUnderALocaleWithADecimalComma) {
    const char* esperado = std::getenv("ZARN_LOCALE_ESPERADO");
    if (!esperado) GTEST_SKIP() << "run under the environment's locale only in the second run";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", 1234.5);
    EXPECT_EQ(std::string(b), "1234,50") << std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_EQ(textoFixo(1234.5, 2), "1234.50");
    EXPECT_EQ(lerReal("1234.50"), 1234.5);
}

}  // namespace
}  // namespace zarn
