/*
 * Builds the grids' filter expressions from typed text, which always passes through literalFiltro
 * so that a quote in it cannot end the literal early.
 */
#include "Buscas.h"

#include "base/TextUtil.h"
#include "db/DataSetFiltro.h"

namespace zarn {

std::string literalFiltro(std::string_view texto) {
    std::string s = "'";
    for (char c : texto) {
        // O'Neil becomes 'O''Neil'.
        if (c == '\'') s += '\'';
        s += c;
    }
    return s + "'";
}

std::string filtroPedidos(std::string_view texto, bool nfant) {
    // The wildcard is only at the end, so the text must match from the start of the field.
    const std::string q = literalFiltro(filtro::maiusculas(std::string(texto) + "%"));
    return std::string(nfant ? " upper(nfant) like " : " upper(razao) like ") + q + " or usuario like " + q;
}

std::string filtroItens(long long numPedido, std::string_view texto) {
    std::string f = " numPedido = " + std::to_string(numPedido);
    // Blank text adds no condition, but spaces around other text stay in the pattern.
    if (!trim(texto).empty())
        f += " and upper(descricao) like " + literalFiltro(filtro::maiusculas("%" + std::string(texto) + "%"));
    return f;
}

std::string filtroProdutos(std::string_view texto) {
    const std::string u = filtro::maiusculas(texto);
    return " descricao like " + literalFiltro("%" + u + "%") + " or codigo like " +
           literalFiltro(std::string(texto) + "%") + " or referencia like " + literalFiltro("%" + u + "%");
}

std::string filtroClientes(std::string_view texto, bool nfant) {
    const std::string u = filtro::maiusculas(texto);
    return std::string(nfant ? " nome like " : " razao like ") + literalFiltro("%" + u + "%") + " or codigo like " +
           literalFiltro(std::string(texto) + "%");
}

}  // namespace zarn
