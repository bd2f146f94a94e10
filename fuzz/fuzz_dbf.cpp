// The dBASE reader on arbitrary files: every record and field reads, or the table fails with our error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "DbfReader.h"
#include "Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path arquivo =
        std::filesystem::temp_directory_path() / ("zarn-fuzz-" + std::to_string(getpid()) + ".dbf");
    {
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        zarn::DbfReader r(arquivo);
        int n = 0;
        while (r.proximo() && n++ < 100000)
            for (int i = 0; i < static_cast<int>(r.campos().size()); ++i) {
                (void)r.texto(i);
                (void)r.numero(i);
                (void)r.data(i);
                (void)r.logico(i);
            }
    } catch (const zarn::Erro&) {
    }
    return 0;
}
