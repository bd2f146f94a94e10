/*
 * Builds the SQL text with which the clients table takes part in the shared sync; the base class
 * decides which statements run.
 */
#include "sync/SistemaSiteClientes.h"

namespace zarn {

std::string TSistemaSiteClientes::sqlGetLast() const {
    // Sorting goes by the numeric alias, so code 10 ranks above 9; as text, 9 would win.
    return "select (codigo * 1) as codigo from " + tabelaSite() + " order by codigo desc limit 1";
}

std::string TSistemaSiteClientes::selectCarga() const { return " select * from clientes order by cast(codigo as int)"; }

std::string TSistemaSiteClientes::selectSemOld(std::int64_t last) const {
    return " select * from clientes  where cast(codigo as int) <= " + std::to_string(last) +
           " order by cast(codigo as int) desc";
}

std::string TSistemaSiteClientes::selectMaiorQue(std::int64_t last) const {
    // Strictly above, where selectSemOld takes up to and including last: with last 50, client 50
    // is updated and 51 inserted.
    return " select * from clientes where cast(codigo as int) > " + std::to_string(last);
}

std::string TSistemaSiteClientes::selectComparacao(bool restrita) const {
    return consultaComparacao("clientes", "cli", nomesDoComando("clientes", ComandoSync::Comparacao), restrita);
}

// Incremental inserts reuse this statement, so a change here affects both.
std::string TSistemaSiteClientes::insertCarga() const { return insertPadrao(ComandoSync::Carga); }

std::string TSistemaSiteClientes::update() const { return updatePadrao(); }

}  // namespace zarn
