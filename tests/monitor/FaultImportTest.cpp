// ZARN_TEST_THREADS: the import worker runs on its own thread while the engine waits for it.
// The site's MariaDB server goes away during an import: the monitor keeps running, sai.txt never claims
// "ok", no order file is left half-made and no order is marked; once the server is back the next
// trigger writes every order exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DbfreadTable.h"
#include "FaultTestSupport.h"
#include "MonitorEngine.h"
#include "MonitorState.h"
#include "ServidorMudo.h"
#include "SiteOrdersFixture.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "orders/ImportWorker.h"
#include "orders/Pedidos.h"
#include "services/MonitorServices.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

const std::vector<std::string> kPedidos = {"201", "202", "203", "204", "205"};

class FaultImport : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        gConfig.emp1.cnpj = p;
        // Commits reach the disk at once, so that a killed server keeps the orders written before it.
        db().executar("SET GLOBAL innodb_flush_log_at_trx_commit = 1");
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        std::string valores;
        for (const auto& n : kPedidos)
            valores +=
                (valores.empty() ? "" : ",") + std::string("(") + n + ", 7, 500, 'Cliente " + n + "', 9.5, -1, '')";
        db().executar("INSERT INTO " + t("pedidos") +
                      " (numero, vendedor, codCliente, nFant, total, statusRetorno, identificacao) VALUES " + valores);
        // The engine's waits sleep a little for real and give the test a look at each turn.
        definirDormir([this](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
            if (aCadaEspera) aCadaEspera();
        });
    }
    void TearDown() override {
        aCadaEspera = {};
        TTPedidos::aguardarTodos();
        definirDormir({});
        if (!db().rodando()) db().start();
        SiteOrdersTest::TearDown();
    }

    void pedirImportacao() { test::escreverArquivo(imp("import.txt"), ""); }
    std::vector<std::string> pedidosNoArquivo() {
        std::vector<std::string> r;
        for (const auto& reg : test::lerComDbfread(imp("pedidos.dbf")).registros) r.push_back(reg.at("COD_PED"));
        std::sort(r.begin(), r.end());
        return r;
    }
    std::string marcados() {
        return valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE statusTrivo IS NOT NULL AND statusTrivo <> 0");
    }

    // After the failed import: nothing was claimed, written or marked; then the server returns and the
    // next trigger is served with every order once.
    void conferirFalhaERecuperacao(MonitorEngine& engine) {
        EXPECT_FALSE(gImportando);
        EXPECT_TRUE(gImportacaoFinalizada);
        EXPECT_FALSE(fs::exists(imp("import.txt")));
        EXPECT_FALSE(startsWith(sai(), "ok")) << sai();
        EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
        for (const char* w : {"ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"}) EXPECT_FALSE(fs::exists(imp(w))) << w;
        EXPECT_TRUE(contains(log(), " Erro: ") || contains(log(), " ERRO: ")) << log();

        db().start();
        EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos")), std::to_string(kPedidos.size()));
        EXPECT_EQ(marcados(), "0");
        pedirImportacao();
        engine.tickImportacao();
        EXPECT_EQ(sai(), "ok\r\n") << log();
        ASSERT_TRUE(fs::exists(imp("pedidos.dbf"))) << log();
        EXPECT_EQ(pedidosNoArquivo(), kPedidos);
    }

    test::JobsReais jobs;
    std::function<void()> aCadaEspera;
};

TEST_F(FaultImport, ServerDownWhenTheImportStarts) {
    MonitorEngine engine(jobs);
    db().stop();
    pedirImportacao();
    engine.tickImportacao();
    conferirFalhaERecuperacao(engine);
}

