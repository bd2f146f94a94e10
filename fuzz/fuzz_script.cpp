// The script splitter on arbitrary text: it splits or refuses with our error, never crashes or loops.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Errors.h"
#include "db/ScriptRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)zarn::dividirScript(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const zarn::Erro&) {}
    return 0;
}
