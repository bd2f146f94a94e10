// uSistemaSiteProdutos: the company's site products table kept in line with the mobile database's
// products, with the deletion check that empties the site table for a full reload when products were
// removed, or added at or below the old copy's greatest code, since the last sync.
#pragma once
#include "sync/SincronizacaoTabela.h"

namespace zarn {

class SqliteDb;

// The deletion check's count on a connection with the old copy attached as ret_old: the distinct product
// codes (as integers) at or below `last` that the old copy lacks, and those of the old copy that the
// mobile database lacks at or below `last`.
std::int64_t diferencasDeCodigos(SqliteDb& local, std::int64_t last);
// The same count from the codes read: `novos` those of the mobile database at or below `last`.
std::int64_t contarDiferencasDeCodigos(const CodigosInteiros& novos, const CodigosInteiros& antigos);

class TSistemaSiteProdutos : public TSincronizacaoTabela {
public:
    using TSincronizacaoTabela::TSincronizacaoTabela;

    void sincronizarProdutos() { sincronizar(); }
    std::int64_t getLastProdutoSite() { return getLastSite(); }
    bool verificarExclusoes();
    std::int64_t getLastProdutoOld();
    std::int64_t analisarDiferencasOld(std::int64_t last);
    bool apagarBaseSite();

protected:
    std::string tabelaLocal() const override { return "produtos"; }
    std::string nomeGetLast() const override { return "getLastProdutoSite"; }
    std::string sqlGetLast() const override;
    std::string maiorCodigoAgregado() const override { return "max(codigo * 1)"; }
    std::string selectCarga() const override;
    std::string selectSemOld(std::int64_t last) const override;
    std::string selectMaiorQue(std::int64_t last) const override;
    bool maiorQuePeloInteiro() const override { return true; }
    std::string selectComparacao(bool restrita) const override;
    std::string insertCarga() const override;
    std::string insertIncremental() const override;
    std::string update() const override;

public:
    // The site table emptied and loaded in full.
    void recargaCompleta() override;
};

}  // namespace zarn
