/*
 * Exercises Crypt both ways, "C" to encode and "D" to decode, over hex text in which a start byte
 * precedes the data. The tests cover round trips, a value worked out by hand, empty and malformed
 * input, and a key read from the environment.
 */
#include "Crypt.h"

#include <gtest/gtest.h>

#include <set>

#include "Errors.h"

namespace zarn {
namespace {

TEST(Crypt, RoundTripKeepsEveryCodeFrom1To254) {
    std::string all;
    for (int c = 1; c <= 254; ++c) all += static_cast<char>(c);
    for (const std::string& s : {std::string("senha"), std::string("P@ss w0rd!"), all}) {
        std::string enc = Crypt("C", s);
        // Two digits for the start byte and two per character: "senha" gives 2 + 10 = 12.
        EXPECT_EQ(enc.size(), 2 + 2 * s.size());
        EXPECT_EQ(enc.find_first_not_of("0123456789ABCDEF"), std::string::npos) << enc;
        EXPECT_EQ(Crypt("D", enc), s);
    }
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
    // (201 + 121) mod 255 = 67 and 67 ^ 66 = 1, so the tail is "01", zero included.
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
    // The first text decodes again, so the key is looked up per call and not kept.
    EXPECT_EQ(Crypt("D", enc), "abc");
}

}  // namespace
}  // namespace zarn
