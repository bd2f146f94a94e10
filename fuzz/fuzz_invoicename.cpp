// The invoice result file-name parser and the error report's text on arbitrary bytes: they never fail,
// the numbers come from the name itself and the report's text holds no line break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orders/InvoiceResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view nome(reinterpret_cast<const char*>(data), size);
    const zarn::TRecArqNota r = zarn::lerNomeArquivoNota(nome);
    if (r.nomeArq != nome) __builtin_trap();
    if (r.status != "T" && r.status != "E") __builtin_trap();
    if (r.pedido.find('-') != std::string::npos || r.rota.find('-') != std::string::npos) __builtin_trap();
    if (!r.pedido.empty() && nome.substr(2, r.pedido.size()) != r.pedido) __builtin_trap();
    if (r.pedido.size() + r.rota.size() > nome.size()) __builtin_trap();
    (void)zarn::nomeArquivoNota(nome);
    const std::string texto = zarn::mensagemDoRelatorio(nome);
    if (texto.find('\r') != std::string::npos || texto.find('\n') != std::string::npos) __builtin_trap();
    const std::string curto = zarn::primeirosCaracteres(texto, 100);
    if (curto.size() > texto.size() || texto.compare(0, curto.size(), curto) != 0) __builtin_trap();
    return 0;
}
