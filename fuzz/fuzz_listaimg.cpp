// The listaImg.txt reader on arbitrary text: it never crashes nor raises (a repeated name keeps its first
// line and is reported), and a list it has read is written back and read again to the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

// The reader is part of the monitor's engine; it needs the core library only.
#include "publish/ImagensTexto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zarn::DicionarioImagens d;
    const std::vector<std::string> repetidos = zarn::lerListaImg(text, d);
    for (const std::string& r : repetidos)
        if (!d.buscar(r)) __builtin_trap();
    // Names, paths and checksums that hold no "|" nor line end come back unchanged.
    for (const auto& [nome, img] : d.entradas()) {
        for (const std::string* s : {&nome, &img.nome, &img.md5})
            if (s->find_first_of("|\r\n") != std::string::npos) return 0;
    }
    zarn::DicionarioImagens again;
    if (!zarn::lerListaImg(zarn::textoListaImg(d), again).empty()) __builtin_trap();
    if (again.tamanho() != d.tamanho()) __builtin_trap();
    for (const auto& [nome, img] : d.entradas()) {
        const auto* outro = again.buscar(nome);
        if (!outro || outro->nome != img.nome || outro->md5 != img.md5) __builtin_trap();
    }
    return 0;
}
