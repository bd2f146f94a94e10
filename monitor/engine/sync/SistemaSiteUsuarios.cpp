#include "sync/SistemaSiteUsuarios.h"

#include <sqlite3.h>

#include <set>

#include "base/LogFiles.h"
#include "base/TextUtil.h"
#include "sync/ConexaoSync.h"

namespace zarn {

void TSistemaSiteUsuarios::sincronizarUsuarios() {
    const int antes = falhasReportadas();
    sincronizar();
    // Only after a clean sync: a site or a file that failed just now is not trusted to say who left.
    if (falhasReportadas() == antes) removerUsuariosAusentes();
}

int TSistemaSiteUsuarios::removerUsuariosAusentes() {
    struct Fim {
        TSistemaSiteUsuarios& m;
        ~Fim() { m.fechar(); }
    } fim{*this};
    if (!makeConSqlite() || !makeConMysql()) return 0;
    try {
        std::set<std::int64_t> locais;
        auto st = local().preparar("select codigo from usuarios");
        while (st.passo()) {
            if (st.nulo(0)) continue;
            if (st.tipo(0) == SQLITE_INTEGER) {
                locais.insert(st.inteiro(0));
                continue;
            }
            try {
                locais.insert(paraInteiro(trim(st.texto(0))));
            } catch (const std::exception&) {
                // A code that is not a number cannot match the site's integer codes.
            }
        }
        if (locais.empty()) {
            gravarLogData(" Erro: Nenhum usuario na base de dados movel; nenhum usuario removido do site");
            return 0;
        }
        int removidos = 0;
        for (const auto& linha : site().consultar("select codigo, login from " + tabelaSite())) {
            if (!linha[0]) continue;
            const std::int64_t codigo = paraInteiro(*linha[0]);
            if (locais.count(codigo)) continue;
            site().executar("delete from " + tabelaSite() + " where codigo = " + std::to_string(codigo));
            ++removidos;
            gravarLogData(" OK: Usuario removido do site: codigo " + std::to_string(codigo) + ", login " +
                          linha[1].value_or(""));
        }
        return removidos;
    } catch (const std::exception& e) {
        reportar("removerUsuariosAusentes", e.what());
        return 0;
    }
}

const std::vector<ColunaSync>& TSistemaSiteUsuarios::colunasUsuarios() {
    using T = TipoParametro;
    constexpr Tratamento E = Tratamento::Escapado;
    static const std::vector<ColunaSync> c = {{"codigo", T::Inteiro},         {"login", T::Texto, E, E},
                                              {"senha", T::Texto, E, E},      {"rota", T::Texto, E, E},
                                              {"gerente", T::Texto, E, E},    {"perc_bonif", T::Real},
                                              {"exibe_cust", T::Texto, E, E}, {"exibe_c_op", T::Texto, E, E}};
    return c;
}

std::string TSistemaSiteUsuarios::sqlGetLast() const {
    return "select codigo from " + tabelaSite() + " order by codigo desc limit 1";
}

std::string TSistemaSiteUsuarios::selectSemOld(std::int64_t last) const {
    return " select * from usuarios  where codigo <= " + std::to_string(last) + " order by codigo desc";
}

std::string TSistemaSiteUsuarios::selectMaiorQue(std::int64_t last) const {
    return " select * from usuarios where codigo > " + std::to_string(last);
}

std::string TSistemaSiteUsuarios::selectComparacao(bool restrita) const {
    std::vector<std::string> comparadas;
    for (const auto& c : colunasUsuarios()) comparadas.push_back(c.nome);
    return consultaComparacao("usuarios", "usr", comparadas, restrita);
}

std::string TSistemaSiteUsuarios::valorParametro(const ColunaSync& c) const {
    return c.nome == "senha" ? "md5(:senha)" : ":" + c.nome;
}

std::string TSistemaSiteUsuarios::insertCarga() const {
    // A site table that lacks a column gets the statement without it.
    if (!todasNoSite(colunasUsuarios().size())) return insertPadrao(colunasUsuarios().size());
    return "insert into " + tabelaSite() +
           " ( codigo, login, senha, rota, gerente, perc_bonif, exibe_cust, exibe_c_op)" +
           " values(:codigo, :login, md5(:senha), :rota, :gerente, :perc_bonif, :exibe_cust, :exibe_c_op) ";
}

std::string TSistemaSiteUsuarios::update() const {
    if (!todasNoSite(colunasUsuarios().size())) return updatePadrao(colunasUsuarios().size());
    return "update " + tabelaSite() + " set " + " codigo     = :codigo     , " + " login      = :login      , " +
           " senha      = md5(:senha) , " + " rota       = :rota       , " + " gerente    = :gerente    , " +
           " perc_bonif = :perc_bonif , " + " exibe_cust = :exibe_cust , " + " exibe_c_op = :exibe_c_op   " +
           " where codigo = :_codigo    ";
}

}  // namespace zarn
