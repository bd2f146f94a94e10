// The site's MariaDB server is killed while the export sends the ERP's order statuses (ped_st.dbf): the
// step reports the failure, ped_st.dbf stays, and the next export, with the server back, brings every
// status to the site.
#include <gtest/gtest.h>

#include <string>

#include "ErpFixtures.h"
#include "SiteOrdersFixture.h"
#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/Pedidos.h"
#include "services/MonitorServices.h"
#include "services/MonitorView.h"
#include "status/StatusPedidos.h"

namespace zarn {
namespace {

constexpr int kPedidos = 120;

// Kills the server when the step is about to send flush number `flush`.
struct VisaoMatar : MonitorView {
    int flush = 0;
    int vistos = 0;
    void mensagem(const std::string& t) override {
        if (t == "Gravando informações de statusPed" && ++vistos == flush) test::MariaDbServer::compartilhado().matar();
    }
};

class FaultStatus : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        db().executar("SET GLOBAL innodb_flush_log_at_trx_commit = 1");
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        std::string s = "INSERT INTO " + t("pedidos") +
                        " (numero, identificacao, statusRetorno, statusInterno, statusTrivo) VALUES ";
        std::string r = "[";
        for (int i = 1; i <= kPedidos; ++i) {
            s += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ", '7', -1, 0, 0)";
            r += (i > 1 ? "," : "") + std::string("[7,") + std::to_string(i) + ",\"3\",12.5,\"conferido\"]";
        }
        db().executar(s);
        test::criarDbf(pedSt(), "ROTA N(5,0); PEDIDO N(10,0); STATUS C(1); VALOR_RET N(12,2); OBS_RET C(40)", r + "]");
        std::filesystem::copy_file(pedSt(), tmp / "exp" / "ped_st.keep");
    }
    void TearDown() override {
        definirVisao(nullptr);
        if (!db().rodando()) db().start();
        SiteOrdersTest::TearDown();
    }
    std::filesystem::path pedSt() const { return tmp / "exp" / "ped_st.dbf"; }
    long long enviados() {
        return std::stoll(valor("SELECT COUNT(*) FROM " + t("pedidos") +
                                " WHERE statusTrivo = 1 AND statusRetorno = 4 AND obsRetorno = 'conferido'"));
    }
    void exportarStatus() {
        auto con = conexao();
        atualizarStatusPed(tmp / "exp", 1, con.get());
    }
};

TEST_F(FaultStatus, ServerKilledAtAFlushKeepsPedStUntilAnExportSendsEverything) {
    struct Caso {
        int flush;           // the flush before which the server dies
        long long escritos;  // statuses on the site after the failed step
    } casos[] = {{1, 0}, {2, 51}, {3, 102}};
    for (const Caso& c : casos) {
        SCOPED_TRACE("killed before flush " + std::to_string(c.flush));
        // Commits reach the disk at once (a restart takes the server's own setting again), so that the
        // killed server keeps what was written before it.
        db().executar("SET GLOBAL innodb_flush_log_at_trx_commit = 1");
        db().executar("UPDATE " + t("pedidos") + " SET statusRetorno = -1, statusTrivo = 0, obsRetorno = NULL");
        VisaoMatar visao;
        visao.flush = c.flush;
        definirVisao(&visao);
        EXPECT_THROW(exportarStatus(), ErroBanco);
        definirVisao(nullptr);
        EXPECT_TRUE(std::filesystem::exists(pedSt()));
        EXPECT_TRUE(contains(log(), " ERRO: Alteração de status de pedido no servidor MySQL da empresa 1 - CNPJ: " + p))
            << log();

        db().start();
        EXPECT_EQ(enviados(), c.escritos);  // whole flushes only
        exportarStatus();
        EXPECT_EQ(enviados(), kPedidos) << log();
        EXPECT_FALSE(std::filesystem::exists(pedSt()));
        // ped_st.dbf for the next case.
        std::filesystem::copy_file(tmp / "exp" / "ped_st.keep", pedSt());
    }
}

}  // namespace
}  // namespace zarn
