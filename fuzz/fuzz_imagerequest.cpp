// The image request reader (the IMG1, IMG2 ... sections of export.txt) on arbitrary text: it never fails
// or crashes, and the paths it gives are the sections' names in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The reader is part of the monitor's engine; it needs the core library only.
#include "base/Errors.h"
#include "publish/ImagensTexto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto caminhos = zarn::lerPedidoImagens(text);
    zarn::DicionarioImagens d;
    for (const std::string& c : caminhos) {
        const std::string nome = zarn::nomeImagem(c);
        if (nome.find_first_of("\\/:") != std::string::npos) __builtin_trap();
        try {
            d.adicionar(nome, {c, ""});
        } catch (const zarn::Erro&) {
            if (!d.buscar(nome)) __builtin_trap();  // only a name already there is refused
        }
    }
    return 0;
}
