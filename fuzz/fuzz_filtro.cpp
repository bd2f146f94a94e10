// The in-memory dataset's filter on arbitrary input. The first byte chooses the form: an expression as a
// program may give it (it filters, or fails with our conversion error), or what a user types in a search
// box of the order desk, placed in that grid's filter: that filter always parses, and keeps the row that
// holds exactly the typed text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Buscas.h"
#include "base/Errors.h"
#include "db/DataSet.h"
#include "db/DataSetFiltro.h"

namespace {

using zarn::TipoCampo;

// The columns the order desk's grids filter on, with rows of every kind of value.
zarn::DataSet linhas() {
    zarn::DataSet ds;
    ds.definirCampos({{"numero", TipoCampo::Inteiro},
                      {"numPedido", TipoCampo::Inteiro},
                      {"codigo", TipoCampo::Inteiro},
                      {"razao", TipoCampo::Texto, 60},
                      {"nfant", TipoCampo::Texto, 60},
                      {"nome", TipoCampo::Texto, 60},
                      {"usuario", TipoCampo::Texto, 20},
                      {"descricao", TipoCampo::Texto, 60},
                      {"referencia", TipoCampo::Texto, 20},
                      {"total", TipoCampo::Decimal, 12, 2},
                      {"data", TipoCampo::DataHora}});
    ds.abrir();
    struct L {
        const char *numero, *razao, *usuario, *total, *data;
    } fixas[] = {{"12", "Padaria São João", "ANA", "1234.50", "2023-12-31 10:15:00"},
                 {"9", "mercado d'oeste", "bruno", "10", "2024-01-02 08:00:00"},
                 {"-7", "%_'", "", "0.05", ""}};
    for (const L& l : fixas) {
        ds.adicionar();
        for (const char* c : {"numero", "numPedido", "codigo"}) ds.definirTexto(c, l.numero);
        for (const char* c : {"razao", "nfant", "nome", "descricao", "referencia"}) ds.definirTexto(c, l.razao);
        ds.definirTexto("usuario", l.usuario);
        ds.definirTexto("total", l.total);
        ds.definirTexto("data", l.data);
        ds.gravar();
    }
    return ds;
}

// Every row that passes, read through.
void ler(zarn::DataSet& ds) {
    for (ds.primeiro(); !ds.eof(); ds.proximo())
        for (int i = 0; i < ds.numCampos(); ++i) (void)ds.texto(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int forma = data[0] % 5;
    const std::string_view texto(reinterpret_cast<const char*>(data) + 1, size - 1);
    zarn::DataSet ds = linhas();

    if (forma == 0) {
        try {
            ds.definirFiltro(texto);
        } catch (const zarn::ErroConversao&) {
            return 0;
        }
        ler(ds);
        zarn::DataSet copia(ds);  // the filter goes with the copy
        ler(copia);
        return 0;
    }

    // The row that holds the typed text where the grid's filter looks for it.
    constexpr long long kPedido = 42;
    const std::string maiusculo = zarn::filtro::maiusculas(texto);
    ds.adicionar();
    ds.definirInteiro("numPedido", kPedido);
    std::string filtro;
    switch (forma) {
    case 1:
        ds.definirTexto("razao", texto);
        filtro = zarn::filtroPedidos(texto, false);
        break;
    case 2:
        ds.definirTexto("descricao", texto);
        filtro = zarn::filtroItens(kPedido, texto);
        break;
    case 3:
        ds.definirTexto("descricao", maiusculo);
        filtro = zarn::filtroProdutos(texto);
        break;
    default:
        ds.definirTexto("nome", maiusculo);
        filtro = zarn::filtroClientes(texto, true);
        break;
    }
    ds.gravar();
    try {
        ds.definirFiltro(filtro);
    } catch (const zarn::ErroConversao&) {
        __builtin_trap();  // a search text made a filter that does not parse
    }
    bool achou = false;
    for (ds.primeiro(); !ds.eof(); ds.proximo()) achou = achou || ds.inteiro("numPedido") == kPedido;
    if (!achou) __builtin_trap();
    return 0;
}
