// Code pages of dBASE files: the language driver byte, and text conversion between a code page and UTF-8.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// The single-byte code pages that ERP tables use. The value is the code page number.
enum class CodePage : int {
    Cp437 = 437,
    Cp850 = 850,
    Cp852 = 852,
    Cp1250 = 1250,
    Cp1251 = 1251,
    Cp1252 = 1252,
};

// The code page of a language driver byte (header byte 29). A byte that names none of the code pages
// above (0, "no language", and the unknown ones) gives `semIdioma`: the code page the ERP writes in.
CodePage codePageDoIdioma(std::uint8_t idioma, CodePage semIdioma = CodePage::Cp1252);
// The code page of its number (850 -> cp850), or nothing for a number not in the list above.
std::optional<CodePage> codePageDoNumero(long long numero);
// The language driver byte written for a code page (cp1252 -> 0x03, cp850 -> 0x02, cp437 -> 0x01 ...).
std::uint8_t idiomaDoCodePage(CodePage cp);
// The name iconv knows the code page by ("CP1252").
const char* nomeIconv(CodePage cp);

// Code-page bytes to UTF-8. Never fails: the few bytes a code page leaves undefined (0x81 in cp1252, say)
// become the code point of the same number, as Windows does.
std::string paraUtf8(std::string_view bytes, CodePage cp);
// Appends the conversion to `saida` (no allocation when it has room).
void paraUtf8(std::string_view bytes, CodePage cp, std::string& saida);

// UTF-8 to code-page bytes. A character the code page lacks becomes '?', and so does each byte of
// malformed UTF-8; `perdas`, when given, counts them.
std::string deUtf8(std::string_view utf8, CodePage cp, std::size_t* perdas = nullptr);

}  // namespace zarn
