// The dBASE reader on arbitrary files: every record and field reads, or the table fails with our error.
// The input goes into an in-memory file (memfd) opened by its /proc path: a file rewritten on disk for
// every input costs the fuzzer more time in the file system than in the reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/Errors.h"
#include "dbf/DbfReader.h"

namespace {

int arquivoEmMemoria() {
    static const int fd = memfd_create("zarn-fuzz.dbf", 0);
    return fd;
}

bool escrever(int fd, const uint8_t* data, size_t size) {
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    for (size_t feito = 0; feito < size;) {
        const ssize_t n = pwrite(fd, data + feito, size - feito, static_cast<off_t>(feito));
        if (n <= 0) return false;
        feito += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = arquivoEmMemoria();
    if (!escrever(fd, data, size)) __builtin_trap();  // the harness itself failed, not the reader
    static const std::filesystem::path arquivo = "/proc/self/fd/" + std::to_string(fd);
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
    } catch (const zarn::Erro&) {}
    return 0;
}
