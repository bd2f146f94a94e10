/*
 * Checks the MD5 code against published digests and against Python's hashlib as a second
 * implementation. The same data goes through md5Texto, md5DeArquivo and an Md5 object fed in
 * pieces, and all have to agree in uppercase hex. An Md5 object is used in one order: add() as
 * often as needed, then hex() once, after which both throw.
 */
#include "publish/Md5.h"

#include <gtest/gtest.h>

#include <random>

#include "TempDir.h"
#include "base/Errors.h"

namespace zarn {
namespace {

using test::escreverArquivo;
using test::TempDir;

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321Suite) {
    struct Caso {
        const char* texto;
        const char* md5;
    } casos[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    TempDir tmp;
    for (const auto& c : casos) {
        EXPECT_EQ(md5Texto(c.texto), c.md5) << c.texto;
        escreverArquivo(tmp / "f", c.texto);
        EXPECT_EQ(md5DeArquivo(tmp / "f"), c.md5) << c.texto;
    }
}

TEST(Md5, FileLargerThanOneBlockMatchesAnIndependentDigest) {
    TempDir tmp;
    std::mt19937 gen(3);
    // 614417 bytes: 17 more than a multiple of MD5's 64-byte block, so the last block is partial.
    // The fixed seed repeats the same data in each run.
    std::string dados(600 * 1024 + 17, '\0');
    for (auto& c : dados) c = static_cast<char>(gen());
    escreverArquivo(tmp / "retaguarda.db", dados);

    std::string comando = std::string(test::kPython) +
                          " -c \"import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())\" " +
                          (tmp / "retaguarda.db").string();
    std::FILE* p = popen(comando.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char linha[64] = {};
    ASSERT_NE(std::fgets(linha, sizeof linha, p), nullptr);
    pclose(p);
    // hexdigest() prints 32 lower-case digits and a line end; the cut drops the line end and the
    // loop below matches the case.
    std::string esperado(linha, 32);
    for (auto& c : esperado) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(md5DeArquivo(tmp / "retaguarda.db"), esperado);
    Md5 pedacos;
    // 1000 is no multiple of 64, so blocks are split between calls; the last piece has 417 bytes.
    for (std::size_t i = 0; i < dados.size(); i += 1000) pedacos.add(std::string_view(dados).substr(i, 1000));
    EXPECT_EQ(pedacos.hex(), esperado);
}

TEST(Md5, UnreadableFileThrowsErroArquivo) {
    TempDir tmp;
    EXPECT_THROW(md5DeArquivo(tmp / "nao existe.db"), ErroArquivo);
    EXPECT_THROW(md5DeArquivo(tmp.path()), ErroArquivo);  // a folder
}

TEST(Md5, FinishedDigestTakesNoMore) {
    Md5 m;
    m.add("abc");
    EXPECT_EQ(m.hex(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_THROW(m.add("x"), Erro);
    EXPECT_THROW(m.hex(), Erro);
}

}  // namespace
}  // namespace zarn
