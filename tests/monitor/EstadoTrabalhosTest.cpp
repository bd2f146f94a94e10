// The record of each job's end (trabalhos.ini): what it keeps across starts, ends recorded at once from
// several threads, and the invoice pass written only when it changes.
// ZARN_TEST_THREADS: the sync worker, the import worker and the invoice watcher record from their threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "services/EstadoTrabalhos.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

class EstadoTrabalhosTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPastaPrograma = dir.path();
        definirPastaLog(dir.path());
    }
    test::TempDir dir;
};

TEST_F(EstadoTrabalhosTest, EachEndReplacesTheLastOfItsJobAndSurvivesAStart) {
    EXPECT_TRUE(lerEstadoTrabalhos(caminhoEstadoTrabalhos()).empty());  // never run: no file
    registrarFimTrabalho(1, Trabalho::Exportacao, false, "Erro ao atualizar produtos:\r\nlinha 2");
    registrarFimTrabalho(1, Trabalho::Exportacao, true, "");
    registrarFimTrabalho(2, Trabalho::Importacao, false, "Lendo pedidos no site: sem servidor");
    registrarFimTrabalho(3, Trabalho::Importacao, false, "no such company");  // ignored
    const EstadoTrabalhos e = lerEstadoTrabalhos(caminhoEstadoTrabalhos());
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e.at({1, Trabalho::Exportacao}).ok);
    EXPECT_GT(e.at({1, Trabalho::Exportacao}).fim, 1700000000);
    EXPECT_FALSE(e.at({2, Trabalho::Importacao}).ok);
    EXPECT_EQ(e.at({2, Trabalho::Importacao}).motivo, "Lendo pedidos no site: sem servidor");

    // A reason on several lines becomes one.
    registrarFimTrabalho(1, Trabalho::Sincronizacao, false, "a\r\nb");
    EXPECT_EQ(lerEstadoTrabalhos(caminhoEstadoTrabalhos()).at({1, Trabalho::Sincronizacao}).motivo, "a  b");

    // Another home: its own file, the first one untouched.
    test::TempDir outra;
    gPastaPrograma = outra.path();
    registrarFimTrabalho(1, Trabalho::Imagens, true, "");
    EXPECT_EQ(lerEstadoTrabalhos(caminhoEstadoTrabalhos()).size(), 1u);
    EXPECT_EQ(lerEstadoTrabalhos(dir.path() / "trabalhos.ini").size(), 3u);
}

TEST_F(EstadoTrabalhosTest, ThreadsRecordAtOnce) {
    std::vector<std::thread> threads;
    for (Trabalho t : kTrabalhos)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i) registrarFimTrabalho(1 + i % 2, t, i % 3 != 0, "volta " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    const EstadoTrabalhos e = lerEstadoTrabalhos(caminhoEstadoTrabalhos());
    EXPECT_EQ(e.size(), 10u);
    for (Trabalho t : kTrabalhos) EXPECT_EQ(e.at({2, t}).motivo, "volta 19") << chaveTrabalho(t);
}

TEST_F(EstadoTrabalhosTest, TheInvoicePassIsWrittenWhenItChanges) {
    registrarFimTrabalho(1, Trabalho::Notas, true, "");
    const fs::path f = caminhoEstadoTrabalhos();
    fs::remove(f);
    registrarFimTrabalho(1, Trabalho::Notas, true, "");  // the same, within the minute: not written
    EXPECT_FALSE(fs::exists(f));
    registrarFimTrabalho(1, Trabalho::Notas, false, "site inacessível: sem servidor");
    ASSERT_TRUE(fs::exists(f));
    EXPECT_FALSE(lerEstadoTrabalhos(f).at({1, Trabalho::Notas}).ok);
    // Any other job is written every time.
    fs::remove(f);
    registrarFimTrabalho(1, Trabalho::Exportacao, true, "");
    fs::remove(f);
    registrarFimTrabalho(1, Trabalho::Exportacao, true, "");
    EXPECT_TRUE(fs::exists(f));
}

TEST_F(EstadoTrabalhosTest, SaiFinalTellsTheErpAndRecords) {
    gConfig.emp1.path_export = dir.path().string();
    gravarSaiFinal(Trabalho::Exportacao, "ERRO", "tmp_retaguarda.db incompleto", 1);
    gravarSaiFinal(Trabalho::Imagens, "OK", "IMAGENS ATUALIZADAS", 1);
    const EstadoTrabalhos e = lerEstadoTrabalhos(caminhoEstadoTrabalhos());
    EXPECT_EQ(e.at({1, Trabalho::Exportacao}).motivo, "tmp_retaguarda.db incompleto");
    EXPECT_TRUE(e.at({1, Trabalho::Imagens}).ok);
    EXPECT_EQ(e.at({1, Trabalho::Imagens}).motivo, "");
    EXPECT_TRUE(fs::exists(dir.path() / "sai.txt"));
    gConfig.emp1.path_export.clear();
}

}  // namespace
}  // namespace zarn
