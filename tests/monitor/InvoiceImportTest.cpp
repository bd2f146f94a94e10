// ZARN_TEST_THREADS: the import worker runs on its own thread while the engine waits for it.
// Invoice mode through the import timer with the real jobs: whatever state a kill, a crash or an outside
// hand leaves stillCommit.xml and the order files in, the imports go on and every order reaches the
// ERP's files exactly once, with its items.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DbfreadTable.h"
#include "FaultTestSupport.h"
#include "MonitorEngine.h"
#include "SiteOrdersFixture.h"
#include "base/TextUtil.h"
#include "orders/ImportWorker.h"
#include "orders/Pedidos.h"
#include "services/MonitorServices.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

class InvoiceImport : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        gConfig.emp1.cnpj = p;
        gConfig.usaNotaFiscal = true;
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        // Order 301 on two routes, and 302.
        novo(301, "7", 3017);
        novo(301, "9", 3019);
        novo(302, "7", 3027);
        definirDormir([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20))); });
    }
    void TearDown() override {
        TTPedidos::aguardarTodos();
        definirDormir({});
        SiteOrdersTest::TearDown();
    }

    void novo(int numero, const std::string& rota, int item) {
        db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, total) VALUES (" +
                      std::to_string(numero) + ", '" + rota + "', -1, 1);INSERT INTO " + t("itens") +
                      " (numPedido, identificacao, codItem, quantidade, valor, subTotal) VALUES (" +
                      std::to_string(numero) + ", '" + rota + "', " + std::to_string(item) + ", 1, 1, 1)");
    }

    // The ERP takes the three files: each order "numero/rota" with its items, counted.
    void erpToma() {
        for (const auto& r : test::lerComDbfread(imp("pedidos.dbf")).registros)
            ++noErp[r.at("COD_PED") + "/" + r.at("ROTA")];
        for (const auto& r : test::lerComDbfread(imp("it_ped.dbf")).registros)
            ++noErp[r.at("COD_PED") + "/" + r.at("ROTA") + ":" + r.at("COD_ITEM")];
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(imp(f));
    }
    // Import ticks, the ERP taking the files whenever they are there.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            engine.tickImportacao();
            if (fs::exists(imp("pedidos.dbf"))) erpToma();
        }
    }
    // Every order (and item) in the ERP's files exactly once, and taken on the site.
    void conferirCadaPedidoUmaVez(const std::map<std::string, int>& extra = {}) {
        std::map<std::string, int> esperado = {{"301/7", 1},        {"301/7:'3017'", 1}, {"301/9", 1},
                                               {"301/9:'3019'", 1}, {"302/7", 1},        {"302/7:'3027'", 1}};
        esperado.insert(extra.begin(), extra.end());
        EXPECT_EQ(noErp, esperado) << log();
        EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE sttrivo <> 'S' OR standroid <> 'S'"), "0");
        EXPECT_FALSE(fs::exists(imp("stillCommit.xml")));
        for (const char* w : {"ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"}) EXPECT_FALSE(fs::exists(imp(w))) << w;
    }
    // Moves the final files back to their work names, as a kill before (some of) the moves leaves them.
    void desfazerMovimentos(std::initializer_list<std::pair<const char*, const char*>> nomes) {
        for (auto [final, trabalho] : nomes) fs::rename(imp(final), imp(trabalho));
    }

    test::JobsReais jobs;
    MonitorEngine engine{jobs};
    std::map<std::string, int> noErp;
};

