// The code page conversions on arbitrary bytes, for every code page the ERP's files may be in: bytes go to
// UTF-8 and back unchanged; UTF-8 goes to the code page with one '?' per loss and no more bytes than it
// had, and comes back unchanged when nothing was lost.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (zarn::CodePage cp : {zarn::CodePage::Cp437, zarn::CodePage::Cp850, zarn::CodePage::Cp852,
                              zarn::CodePage::Cp1250, zarn::CodePage::Cp1251, zarn::CodePage::Cp1252}) {
        std::size_t perdas = 0;
        const std::string utf8 = zarn::paraUtf8(bytes, cp);
        if (zarn::deUtf8(utf8, cp, &perdas) != bytes || perdas != 0) __builtin_trap();

        perdas = 0;
        const std::string convertido = zarn::deUtf8(bytes, cp, &perdas);
        if (convertido.size() > bytes.size() || perdas > convertido.size()) __builtin_trap();
        std::size_t interrogacoes = 0;
        for (char c : convertido) interrogacoes += c == '?';
        if (perdas > interrogacoes) __builtin_trap();
        if (perdas == 0 && zarn::paraUtf8(convertido, cp) != bytes) __builtin_trap();
    }
    return 0;
}
