#include "base/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// Templates beside the program (the build tree) win; an installed layout has them in ../share/zarn.
TEST(Platform, TemplatesAreFoundBesideTheProgramThenInShareZarn) {
    test::TempDir d;
    const fs::path bin = d / "usr" / "bin", share = d / "usr" / "share" / "zarn";
    fs::create_directories(bin);
    fs::create_directories(share / "data");
    test::escreverArquivo(share / "tmp_retaguarda.db", "x");
    EXPECT_EQ(localizarModelo(bin, "tmp_retaguarda.db"), share / "tmp_retaguarda.db");
    EXPECT_EQ(localizarModelo(bin, "data"), share / "data");
    test::escreverArquivo(bin / "tmp_retaguarda.db", "x");
    EXPECT_EQ(localizarModelo(bin, "tmp_retaguarda.db"), bin / "tmp_retaguarda.db");
    // Neither has it: the place beside the program, which the error then names.
    EXPECT_EQ(localizarModelo(bin, "outro.dbf"), bin / "outro.dbf");
}

}  // namespace
}  // namespace zarn