// stillCommit.xml found empty, cut or missing once the ERP has taken the files: the site's own record
// (written, not yet taken) stands in for it; imports are not blocked, and nothing is written twice.
TEST_F(InvoiceImport, DamagedOrMissingStillCommitNeitherBlocksNorDuplicates) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> estragar;
        bool logado;
    } casos[] = {
        {"empty", [](const fs::path& f) { test::escreverArquivo(f, ""); }, true},
        {"cut",
         [](const fs::path& f) {
             const std::string x = test::lerArquivo(f);
             test::escreverArquivo(f, x.substr(0, x.size() / 2));
         },
         true},
        {"no rows",
         [](const fs::path& f) {
             DataSet d;
             d.carregarXml(f);
             d.esvaziar();
             test::escreverArquivo(f, d.paraXml());
         },
         true},
        {"missing", [](const fs::path& f) { fs::remove(f); }, false},
    };
    int numero = 400;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ++numero;
        novo(numero, "7", numero * 10);
        engine.tickImportacao();  // writes the new orders and stillCommit.xml
        ASSERT_TRUE(fs::exists(imp("pedidos.dbf"))) << log();
        ASSERT_TRUE(fs::exists(imp("stillCommit.xml")));
        erpToma();
        c.estragar(imp("stillCommit.xml"));
        fs::remove(tmp / "home" / "log.txt");
        ticks(3);
        EXPECT_EQ(contains(log(), "stillCommit.xml vazio ou danificado"), c.logado) << log();
        EXPECT_EQ(noErp[std::to_string(numero) + "/7"], 1) << log();
    }
    conferirCadaPedidoUmaVez({{"401/7", 1},
                              {"401/7:'4010'", 1},
                              {"402/7", 1},
                              {"402/7:'4020'", 1},
                              {"403/7", 1},
                              {"403/7:'4030'", 1},
                              {"404/7", 1},
                              {"404/7:'4040'", 1}});
}

// The states a kill leaves the folder in, between filling the work files and the last move: the next
// tick finishes a set that was complete (making the site's written mark again when it may be missing),
// or removes one that was not, and says so; every order then reaches the ERP once.
TEST_F(InvoiceImport, AnInterruptedSetIsFinishedOrRemoved) {
    struct Caso {
        const char* nome;
        std::function<void()> interromper;
        const char* linha;
    } casos[] = {
        {"recorded, not yet marked nor moved",
         [&] {
             desfazerMovimentos(
                 {{"pedidos.dbf", "ped_tmp.dbf"}, {"it_ped.dbf", "itp_tmp.dbf"}, {"st_ped.dbf", "stp_tmp.dbf"}});
             db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
         },
         " Arquivos de pedidos interrompidos concluídos em "},
        {"stopped while moving",
         [&] {
             desfazerMovimentos({{"pedidos.dbf", "ped_tmp.dbf"}});
         },
         " Arquivos de pedidos interrompidos concluídos em "},
        {"stopped while filling",
         [&] {
             desfazerMovimentos({{"pedidos.dbf", "ped_tmp.dbf"}, {"it_ped.dbf", "itp_tmp.dbf"}});
             fs::remove(imp("st_ped.dbf"));
             fs::remove(imp("stillCommit.xml"));
             test::escreverArquivo(imp("stillCommit.xml.0123456789ab.tmp"), "<DATAP");
             db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
         },
         " Arquivos de pedidos incompletos removidos de "},
        {"recorded, the record damaged since",
         [&] {
             desfazerMovimentos(
                 {{"pedidos.dbf", "ped_tmp.dbf"}, {"it_ped.dbf", "itp_tmp.dbf"}, {"st_ped.dbf", "stp_tmp.dbf"}});
             test::escreverArquivo(imp("stillCommit.xml"), "<?xml version=\"1.0\"?><DATAPACKET");
         },
         " Arquivos de pedidos incompletos removidos de "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N', sttrivo = 'N'");
        noErp.clear();
        engine.tickImportacao();
        ASSERT_TRUE(fs::exists(imp("pedidos.dbf"))) << log();
        c.interromper();
        fs::remove(tmp / "home" / "log.txt");
        ticks(4);
        EXPECT_TRUE(contains(log(), c.linha)) << log();
        EXPECT_FALSE(fs::exists(imp("stillCommit.xml.0123456789ab.tmp")));
        conferirCadaPedidoUmaVez();
    }
}

// A set that must be finished while the site cannot be reached waits, and no import writes over it.
TEST_F(InvoiceImport, ASetThatWaitsForTheSiteBlocksTheImport) {
    engine.tickImportacao();
    ASSERT_TRUE(fs::exists(imp("pedidos.dbf")));
    desfazerMovimentos({{"pedidos.dbf", "ped_tmp.dbf"}, {"it_ped.dbf", "itp_tmp.dbf"}, {"st_ped.dbf", "stp_tmp.dbf"}});
    const std::string antes = test::lerArquivo(imp("ped_tmp.dbf"));
    db().stop();
    ticks(2);
    EXPECT_EQ(test::lerArquivo(imp("ped_tmp.dbf")), antes);
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
    EXPECT_TRUE(contains(log(), " aguardam o site: ")) << log();
    db().start();
    ticks(3);
    conferirCadaPedidoUmaVez();
}

}  // namespace
}  // namespace zarn
