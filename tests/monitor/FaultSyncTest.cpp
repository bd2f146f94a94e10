// ZARN_TEST_THREADS: the sync worker runs on a thread of its own beside the export run.
// The site's MariaDB server is killed during a catalogue sync, at the start of each of its three steps: the
// run ends with erro, retaguarda.db.old stays as the site last took it, and once the server is back the
// next sync sends the changes that the killed one did not.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SyncTestSupport.h"
#include "base/TextUtil.h"
#include "services/MonitorView.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Calls `aoMostrar` with each message the worker shows.
struct VisaoGatilho : MonitorView {
    std::function<void(const std::string&)> aoMostrar;
    void mensagem(const std::string& t) override {
        if (aoMostrar) aoMostrar(t);
    }
};

class FaultSync : public test::SincronizacaoSiteTest {
protected:
    void TearDown() override {
        if (!db().rodando()) db().start();
        SincronizacaoSiteTest::TearDown();
    }
    std::string sai() const { return test::lerArquivo(exp() / "sai.txt"); }
    bool oldIgualA(const std::string& conteudo) const {
        return test::lerArquivo(exp() / "retaguarda.db.old") == conteudo;
    }
};

TEST_F(FaultSync, ServerKilledAtEachStepFailsTheRunAndTheNextSyncSendsTheChanges) {
    struct Caso {
        const char* etapa;  // the message at which the server dies
    } casos[] = {{"Sincronizando tabela de produtos."},
                 {"Sincronizando tabela de clientes."},
                 {"Sincronizando tabela de Usuarios."}};
    ASSERT_FALSE(sincronizar().vpErro) << log();
    int rodada = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.etapa);
        const std::string novo = "NOVO" + std::to_string(++rodada);
        const std::string oldAntes = test::lerArquivo(exp() / "retaguarda.db.old");
        local("update produtos set descricao = '" + novo + "' where codigo = 4");
        local("update clientes set nome = '" + novo + "' where codigo = 4");
        local("update usuarios set login = '" + novo + "' where codigo = 4");
        fs::remove(exp() / "sai.txt");

        VisaoGatilho visao;
        visao.aoMostrar = [&](const std::string& t) {
            if (t == c.etapa && db().rodando()) db().matar();
        };
        definirVisao(&visao);
        const Resultado falha = sincronizar();
        definirVisao(nullptr);
        EXPECT_TRUE(falha.vpStop);
        EXPECT_TRUE(falha.vpErro);
        EXPECT_TRUE(startsWith(sai(), "erro\r\n")) << sai();
        EXPECT_TRUE(oldIgualA(oldAntes)) << "the old copy must still say what the site holds";
        EXPECT_TRUE(contains(log(), "ERRO: ")) << log();

        db().start();
        fs::remove(exp() / "sai.txt");
        const Resultado volta = sincronizar();
        EXPECT_FALSE(volta.vpErro) << log();
        EXPECT_FALSE(fs::exists(exp() / "sai.txt")) << sai();
        EXPECT_EQ(valorSite("produtos", "descricao", "4"), novo);
        EXPECT_EQ(valorSite("clientes", "nome", "4"), novo);
        EXPECT_EQ(valorSite("usuarios", "login", "4"), novo);
        EXPECT_EQ(contar("produtos"), 30);
        EXPECT_EQ(contar("clientes"), 12);
        EXPECT_EQ(contar("usuarios"), 6);
        EXPECT_EQ(test::lerArquivo(exp() / "retaguarda.db.old"), test::lerArquivo(exp() / "retaguarda.db"));
    }
}

}  // namespace
}  // namespace zarn
