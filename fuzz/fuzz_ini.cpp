// The ini reader and writer on arbitrary text: reads, a write and the saved text never fail or crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ini = zarn::IniFile::fromText(text);
    (void)ini.readString("DADOS", "path_import");
    (void)ini.readBool("CONFIG", "usaNotaFiscal", false);
    ini.writeString("CONFIG", "tempoVerific", "60");
    auto again = zarn::IniFile::fromText(ini.text());
    if (again.readString("CONFIG", "tempoVerific") != "60") __builtin_trap();
    return 0;
}
