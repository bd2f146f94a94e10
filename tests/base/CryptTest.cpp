#include "base/Crypt.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "base/CodePage.h"
#include "base/Errors.h"

namespace zarn {
namespace {

TEST(Crypt, RoundTripKeepsEveryCodeFrom1To254) {
    // Every character of the ANSI code page with a code from 1 to 254, held as UTF-8 text in the program.
    std::string codigos;
    for (int c = 1; c <= 254; ++c) codigos += static_cast<char>(c);
    const std::string all = paraUtf8(codigos, CodePage::Cp1252);
    const std::vector<std::pair<std::string, size_t>> casos = {{"senha", 5}, {"P@ss w0rd!", 10}, {all, 254}};
    for (const auto& [s, caracteres] : casos) {
        std::string enc = Crypt("C", s);
        EXPECT_EQ(enc.size(), 2 + 2 * caracteres);
        EXPECT_EQ(enc.find_first_not_of("0123456789ABCDEF"), std::string::npos) << enc;
        EXPECT_EQ(Crypt("D", enc), s);
    }
}

TEST(Crypt, AccentsAreScrambledInTheAnsiCodePageAndBothFormsRead) {
    const std::string senha = "Ação€1";  // 6 characters, 10 bytes of UTF-8
    const std::string enc = Crypt("C", senha, "AB");
    EXPECT_EQ(enc.size(), 2u + 2 * 6);
    EXPECT_EQ(Crypt("D", enc, "AB"), senha);

    // What the Windows writer stores for the same text: its cp1252 bytes, scrambled byte by byte.
    const std::string ansi = deUtf8(senha, CodePage::Cp1252);
    ASSERT_EQ(ansi.size(), 6u);
    auto scrambleBytes = [](std::string_view bytes, std::string_view chave, int b) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string out{hex[b >> 4], hex[b & 15]};
        size_t p = 0;
        for (unsigned char c : bytes) {
            p = p < chave.size() ? p + 1 : 1;
            b = ((b + c) % 255) ^ static_cast<unsigned char>(chave[p - 1]);
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return out;
    };
    EXPECT_EQ(Crypt("D", scrambleBytes(ansi, "AB", 0x37), "AB"), senha);
    // What earlier versions stored (the UTF-8 bytes) still reads.
    EXPECT_EQ(Crypt("D", scrambleBytes(senha, "AB", 0x37), "AB"), senha);
    // A character cp1252 lacks: the whole text travels as UTF-8 bytes and still comes back.
    EXPECT_EQ(Crypt("D", Crypt("C", "Ωmega", "AB"), "AB"), "Ωmega");
}

TEST(Crypt, ALoneTrailingDigitIsIgnored) {
    const std::string enc = Crypt("C", "abc");
    EXPECT_EQ(Crypt("D", enc + "7"), "abc");
    EXPECT_EQ(Crypt("D", enc.substr(0, enc.size() - 1)), "ab");
}

TEST(Crypt, StartByteIsRandom) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        std::string enc = Crypt("C", "segredo");
        EXPECT_EQ(Crypt("D", enc), "segredo");
        seen.insert(enc);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST(Crypt, KnownValueWithExplicitKey) {
    // Start byte 0x10, key "AB": ((0x10 + 'x') mod 255) ^ 'A' = 0x88 ^ 0x41 = 0xC9; then ((0xC9 + 'y') mod 255) ^ 'B'.
    const int b2 = ((0xC9 + 'y') % 255) ^ 'B';
    char tail[3];
    std::snprintf(tail, sizeof tail, "%02X", b2);
    EXPECT_EQ(Crypt("D", std::string("10C9") + tail, "AB"), "xy");
}

TEST(Crypt, EmptyAndUnknownActions) {
    EXPECT_EQ(Crypt("C", ""), "");
    EXPECT_EQ(Crypt("D", ""), "");
    EXPECT_EQ(Crypt("c", "abc"), "");
    EXPECT_EQ(Crypt("X", "abc"), "");
}

TEST(Crypt, BadTextIsAConversionError) {
    EXPECT_THROW(Crypt("D", "ZZ12"), ErroConversao);
    EXPECT_THROW(Crypt("D", "12G4"), ErroConversao);
    EXPECT_THROW(Crypt("D", "AB"), ErroConversao);  // a start byte with no character
}

TEST(Crypt, KeyComesFromTheSetting) {
    std::string enc = Crypt("C", "abc");
    setenv("ZARN_CHAVE_CRYPT", "OUTRA CHAVE 123", 1);
    EXPECT_NE(Crypt("D", enc), "abc");
    EXPECT_EQ(Crypt("D", Crypt("C", "abc")), "abc");
    unsetenv("ZARN_CHAVE_CRYPT");
    EXPECT_EQ(Crypt("D", enc), "abc");
}

}  // namespace
}  // namespace zarn
