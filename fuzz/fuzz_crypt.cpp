// The unscrambler on arbitrary stored text: a text or our conversion error, never a crash. And any text
// scrambled comes back: the same text when it is UTF-8 without NUL, unless its cp1252 bytes (which are what
// is scrambled) read as UTF-8 themselves (an earlier version's form, which the reader takes as such).
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/CodePage.h"
#include "base/Crypt.h"
#include "base/Errors.h"

namespace {

// Well-formed UTF-8, as iconv decodes it (shortest forms, no surrogates).
bool utf8Valido(std::string_view s) {
    static const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string entrada(s), saida(4 * s.size() + 4, '\0');
    char* in = entrada.data();
    char* out = saida.data();
    size_t inLeft = entrada.size(), outLeft = saida.size();
    return iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
}

bool soAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)zarn::Crypt("D", text);
    } catch (const zarn::ErroConversao&) {}

    const std::string guardado = zarn::Crypt("C", text);
    if (text.empty() != guardado.empty() || (!text.empty() && guardado.size() % 2 != 0)) __builtin_trap();
    if (guardado.find_first_not_of("0123456789ABCDEF") != std::string::npos) __builtin_trap();
    std::string lido;
    try {
        lido = zarn::Crypt("D", guardado);
    } catch (const zarn::ErroConversao&) {
        __builtin_trap();  // what the scrambler writes always unscrambles
    }
    if (!utf8Valido(text) || text.find('\0') != std::string_view::npos) return 0;
    std::size_t perdas = 0;
    const std::string ansi = zarn::deUtf8(text, zarn::CodePage::Cp1252, &perdas);
    if (perdas == 0 && !soAscii(ansi) && utf8Valido(ansi)) return 0;
    if (lido != text) __builtin_trap();
    return 0;
}
