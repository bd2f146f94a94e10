/*
 * Converts text between single-byte code pages and UTF-8, and maps code pages to language driver
 * bytes and iconv names. ASCII is copied both ways without a table. Other characters go through a
 * Tabela, which construir() fills by iconv on first use and tabela() keeps for the rest of the
 * run: paraUtf8 indexes it by byte, while deUtf8 looks up the code point that proximoCodigo
 * decodes.
 */
#include "base/CodePage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/Errors.h"

namespace zarn {

namespace {

// The upper half of a code page, decoded once through iconv and kept as tables both ways.
struct Tabela {
    std::array<std::string, 128> alto;           // byte 0x80 + i -> UTF-8
    std::unordered_map<char32_t, char> inversa;  // code point -> byte (upper half only)
};

// The lead byte carries the top bits and each following byte six more: U+00E7 gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x27 = 0xA7.
void anexarUtf8(char32_t c, std::string& s) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One byte decoded by iconv to a code point; the byte's own number when iconv has no mapping for it.
char32_t decodificarByte(iconv_t cd, unsigned char b) {
    char entrada = static_cast<char>(b);
    // iconv writes its four bytes straight into this variable, so the "UTF-32LE" asked for in
    // construir() must match the byte order of the machine. Naming the order also keeps a
    // byte-order mark out of the output.
    char32_t saida = 0;
    char* in = &entrada;
    size_t inLeft = 1;
    char* out = reinterpret_cast<char*>(&saida);
    size_t outLeft = sizeof saida;
    // Resets the conversion state, since one descriptor serves all 128 bytes and an earlier one
    // may have failed.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || outLeft != 0) return b;
    return saida;
}

Tabela construir(CodePage cp) {
    iconv_t cd = iconv_open("UTF-32LE", nomeIconv(cp));
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw ErroConversao(std::string("code page not available: ") + nomeIconv(cp));
    Tabela t;
    for (int i = 0; i < 128; ++i) {
        const char32_t c = decodificarByte(cd, static_cast<unsigned char>(0x80 + i));
        anexarUtf8(c, t.alto[i]);
        // emplace keeps the first entry, so if two bytes decode to one code point, the lower byte
        // is written on the way back.
        t.inversa.emplace(c, static_cast<char>(0x80 + i));
    }
    iconv_close(cd);
    return t;
}

// An index into the arrays of tabela(), which must be enlarged along with any new position here.
int posicao(CodePage cp) {
    switch (cp) {
    case CodePage::Cp437: return 0;
    case CodePage::Cp850: return 1;
    case CodePage::Cp852: return 2;
    case CodePage::Cp1250: return 3;
    case CodePage::Cp1251: return 4;
    case CodePage::Cp1252: return 5;
    }
    return 5;
}

// Built once per code page, on first use, then shared without locking.
const Tabela& tabela(CodePage cp) {
    static std::once_flag feito[6];
    static std::optional<Tabela> tabelas[6];
    const int i = posicao(cp);
    // If construir() throws, the flag stays unset and the next call tries again.
    std::call_once(feito[i], [&] { tabelas[i].emplace(construir(cp)); });
    return *tabelas[i];
}

// Next code point of UTF-8 text at `i`; -1 (and one byte consumed) for malformed input.
long proximoCodigo(std::string_view s, size_t& i) {
    // The caller guarantees i < s.size(). For 0xC3 0xA7 the lead byte leaves 3, the next adds
    // 0x27, giving 0xE7, and `i` moves on by 2.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        c = b0 & 0x07;
    } else {
        ++i;
        return -1;
    }
    // The last byte of the sequence is at i + n. A cut sequence gives up only its lead byte, so a
    // final 0xE2 0x82 yields -1 twice.
    if (i + n >= s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t minimo[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80),
    // surrogates and values past the end of Unicode.
    if (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += n + 1;
    return static_cast<long>(c);
}

}  // namespace

CodePage codePageDoIdioma(std::uint8_t idioma, CodePage semIdioma) {
    switch (idioma) {
    case 0x01: return CodePage::Cp437;
    case 0x02: return CodePage::Cp850;
    case 0x64: return CodePage::Cp852;
    case 0xC8: return CodePage::Cp1250;
    case 0xC9: return CodePage::Cp1251;
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59: return CodePage::Cp1252;
    default: return semIdioma;  // 0x00 and the bytes of code pages the ERP does not use
    }
}

std::optional<CodePage> codePageDoNumero(long long numero) {
    // A code page added to the enum must be added to this list too, or its number gives nothing.
    for (CodePage cp :
         {CodePage::Cp437, CodePage::Cp850, CodePage::Cp852, CodePage::Cp1250, CodePage::Cp1251, CodePage::Cp1252})
        if (static_cast<long long>(cp) == numero) return cp;
    return std::nullopt;
}

// Not an exact inverse of codePageDoIdioma: 0x57 reads as Cp1252, which is written back as 0x03.
std::uint8_t idiomaDoCodePage(CodePage cp) {
    switch (cp) {
    case CodePage::Cp437: return 0x01;
    case CodePage::Cp850: return 0x02;
    case CodePage::Cp852: return 0x64;
    case CodePage::Cp1250: return 0xC8;
    case CodePage::Cp1251: return 0xC9;
    case CodePage::Cp1252: return 0x03;
    }
    return 0x03;
}

const char* nomeIconv(CodePage cp) {
    switch (cp) {
    case CodePage::Cp437: return "CP437";
    case CodePage::Cp850: return "CP850";
    case CodePage::Cp852: return "CP852";
    case CodePage::Cp1250: return "CP1250";
    case CodePage::Cp1251: return "CP1251";
    case CodePage::Cp1252: return "CP1252";
    }
    return "CP1252";
}

void paraUtf8(std::string_view bytes, CodePage cp, std::string& saida) {
    const Tabela* t = nullptr;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        saida.append(bytes.data() + i, j - i);  // a run of ASCII at once
        if (j == bytes.size()) break;
        // Fetched at the first byte above 0x7F, so pure ASCII never needs iconv and cannot throw
        // for a missing code page.
        if (!t) t = &tabela(cp);
        saida += t->alto[static_cast<unsigned char>(bytes[j]) - 0x80];
        i = j + 1;
    }
}

std::string paraUtf8(std::string_view bytes, CodePage cp) {
    std::string s;
    s.reserve(bytes.size());
    paraUtf8(bytes, cp, s);
    return s;
}

std::string deUtf8(std::string_view utf8, CodePage cp, std::size_t* perdas) {
    std::string s;
    s.reserve(utf8.size());
    const Tabela* t = nullptr;
    std::size_t perdidos = 0;
    for (size_t i = 0; i < utf8.size();) {
        const long c = proximoCodigo(utf8, i);
        if (c >= 0 && c < 0x80) {
            s += static_cast<char>(c);
            continue;
        }
        if (c >= 0) {
            if (!t) t = &tabela(cp);
            auto it = t->inversa.find(static_cast<char32_t>(c));
            if (it != t->inversa.end()) {
                s += it->second;
                continue;
            }
        }
        // Reached for malformed input and for characters absent from the table: a valid three-byte
        // character the code page lacks costs one '?', three stray bytes cost three.
        s += '?';
        ++perdidos;
    }
    // Overwrites the caller's count, so totals over several calls must be added up outside.
    if (perdas) *perdas = perdidos;
    return s;
}

}  // namespace zarn