TEST_F(FaultImport, ServerKilledWhileTheWorkerReadsTheOrders) {
    // A session of the site's holds the order table, so that the worker waits inside its read; the
    // server is killed while it waits.
    test::MariaDbServer& servidor = db();
    std::thread bloqueio([&] {
        try {
            servidor.executar("LOCK TABLES " + t("pedidos") + " WRITE; DO SLEEP(120)");
        } catch (const std::exception&) {
            // the server was killed under it
        }
    });
    auto contar = [&](const std::string& onde) {
        return valor("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE " + onde);
    };
    for (int i = 0; i < 200 && contar("INFO LIKE '%SLEEP(120)%'") == "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    bool morto = false;
    aCadaEspera = [&] {
        if (morto || contar("USER = 'zarn' AND STATE LIKE 'Waiting for table%'") == "0") return;
        db().matar();
        morto = true;
    };
    MonitorEngine engine(jobs);
    pedirImportacao();
    engine.tickImportacao();
    aCadaEspera = {};
    bloqueio.join();
    ASSERT_TRUE(morto) << "the worker never waited on the order table\n" << log();
    conferirFalhaERecuperacao(engine);
}

// CONFIG keys of monitor.ini (the time limits) and DADOS/PORT.
void ajustarIni(const fs::path& ini, const std::vector<std::pair<std::string, std::string>>& chaves) {
    IniFile f(ini);
    for (const auto& [secao_chave, valor] : chaves) {
        const auto barra = secao_chave.find('/');
        f.writeString(secao_chave.substr(0, barra), secao_chave.substr(barra + 1), valor);
    }
    f.save();
}

TEST_F(FaultImport, ASiteThatAcceptsAndStaysSilentEndsTheJobWithinItsLimit) {
    test::ServidorMudo mudo;
    ajustarIni(tmp / "home" / "monitor.ini",
               {{"DADOS/PORT", std::to_string(mudo.port())}, {"CONFIG/tempoConexao", "1"}});
    MonitorEngine engine(jobs);
    pedirImportacao();
    const auto inicio = std::chrono::steady_clock::now();
    engine.tickImportacao();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
    EXPECT_TRUE(startsWith(sai(), "erro")) << sai();
    EXPECT_TRUE(contains(log(), "(servidor 127.0.0.1:" + std::to_string(mudo.port()) +
                                    ", TLS desligado; limite de conexão "
                                    "tempoConexao = 1 s)"))
        << log();
    // The monitor goes on: the next trigger is served (and fails the same way, as quickly).
    EXPECT_FALSE(gImportando);
    fs::remove(imp("sai.txt"));
    pedirImportacao();
    engine.tickImportacao();
    EXPECT_FALSE(fs::exists(imp("import.txt")));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
}

TEST_F(FaultImport, AStatementTheServerNeverAnswersEndsTheJobWithinTheDatabaseLimit) {
    // A session of the site's holds the order table: the worker's read gets no answer at all.
    test::MariaDbServer& servidor = db();
    std::thread bloqueio([&] {
        try {
            servidor.executar("LOCK TABLES " + t("pedidos") + " WRITE; DO SLEEP(4)");
        } catch (const std::exception&) {}
    });
    for (int i = 0; i < 200 && valor("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                     "'%SLEEP(4)%'") == "0";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ajustarIni(tmp / "home" / "monitor.ini", {{"CONFIG/tempoBanco", "1"}});
    MonitorEngine engine(jobs);
    pedirImportacao();
    engine.tickImportacao();
    bloqueio.join();
    EXPECT_TRUE(startsWith(sai(), "erro")) << sai();
    EXPECT_TRUE(contains(log(), "(servidor 127.0.0.1:" + std::to_string(db().porta()) +
                                    "; limite tempoBanco = 1 s por leitura ou escrita)"))
        << log();
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
    EXPECT_EQ(marcados(), "0");
    ajustarIni(tmp / "home" / "monitor.ini", {{"CONFIG/tempoBanco", "120"}});
    pedirImportacao();
    engine.tickImportacao();
    EXPECT_EQ(sai(), "ok\r\n") << log();
    EXPECT_EQ(pedidosNoArquivo(), kPedidos);
}

// Trigger mode: a set a kill left unfinished is finished (or removed) when the ERP next asks, and the
// ERP takes the finished set before any new import.
TEST_F(FaultImport, AnInterruptedSetIsFinishedOrRemovedWhenTheErpAsks) {
    MonitorEngine engine(jobs);
    pedirImportacao();
    engine.tickImportacao();
    ASSERT_TRUE(fs::exists(imp("pedidos.dbf"))) << log();
    fs::rename(imp("pedidos.dbf"), imp("ped_tmp.dbf"));  // stopped before the last move
    pedirImportacao();
    engine.tickImportacao();
    EXPECT_TRUE(contains(log(), " Arquivos de pedidos interrompidos concluídos em ")) << log();
    EXPECT_FALSE(fs::exists(imp("ped_tmp.dbf")));
    EXPECT_EQ(pedidosNoArquivo(), kPedidos);
    EXPECT_TRUE(fs::exists(imp("import.txt")));  // served once the ERP has taken this set

    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(imp(f));
    test::escreverArquivo(imp("ped_tmp.dbf"), "half-written");  // stopped while filling
    test::escreverArquivo(imp("itp_tmp.dbf"), "");
    engine.tickImportacao();
    EXPECT_TRUE(contains(log(), " Arquivos de pedidos incompletos removidos de ")) << log();
    EXPECT_EQ(sai(), "ok\r\n") << log();
    EXPECT_EQ(pedidosNoArquivo(), kPedidos);
}

}  // namespace
}  // namespace zarn
