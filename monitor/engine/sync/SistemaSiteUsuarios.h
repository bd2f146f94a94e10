// uSistemaSiteusuarios: the company's site table of sales users kept in line with the mobile database's
// users; the site keeps each password as the server's MD5 digest of the (escaped) text sent to it. A user
// who is no longer in the mobile database is removed from the site, so a seller taken out of the ERP
// loses the site's login.
#pragma once
#include "sync/SincronizacaoTabela.h"

namespace zarn {

class TSistemaSiteUsuarios : public TSincronizacaoTabela {
public:
    using TSincronizacaoTabela::TSincronizacaoTabela;

    // Inserts and updates (the shared decision), then removes the site's users that the mobile database no
    // longer holds.
    void sincronizarUsuarios();
    // Deletes from the site table every user whose code the mobile database's users lack, one log line
    // each; with no user at all in the mobile database (a faulty export) it removes none and says why.
    // The rows removed; failures are reported as the other operations' and give 0.
    int removerUsuariosAusentes();
    std::int64_t getLastusuariosite() { return getLastSite(); }

protected:
    std::string tabelaLocal() const override { return "usuarios"; }
    std::string nomeGetLast() const override { return "getLastusuariosite"; }
    std::string sqlGetLast() const override;
    std::string maiorCodigoAgregado() const override { return "max(codigo)"; }
    std::string selectCarga() const override { return " select * from usuarios order by codigo"; }
    std::string selectSemOld(std::int64_t last) const override;
    std::string selectMaiorQue(std::int64_t last) const override;
    std::string selectComparacao(bool restrita) const override;
    std::string insertCarga() const override;
    std::string insertIncremental() const override { return insertCarga(); }
    std::string update() const override;
};

}  // namespace zarn
