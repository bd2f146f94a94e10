// uSistemaSiteClientes: the company's site clients table kept in line with the mobile database's
// clients (full load when the site table is empty; otherwise updates of changed clients and inserts above
// the site's greatest code). A client removed locally stays on the site.
#pragma once
#include "sync/SincronizacaoTabela.h"

namespace zarn {

class TSistemaSiteClientes : public TSincronizacaoTabela {
public:
    using TSincronizacaoTabela::TSincronizacaoTabela;

    void sincronizarClientes() { sincronizar(); }
    std::int64_t getLastclientesite() { return getLastSite(); }

protected:
    std::string tabelaLocal() const override { return "clientes"; }
    std::string nomeGetLast() const override { return "getLastclientesite"; }
    std::string sqlGetLast() const override;
    std::string maiorCodigoAgregado() const override { return "max(codigo * 1)"; }
    std::string selectCarga() const override;
    std::string selectSemOld(std::int64_t last) const override;
    std::string selectMaiorQue(std::int64_t last) const override;
    bool maiorQuePeloInteiro() const override { return true; }
    std::string selectComparacao(bool restrita) const override;
    std::string insertCarga() const override;
    std::string insertIncremental() const override { return insertCarga(); }
    std::string update() const override;
};

}  // namespace zarn
