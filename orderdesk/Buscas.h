// The search filters of the order desk's grids: expressions for the in-memory dataset's own filter (never
// sent to a server), with what the user typed placed in quoted text literals.
#pragma once
#include <string>
#include <string_view>

namespace zarn {

// `texto` in single quotes, inner quotes doubled.
std::string literalFiltro(std::string_view texto);

// Order list: " upper(nfant) like Q or usuario like Q" (or razao), Q = upper(texto + "%") quoted.
std::string filtroPedidos(std::string_view texto, bool nfant);
// Items of one order: " numPedido = N", and " and upper(descricao) like Q" with Q = upper("%" + texto +
// "%") quoted when the text is not blank.
std::string filtroItens(long long numPedido, std::string_view texto);
// Catalogue viewer: products by description/reference (upper case) or code prefix (as typed).
std::string filtroProdutos(std::string_view texto);
// Clients by trade name (nome, with NFANT) or company name (razao), upper case, or code prefix.
std::string filtroClientes(std::string_view texto, bool nfant);

}  // namespace zarn
