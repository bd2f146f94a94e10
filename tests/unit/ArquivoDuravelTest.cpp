/*
 * Checks that a durable write swaps the whole content and leaves no temporary behind, and that a
 * failing one throws ErroArquivo and keeps the old content. Both tests work in a temporary
 * directory of their own.
 */
#include "ArquivoDuravel.h"

#include <gtest/gtest.h>

#include "Errors.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

TEST(ArquivoDuravel, ReplacesTheFileWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    fs::path f = dir.path() / "sai.txt";
    escreverArquivoDuravel(f, "AGUARDE\r\n");
    escreverArquivoDuravel(f, "ok\r\n");
    EXPECT_EQ(test::lerArquivo(f), "ok\r\n");
    EXPECT_FALSE(fs::exists(nomeTemporario(f)));
}

TEST(ArquivoDuravel, AFailedWriteKeepsTheOldFileAndNamesIt) {
    test::TempDir dir;
    fs::path f = dir.path() / "monitor.ini";
    escreverArquivoDuravel(f, "[DADOS]\r\n");
    fs::create_directory(nomeTemporario(f));  // the temporary name cannot be opened as a file
    try {
        escreverArquivoDuravel(f, "novo");
        // FAIL returns from the test, so the old content is compared only after the expected
        // error.
        FAIL() << "no error";
    } catch (const ErroArquivo& e) {
        EXPECT_NE(std::string(e.what()).find("monitor.ini"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::lerArquivo(f), "[DADOS]\r\n");
}

}  // namespace
}  // namespace zarn
