#include "sync/SistemaSiteProdutos.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "sync/ConexaoSync.h"

namespace zarn {

namespace {

std::string n(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::string TSistemaSiteProdutos::sqlGetLast() const {
    return "select (codigo * 1) as codigo from " + tabelaSite() + " order by codigo desc limit 1";
}

std::string TSistemaSiteProdutos::selectCarga() const { return " select * from produtos order by cast(codigo as int)"; }

std::string TSistemaSiteProdutos::selectSemOld(std::int64_t last) const {
    return " select * from produtos  where cast(codigo as int) <= " + n(last) + " order by cast(codigo as int) desc";
}

std::string TSistemaSiteProdutos::selectMaiorQue(std::int64_t last) const {
    return " select * from produtos where cast(codigo as int) > " + n(last);
}

std::string TSistemaSiteProdutos::selectComparacao(bool restrita) const {
    return consultaComparacao("produtos", "prd", nomesDoComando("produtos", ComandoSync::Comparacao), restrita);
}

std::string TSistemaSiteProdutos::insertCarga() const { return insertPadrao(ComandoSync::Carga); }

std::string TSistemaSiteProdutos::insertIncremental() const { return insertPadrao(ComandoSync::Incremental); }

std::string TSistemaSiteProdutos::update() const { return updatePadrao(); }

void TSistemaSiteProdutos::recargaCompleta() {
    if (apagarBaseSite()) gerarSqlInicialInsertSite();
}

std::int64_t TSistemaSiteProdutos::getLastProdutoOld() {
    // Reported under the site operation's name.
    if (!localConectado()) {
        naoConectado("getLastProdutoSite");
        return 0;
    }
    try {
        auto v = local().valorTexto(
            "select cast(codigo as int) as codigo from produtos order by cast(codigo as int) desc limit 1");
        return v ? std::stoll(*v) : 0;
    } catch (const std::exception& e) {
        // The old copy cannot be read: the deletion check then reloads the table in full (once).
        falhaComparacao("getLastProdutoSite", e.what());
        return 0;
    }
}

namespace {

// The codes of a query's single column, sorted and distinct, and whether one of them was NULL.
CodigosInteiros lerCodigos(SqliteDb& db, const std::string& sql) {
    CodigosInteiros c;
    SqliteStmt q = db.preparar(sql);
    while (q.passo()) {
        if (q.nulo(0))
            c.nulo = true;
        else
            c.valores.push_back(q.inteiro(0));
    }
    std::sort(c.valores.begin(), c.valores.end());
    c.valores.erase(std::unique(c.valores.begin(), c.valores.end()), c.valores.end());
    return c;
}

size_t contarFora(const std::vector<std::int64_t>& de, const std::vector<std::int64_t>& em) {
    // Both sorted: one merge.
    size_t n = 0;
    auto j = em.begin();
    for (std::int64_t v : de) {
        while (j != em.end() && *j < v) ++j;
        if (j == em.end() || *j != v) ++n;
    }
    return n;
}

}  // namespace

std::int64_t contarDiferencasDeCodigos(const CodigosInteiros& novos, const CodigosInteiros& antigos) {
    // The rows of
    //   select a from novos where a not in (select b from antigos)
    //   union select b from antigos where b not in (select a from novos)
    // counted with their SQL NULL logic. The mobile database's codes `a` are those at or below `last`, so
    // none is NULL. A NULL among the old codes makes every "a not in" unknown, so that side gives no row;
    // an old NULL code is a row of its own (one, after the union) only when there are no new codes.
    std::int64_t n = static_cast<std::int64_t>(contarFora(antigos.valores, novos.valores));
    if (!antigos.nulo) n += static_cast<std::int64_t>(contarFora(novos.valores, antigos.valores));
    if (antigos.nulo && novos.valores.empty()) ++n;
    return n;
}

std::int64_t diferencasDeCodigos(SqliteDb& local, std::int64_t last) {
    // Each table is read once, instead of once per side with a temporary index per "not in".
    const CodigosInteiros novos = lerCodigos(
        local, "select cast(codigo as int) from main.produtos where cast(codigo as int) <= " + std::to_string(last));
    return contarDiferencasDeCodigos(novos, lerCodigos(local, "select cast(codigo as int) from ret_old.produtos"));
}

std::int64_t TSistemaSiteProdutos::analisarDiferencasOld(std::int64_t last) {
    if (!localConectado()) {
        naoConectado("analisarDiferencasOld");
        return 0;
    }
    try {
        local().executar(attachOld());
        const std::int64_t linhas = diferencasDeCodigos(local(), last);
        local().executar("detach ret_old");
        return linhas;
    } catch (const std::exception& e) {
        falhaComparacao("analisarDiferencasOld", e.what());
        return 0;
    }
}

bool TSistemaSiteProdutos::apagarBaseSite() {
    makeConMysql();
    if (!siteConectado()) {
        naoConectado("apagarBaseSite");
        return false;
    }
    try {
        site().executar("delete from " + tabelaSite());
        siteFicouVazio();
        return true;
    } catch (const std::exception& e) {
        reportar("apagarBaseSite", e.what());
        return false;
    }
}

bool TSistemaSiteProdutos::verificarExclusoes() {
    bool manter = false;  // the comparison prepared by the walk goes on in sincronizarProdutos
    struct Fim {
        TSistemaSiteProdutos& m;
        bool& manter;
        ~Fim() {
            if (!manter) m.fechar();
        }
    } fim{*this, manter};
    if (!makeConMysql()) return false;
    std::error_code ec;
    if (!std::filesystem::exists(arquivoOld(), ec)) return apagarBaseSite();
    inicioComparacao();
    // The walk of both files that the comparison with the old copy makes gives the codes of both: the
    // greatest old code (getLastProdutoOld) and the difference query's count, without reading either file
    // again. The comparison then goes on from that walk, on this connection.
    CandidatosComparacao lidos;
    if (tomarComparacaoAdiantada(&lidos) || (makeConSqlite("") && prepararComparacao(lidos))) {
        if (lidos.codigosNovos && lidos.codigosAntigos) {
            const std::vector<std::int64_t>& antigos = lidos.codigosAntigos->valores;
            const std::int64_t maior = antigos.empty() ? 0 : antigos.back();
            // The walk's codes are sorted: those up to the greatest old code are a prefix of them.
            const std::vector<std::int64_t>& novos = lidos.codigosNovos->valores;
            CodigosInteiros ateMaior;
            ateMaior.valores.assign(novos.begin(), std::upper_bound(novos.begin(), novos.end(), maior));
            manter = contarDiferencasDeCodigos(ateMaior, *lidos.codigosAntigos) == 0;
            if (manter) return false;
            fechar();
            return apagarBaseSite();
        }
        fechar();  // a code the walk could not settle: SQLite counts them
    }
    makeConSqlite(".old");
    const std::int64_t maior = getLastProdutoOld();
    makeConSqlite("");
    // An old copy that cannot be compared reloads the table in full, so that its error does not come
    // back on every export.
    if (analisarDiferencasOld(maior) > 0 || comparacaoFalhou()) return apagarBaseSite();
    return false;
}

}  // namespace zarn
