#include "base/Crypt.h"

#include <cstdlib>
#include <random>

#include "base/CodePage.h"
#include "base/Errors.h"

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
        if (d < 0) throw ErroConversao("'" + std::string(p) + "' não é um valor hexadecimal válido");
        v = v * 16 + d;
    }
    return v;
}

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates).
bool utf8Valido(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;  // continuation bytes
        unsigned int cp, minimo;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
            minimo = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
            minimo = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
            minimo = 0x10000;
        } else
            return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

bool soAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The characters that are scrambled: the text in the ANSI code page (cp1252), as the other writer of these
// files stores them. A text the code page cannot hold whole is scrambled as its UTF-8 bytes.
std::string paraAnsi(std::string_view texto) {
    if (soAscii(texto) || !utf8Valido(texto)) return std::string(texto);
    std::size_t perdas = 0;
    std::string ansi = deUtf8(texto, CodePage::Cp1252, &perdas);
    return perdas == 0 ? ansi : std::string(texto);
}

// Back from the unscrambled characters: cp1252, or the UTF-8 bytes that earlier versions stored.
std::string deAnsi(std::string bytes) {
    if (soAscii(bytes) || utf8Valido(bytes)) return bytes;
    return paraUtf8(bytes, CodePage::Cp1252);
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
        const std::string ansi = paraAnsi(Src);
        std::random_device rd;
        std::mt19937 gen(rd());
        int b = std::uniform_int_distribution<int>(0, 255)(gen);
        std::string out;
        out.reserve(2 + 2 * ansi.size());
        hexAppend(out, b);
        for (unsigned char c : ansi) {
            b = ((b + c) % 255) ^ avancar();
            hexAppend(out, b);
        }
        return out;
    }
    if (Action == "D") {
        int b = hexPar(Src, 0);
        std::string out;
        // A start byte alone carries no character: the pair after it is read as empty, which fails.
        if (Src.size() <= 2) throw ErroConversao("'' não é um valor hexadecimal válido");
        // One pair at least; then pairs while one begins before the end, so a lone last digit is dropped.
        size_t i = 2;
        do {
            int v = hexPar(Src, i);
            int d = v ^ avancar();
            out += static_cast<char>(b < d ? d - b : d - b + 255);
            b = v;
            i += 2;
        } while (i + 1 < Src.size());
        return deAnsi(std::move(out));
    }
    return {};
}

}  // namespace zarn
