// The XML data packet loader on arbitrary bytes: loads or refuses with our error; a loaded packet saves
// and loads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Errors.h"
#include "db/DataSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zarn::DataSet ds;
    try {
        ds.deXml(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const zarn::Erro&) {
        return 0;
    }
    zarn::DataSet again;
    again.deXml(ds.paraXml());
    return 0;
}
