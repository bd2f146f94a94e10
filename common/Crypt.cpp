#include "Crypt.h"

#include <cstdlib>
#include <random>

#include "Errors.h"

namespace zarn {

namespace {

// Default key: 94 characters of upper-case letters, digits and one blank.
constexpr std::string_view kChavePadrao =
    "IVPYRDGNAL16MD8BQRUVWEJWGYNBKK3BW5LBDRAXX GHR35RSWNT19SC1F8VR456ENJDIU5INFBMVSHRJVNLU9OG7IHXXM";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of the one or two hex digits at position i; a short tail reads as one digit.
int hexPar(std::string_view s, size_t i) {
    std::string_view p = s.substr(i, 2);
    int v = 0;
    for (char c : p) {
        int d = hexDigit(c);
        if (d < 0) throw ErroConversao("'" + std::string(p) + "' is not a valid hexadecimal value");
        v = v * 16 + d;
    }
    return v;
}

void hexAppend(std::string& out, int v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[(v >> 4) & 0xF];
    out += digits[v & 0xF];
}

}  // namespace

std::string chaveCrypt() {
    if (const char* env = std::getenv("ZARN_CHAVE_CRYPT"); env && *env) return env;
    return std::string(kChavePadrao);
}

std::string Crypt(std::string_view Action, std::string_view Src) { return Crypt(Action, Src, chaveCrypt()); }

std::string Crypt(std::string_view Action, std::string_view Src, std::string_view chave) {
    if (Src.empty() || chave.empty()) return {};
    const size_t L = chave.size();
    size_t p = 0;
    auto avancar = [&] {
        p = p < L ? p + 1 : 1;
        return static_cast<unsigned char>(chave[p - 1]);
    };

    if (Action == "C") {
        std::random_device rd;
        std::mt19937 gen(rd());
        int b = std::uniform_int_distribution<int>(0, 255)(gen);
        std::string out;
        out.reserve(2 + 2 * Src.size());
        hexAppend(out, b);
        for (unsigned char c : Src) {
            b = ((b + c) % 255) ^ avancar();
            hexAppend(out, b);
        }
        return out;
    }
    if (Action == "D") {
        int b = hexPar(Src, 0);
        std::string out;
        // A start byte alone carries no character: the pair after it is read as empty, which fails.
        if (Src.size() <= 2) throw ErroConversao("'' is not a valid hexadecimal value");
        for (size_t i = 2; i < Src.size(); i += 2) {
            int v = hexPar(Src, i);
            int d = v ^ avancar();
            out += static_cast<char>(b < d ? d - b : d - b + 255);
            b = v;
        }
        return out;
    }
    return {};
}

}  // namespace zarn
