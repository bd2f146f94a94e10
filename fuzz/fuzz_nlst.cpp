// The FTP name list (NLST reply) on arbitrary server output: never a crash, and every name it gives is a
// name of its own: not empty, with no folder part and no line end in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "publish/FtpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view corpo(reinterpret_cast<const char*>(data), size);
    std::size_t linhas = 1;
    for (char c : corpo) linhas += c == '\n';
    const auto nomes = zarn::nomesDaListagem(corpo);
    if (nomes.size() > linhas) __builtin_trap();
    for (const std::string& n : nomes)
        if (n.empty() || n.find_first_of("/\n") != std::string::npos) __builtin_trap();
    return 0;
}
