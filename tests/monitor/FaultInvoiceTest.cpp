// ZARN_TEST_THREADS: the invoice watcher runs on its own thread while the server is killed under it.
// The site's MariaDB server is killed during the invoice watcher's pass over many result files: the
// watcher keeps running, every file that was not recorded stays in the folder, and once the server is back
// every result is recorded, each invoice document once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "SiteOrdersFixture.h"
#include "base/TextUtil.h"
#include "invoice/InvoiceWatcher.h"
#include "orders/InvoiceResults.h"
#include "orders/Pedidos.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

constexpr int kArquivos = 40;

class FaultInvoice : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        db().executar("SET GLOBAL innodb_flush_log_at_trx_commit = 1");
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        gConfig.emp1.cnpj = p;
        gConfig.usaNotaFiscal = true;
        definirEmpresaNotas(p, gConfig.emp1.path_export);
        std::string s = "INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, stnf) VALUES ";
        for (int i = 1; i <= kArquivos; ++i)
            s += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ", '7', 0, 'P')";
        db().executar(s);
        // Transmitted invoices of a few hundred kilobytes and error reports, alternately.
        const std::string corpo(300 * 1024, 'x');
        for (int i = 1; i <= kArquivos; ++i) {
            if (i % 2)
                test::escreverArquivo(
                    exp(nome(i)), "<?xml version=\"1.0\"?><nfe n=\"" + std::to_string(i) + "\">" + corpo + "</nfe>");
            else
                test::escreverArquivo(exp(nome(i)), "Rejeicao " + std::to_string(i) + "\r\n");
        }
    }
    void TearDown() override {
        vigia.terminar();
        if (!db().rodando()) db().start();
        esquecerEmpresaNotas();
        SiteOrdersTest::TearDown();
    }
    static std::string nome(int i) { return "NF" + std::to_string(i) + "-7-" + (i % 2 ? "OK.xml" : "ER.txt"); }
    fs::path exp(const std::string& n) const { return tmp / "exp" / n; }
    int restantes() const {
        int n = 0;
        for (int i = 1; i <= kArquivos; ++i) n += fs::exists(exp(nome(i)));
        return n;
    }
    template <class F>
    static bool aguardar(F condicao, int ms = 30000) {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condicao()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    InvoiceWatcher vigia{50};
};

TEST_F(FaultInvoice, ServerKilledDuringAPassLosesNoResult) {
    vigia.iniciar();
    ASSERT_TRUE(aguardar([&] { return restantes() <= kArquivos - 3; })) << log();
    db().matar();
    const int naMorte = restantes();
    ASSERT_GT(naMorte, 0) << "the pass ended before the server was killed";

    // Passes go on failing while the server is away; nothing more is taken from the folder.
    ASSERT_TRUE(aguardar([&] { return contains(log(), " Erro: Envio de dados de nota com problemas."); })) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(restantes(), naMorte);
    const int semServidor = restantes();

    db().start();
    ASSERT_TRUE(aguardar([&] { return restantes() == 0; })) << log();
    vigia.terminar();
    EXPECT_GT(semServidor, 0);

    // Each order carries its result, each transmitted invoice is stored once.
    auto linhas = db().consultar("SELECT p.numero, p.stnf, (SELECT COUNT(*) FROM " + t("notas") +
                                 " n WHERE n.numPedido = p.numero AND n.rota = '7') FROM " + t("pedidos") +
                                 " p ORDER BY p.numero");
    ASSERT_EQ(linhas.size(), static_cast<std::size_t>(kArquivos));
    for (const auto& l : linhas) {
        const int numero = std::stoi(*l[0]);
        EXPECT_EQ(*l[1], numero % 2 ? "T" : "E") << numero;
        EXPECT_EQ(*l[2], numero % 2 ? "1" : "0") << numero;
    }
}

}  // namespace
}  // namespace zarn
