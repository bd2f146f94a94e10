#include "sync/SistemaSiteClientes.h"

namespace zarn {

const std::vector<ColunaSync>& TSistemaSiteClientes::colunasClientes() {
    using T = TipoParametro;
    constexpr Tratamento E = Tratamento::Escapado, L = Tratamento::ComoLido;
    static const std::vector<ColunaSync> c = {{"codigo", T::Inteiro},
                                              {"nome", T::Texto, E, E},
                                              {"razao", T::Texto, E, E},
                                              {"cnpj", T::Texto, E, E},
                                              {"telefone", T::Texto, E, E},
                                              {"contato", T::Texto, E, E},
                                              {"email", T::Texto, E, E},
                                              {"rota", T::Texto, E, E},
                                              {"vencidos", T::Real},
                                              {"a_vencer", T::Real},
                                              {"limite", T::Real},
                                              {"liberado", T::Texto, L, L},
                                              {"tabela", T::Inteiro},
                                              {"cidade", T::Texto, E, E},
                                              {"uf", T::Texto, L, L},
                                              {"bairro", T::Texto, E, E},
                                              {"endereco", T::Texto, E, E},
                                              {"vendedor", T::Inteiro},
                                              {"perc_bonif", T::Real},
                                              {"tot_faturado", T::Real},
                                              {"tot_bonificado", T::Real},
                                              {"data_ini_f", T::Texto, E, E},
                                              {"mapeamento", T::Texto, E, E},
                                              {"obs", T::Texto, E, E},
                                              {"extrato", T::Texto, E, E}};
    return c;
}

std::string TSistemaSiteClientes::sqlGetLast() const {
    return "select (codigo * 1) as codigo from " + tabelaSite() + " order by codigo desc limit 1";
}

std::string TSistemaSiteClientes::selectCarga() const { return " select * from clientes order by cast(codigo as int)"; }

std::string TSistemaSiteClientes::selectSemOld(std::int64_t last) const {
    return " select * from clientes  where cast(codigo as int) <= " + std::to_string(last) +
           " order by cast(codigo as int) desc";
}

std::string TSistemaSiteClientes::selectMaiorQue(std::int64_t last) const {
    return " select * from clientes where cast(codigo as int) > " + std::to_string(last);
}

std::string TSistemaSiteClientes::selectComparacao(bool restrita) const {
    std::vector<std::string> comparadas;
    for (const auto& c : colunasClientes()) comparadas.push_back(c.nome);
    return consultaComparacao("clientes", "cli", comparadas, restrita);
}

std::string TSistemaSiteClientes::insertCarga() const { return insertPadrao(colunasClientes().size()); }

std::string TSistemaSiteClientes::update() const { return updatePadrao(colunasClientes().size()); }

}  // namespace zarn
