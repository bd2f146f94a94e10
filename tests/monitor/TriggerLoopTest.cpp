/*
 * Drives MonitorEngine's export and import ticks by hand over temporary company folders and checks
 * which jobs run, which trigger files stay, and what the log, sai.txt and the view receive. Tests
 * put monitor.ini and trigger files in place, call criar and then primeiraExibicao, and call
 * tickExportacao or tickImportacao directly, so no timer has to fire. FakeJobs stands in for the
 * real work and can run a test's code in the middle of a job, while balloons, boxes, icons and
 * sleeps are recorded instead of shown or waited for. Engine, jobs and tests share process-wide
 * globals such as gConfig, gImportando and gExportando, which SetUp resets before each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MonitorEngine.h"
#include "MonitorState.h"
#include "TempDir.h"
#include "TrabalhoEmCurso.h"
#include "base/CodePage.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "orders/ImportState.h"
#include "services/MonitorServices.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// Records what the loop asks of its jobs, and can run code in the middle of a job.
struct FakeJobs : MonitorJobs {
    // Calls in order, with the company in the name ("all1", "import2:" plus the path), so
    // comparing one list checks job, company and sequence together.
    std::vector<std::string> chamadas;
    // Run by job() only, so it fires for image, data and import jobs but not for the replay, the
    // CNPJ call or the invoice watcher.
    std::function<void()> duranteJob;
    bool falharClassificacao = false;
    bool replayOk = true;

    // True means an image request, false a data request. The answer comes from the real
    // pedidoDeDados on the real file, so the tests cover the actual reading of the first line.
    bool criarListaImagens(const fs::path& pasta) override {
        if (falharClassificacao) throw std::runtime_error("Imagem duplicada");
        return !pedidoDeDados(pasta / "export.txt");
    }
    void atualizarImg(const fs::path&, int emp) override { job("img" + std::to_string(emp)); }
    void atualizarAll(const fs::path&, int emp) override { job("all" + std::to_string(emp)); }
    void garantirConexao() override {}
    void definirCnpjConexao(const std::string& cnpj) override { chamadas.push_back("cnpj" + cnpj); }
    void prepararImportacao() override {}
    // Takes no arguments: company and folder are read from the globals at the moment of the call,
    // so the recorded name also proves that the engine set them first.
    void iniciarImportacao() override {
        job("import" + std::to_string(gEmpresaAtual.load()) + ":" + gPathImportAtual);
        // The import itself signals its end through these two flags. A job that throws never gets
        // here, which FailingImportIsReportedToTheErp relies on.
        gImportando = false;
        gImportacaoFinalizada = true;
    }
    // The result decides the fate of stillCommit.xml: removed after true, kept after false.
    bool comitarStillCommit(const fs::path&) override {
        chamadas.push_back("replay");
        return replayOk;
    }
    // Recording the CNPJ shows whether the settings were already read when the watcher was
    // started; before that gConfig holds the defaults set by SetUp.
    void iniciarVigiaNotas() override { chamadas.push_back("vigia+" + gConfig.emp1.cnpj); }
    void pararVigiaNotas() override { chamadas.push_back("vigia-"); }

    void job(const std::string& nome) {
        chamadas.push_back(nome);
        if (duranteJob) duranteJob();
    }
};

// Keeps what the engine would show to the user, so a test can check texts and their order without
// a window.
struct RecordingView : MonitorView {
    std::vector<std::string> baloes, caixas;
    std::vector<int> icones;
    void balao(const std::string& t) override { baloes.push_back(t); }
    void caixaMensagem(const std::string& t) override { caixas.push_back(t); }
    void iconeBandeja(int i) override { icones.push_back(i); }
};

class TriggerLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"e1", "i1", "e2", "i2"}) fs::create_directories(dir / d);
        gPastaPrograma = dir.path();
        definirPastaLog(dir.path());
        definirVisao(&view);
        // Sleeps return at once and only their length is kept, which makes the ticks fast and the
        // waits testable.
        definirDormir([this](int ms) { sonos.push_back(ms); });
        // These globals outlive a test. A busy flag left set by one test would make the ticks of
        // the next return without doing anything.
        gExportando = false;
        gImportando = false;
        gImportacaoFinalizada = false;
        gEmpresaAtual = 0;
        gConfig = {};
    }
    void TearDown() override {
        // The view and the sleep function both refer to this fixture, so they are unhooked before
        // its members are destroyed.
        definirVisao(nullptr);
        definirDormir({});
    }
    // Brings the engine to the monitoring state. The sleeps of the start are dropped, so sonos
    // then holds only those of the ticks under test.
    void configurar(const std::string& extra = "") {
        escreverIni(extra);
        engine.criar();
        engine.primeiraExibicao();
        sonos.clear();
    }
    // Both companies are configured and company 2 is enabled by usar_2=S. The extra text is
    // appended at the end, so its keys land in [CONFIG], the last section.
    void escreverIni(const std::string& extra) {
        test::escreverArquivo(
            dir / "monitor.ini",
            "[DADOS]\npath_import=" + p("i1") + "\npath_export=" + p("e1") +
                "\ncnpj1=11111111\n"
                "cnpj2=22222222\n[DADOS2]\npath_import2=" +
                p("i2") + "\npath_export2=" + p("e2") +
                "\n[ATUALIZACAO]\nprodutos=01/02/2025 08:00:00\n[CONFIG]\nusar_2=S\nexibeMensagem=1\n" + extra);
    }
    std::string p(const char* d) { return (dir / d).string(); }
    void tocar(const char* d, const char* nome, const std::string& txt = "") {
        test::escreverArquivo(dir / d / nome, txt);
    }
    bool existe(const char* d, const char* nome) { return fs::exists(dir / d / nome); }
    std::string log() { return test::lerArquivo(dir / "log.txt"); }

    test::TempDir dir;
    FakeJobs jobs;
    RecordingView view;
    std::vector<int> sonos;
    // Works on the jobs member itself, so flags and lambdas set there later take effect. Being
    // declared after it, the engine is also destroyed before it.
    MonitorEngine engine{jobs};
};

// A sai.txt from an earlier session is removed for both companies, whether it says "ok" or "erro",
// so it can't pass for the answer to a new request.
TEST_F(TriggerLoopTest, StartUpRemovesStaleStatusAndStartsMonitoring) {
    tocar("e1", "sai.txt", "ok");
    tocar("e2", "sai.txt", "erro");
    configurar();
    EXPECT_TRUE(engine.monitorando());
    EXPECT_TRUE(engine.timerExportacao().isActive());
    EXPECT_FALSE(existe("e1", "sai.txt"));
    EXPECT_FALSE(existe("e2", "sai.txt"));
    EXPECT_NE(log().find(" Abertura do sistema."), std::string::npos);
}

TEST_F(TriggerLoopTest, MissingIniLeavesTheMonitorStopped) {
    engine.criar();
    engine.primeiraExibicao();
    EXPECT_FALSE(engine.monitorando());
    // ASSERT rather than EXPECT, because the next check indexes the first box.
    ASSERT_EQ(view.caixas.size(), 1u);
    EXPECT_EQ(view.caixas[0], "O arquivo de configuração não existe. Configure os caminhos de importação.");
}

// "dez" is not a number, so reading the settings fails and monitoring never starts. configurar()
// is not used here because it would clear the 5000 ms sleep that is checked at the end.
TEST_F(TriggerLoopTest, BadValueStopsWithTheErrorLogged) {
    escreverIni("usaNotaFiscal=1\ntempoVerific=dez\n");
    engine.criar();
    engine.primeiraExibicao();
    EXPECT_FALSE(engine.monitorando());
    EXPECT_NE(log().find("Erro ao ler ini.\r\nErroConversao-"), std::string::npos) << log();
    EXPECT_EQ(sonos, std::vector<int>({5000}));
}

// With requests from both companies waiting, the first tick serves company 1 and leaves company
// 2's file for the second tick.
TEST_F(TriggerLoopTest, OneCompanyPerExportTickCompanyOneFirst) {
    configurar();
    // The blanks around the text do not matter: the line still counts as a data request.
    tocar("e1", "export.txt", "  EXPORTAR DADOS  \r\n");
    tocar("e2", "export.txt", "");
    engine.tickExportacao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"all1"}));
    EXPECT_FALSE(existe("e1", "export.txt"));
    EXPECT_TRUE(existe("e2", "export.txt"));
    EXPECT_EQ(sonos, std::vector<int>({500, 500}));
    EXPECT_FALSE(gExportando);
    EXPECT_TRUE(engine.timerExportacao().isActive());
    engine.tickExportacao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"all1", "all2"}));
    EXPECT_EQ(view.baloes, std::vector<std::string>({"Exportando dados!", "Exportação de dados finalizada!",
                                                     "Exportando dados!", "Exportação de dados finalizada!"}));
}

// The match is exact in case: "EXPORTAR DADOS" or an empty first line asks for data, while
// "exportar dados" falls through to images like other text. The file is written anew for each case
// because every tick consumes it.
TEST_F(TriggerLoopTest, FirstLineChoosesDataOrImages) {
    configurar();
    struct Caso {
        const char* linha;
        const char* job;
    };
    for (Caso c :
         {Caso{"EXPORTAR DADOS", "all1"}, Caso{"", "all1"}, Caso{"exportar dados", "img1"}, Caso{"[IMG1]", "img1"}}) {
        jobs.chamadas.clear();
        tocar("e1", "export.txt", std::string(c.linha) + "\r\nnome=x.jpg\r\n");
        engine.tickExportacao();
        EXPECT_EQ(jobs.chamadas, std::vector<std::string>({c.job})) << c.linha;
    }
}

// The trigger is already gone when the job starts, so the one written during the job is a second
// request. It must be gone too when the tick returns, or the next tick would export again.
TEST_F(TriggerLoopTest, RequestsMadeDuringARunAreNotQueued) {
    configurar();
    tocar("e1", "export.txt");
    jobs.duranteJob = [&] { tocar("e1", "export.txt"); };
    engine.tickExportacao();
    EXPECT_FALSE(existe("e1", "export.txt"));
}

// The bad request has to be consumed even though no job ran. Company 1 is looked at first, so
// leaving its file there would block company 2, which the second tick serves.
TEST_F(TriggerLoopTest, UnreadableRequestIsAnsweredAndRemoved) {
    configurar();
    tocar("e1", "export.txt", "IMAGENS");
    tocar("e2", "export.txt");
    jobs.falharClassificacao = true;
    engine.tickExportacao();
    EXPECT_FALSE(existe("e1", "export.txt"));
    EXPECT_EQ(test::lerArquivo(dir / "e1" / "sai.txt"), "erro\r\nImagem duplicada\r\n");
    jobs.falharClassificacao = false;
    engine.tickExportacao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"all2"}));
}

// export.txt under a link is not read through: the request ends in "erro" with the reason, its name goes,
// and the file it led to stays as it was.
TEST_F(TriggerLoopTest, ARequestUnderALinkIsRefused) {
    configurar();
    test::TempDir fora;
    const fs::path vitima = test::plantarLink(dir / "e1" / "export.txt", fora / "pedido.txt", "EXPORTAR DADOS\r\n");
    engine.tickExportacao();
    EXPECT_TRUE(jobs.chamadas.empty());
    // symlink_status looks at the name itself, where a plain exists would follow the link and
    // answer for its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "e1" / "export.txt")));
    EXPECT_EQ(test::lerArquivo(vitima), "EXPORTAR DADOS\r\n");
    // sai.txt is written in cp1252 for the ERP, so it is converted before being compared with
    // UTF-8 text; the log is compared as it is.
    const std::string sai = paraUtf8(test::lerArquivo(dir / "e1" / "sai.txt"), CodePage::Cp1252);
    EXPECT_TRUE(startsWith(sai, "erro\r\n")) << sai;
    EXPECT_TRUE(contains(sai, "é um link simbólico")) << sai;
    EXPECT_TRUE(contains(log(), "é um link simbólico")) << log();
}

TEST_F(TriggerLoopTest, JobsNeverOverlap) {
    configurar();
    tocar("e1", "export.txt");
    // An import is under way, so the export tick must leave export.txt in place and its timer
    // running; the request is then served by a later tick.
    gImportando = true;
    engine.tickExportacao();
    EXPECT_TRUE(jobs.chamadas.empty());
    EXPECT_TRUE(existe("e1", "export.txt"));
    EXPECT_TRUE(engine.timerExportacao().isActive());

    // During an export, the import tick returns at once and leaves import.txt in place.
    gImportando = false;
    tocar("i1", "import.txt");
    // The import tick is called from inside the export job, the way a timer could fire while the
    // job processes events.
    jobs.duranteJob = [&] { engine.tickImportacao(); };
    engine.tickExportacao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"all1"}));
    EXPECT_TRUE(existe("i1", "import.txt"));
}

// pedidos.dbf still in the import folder means that the ERP has not collected the previous import.
// Importing is refused and import.txt stays, so the request is tried again, with its message, on
// each tick.
TEST_F(TriggerLoopTest, ImportWaitsForTheErpToTakeItsFiles) {
    configurar();
    tocar("i1", "import.txt");
    tocar("i1", "pedidos.dbf");
    engine.tickImportacao();
    engine.tickImportacao();
    EXPECT_TRUE(jobs.chamadas.empty());
    EXPECT_TRUE(existe("i1", "import.txt"));
    std::string l = log();
    size_t first = l.find(" Ainda há dados a serem importados0\r\n");
    ASSERT_NE(first, std::string::npos) << l;
    EXPECT_NE(l.find(" Ainda há dados a serem importados0\r\n", first + 1), std::string::npos);
    EXPECT_EQ(view.baloes, std::vector<std::string>({"Importando dados!", "Ainda há dados a serem importados!",
                                                     "Importando dados!", "Ainda há dados a serem importados!"}));
    EXPECT_FALSE(gImportando);

    // Company 2 is served while company 1 is blocked.
    tocar("i2", "import.txt");
    engine.tickImportacao();
    // The connection's CNPJ is switched to company 2 before its import starts.
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"cnpj22222222", "import2:" + p("i2")}));
    EXPECT_FALSE(existe("i2", "import.txt"));
    EXPECT_TRUE(existe("i1", "import.txt"));
    EXPECT_EQ(sonos.front(), 2000);
    EXPECT_NE(log().find(" *** Importando dados da empresa 2***\r\n"), std::string::npos);
    EXPECT_NE(log().find(" Lendo arquivos do site da empresa 2\r\n"), std::string::npos);
    engine.tickImportacao();
    // The number ending this message is not the blocked company: it was 0 before any import ran
    // and is 2 after company 2's, while company 1 is the blocked one both times.
    EXPECT_NE(log().find(" Ainda há dados a serem importados2\r\n"), std::string::npos);
}

// Falha throws before the fake's own code could clear gImportando, so the final check proves that
// the engine clears it. The answer goes to the export folder, not the import one, and holds a
// general text rather than the exception's.
TEST_F(TriggerLoopTest, FailingImportIsReportedToTheErp) {
    struct Falha : FakeJobs {
        void iniciarImportacao() override { throw std::runtime_error("sem servidor"); }
    } falha;
    MonitorEngine e{falha};
    test::escreverArquivo(dir / "monitor.ini", "[DADOS]\npath_import=" + p("i1") + "\npath_export=" + p("e1") + "\n");
    e.criar();
    e.primeiraExibicao();
    tocar("i1", "import.txt");
    e.tickImportacao();
    EXPECT_EQ(test::lerArquivo(dir / "e1" / "sai.txt"),
              "erro\r\nErro ao executar importa\xE7\xE3o\r\n");  // cp1252 for the ERP
    EXPECT_FALSE(gImportando);
}

// In this mode each tick imports company 1 without a trigger file, and company 2's import.txt is
// left alone. tempoVerific is in seconds: 7 gives a timer interval of 7000 ms.
TEST_F(TriggerLoopTest, InvoiceModeImportsCompanyOneWithoutTriggers) {
    configurar("usaNotaFiscal=1\ntempoVerific=7\n");
    EXPECT_EQ(engine.timerImportacao().interval(), 7000);
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"vigia+11111111"}));
    jobs.chamadas.clear();
    tocar("i2", "import.txt");

    // A tick that finds pending commits replays them and imports nothing.
    tocar("i1", "stillCommit.xml", "<x/>");
    engine.tickImportacao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"cnpj11111111", "replay"}));
    // The successful replay removed the file, which is what lets the next tick go on to the
    // import.
    EXPECT_FALSE(existe("i1", "stillCommit.xml"));

    jobs.chamadas.clear();
    engine.tickImportacao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"cnpj11111111", "import1:" + p("i1")}));
    EXPECT_TRUE(existe("i2", "import.txt"));

    // The ERP has not taken the files yet: nothing happens.
    jobs.chamadas.clear();
    tocar("i1", "pedidos.dbf");
    engine.tickImportacao();
    // The tick gives up before the connection's CNPJ is set, so not even that call is recorded.
    EXPECT_TRUE(jobs.chamadas.empty());
    // The balloons were not cleared at any point, so this covers the replay and the import above
    // as well.
    EXPECT_TRUE(view.baloes.empty());
}

// The pending commits stay on disk for a later tick to replay, and gImportando is released so that
// such a tick can run.
TEST_F(TriggerLoopTest, FailedReplayKeepsThePendingFile) {
    configurar("usaNotaFiscal=1\n");
    jobs.replayOk = false;
    tocar("i1", "stillCommit.xml", "<x/>");
    engine.tickImportacao();
    EXPECT_TRUE(existe("i1", "stillCommit.xml"));
    EXPECT_FALSE(gImportando);
}

// Icon 2 goes with the stopped monitor and icon 0 with the running one. acaoConfigurar stops
// monitoring, runs the given function and starts again; with no job under way it does so at once.
TEST_F(TriggerLoopTest, StopAndStartAndTheEnd) {
    configurar("usaNotaFiscal=1\n");
    engine.acaoPararIniciar();
    EXPECT_FALSE(engine.monitorando());
    EXPECT_FALSE(engine.timerImportacao().isActive());
    EXPECT_EQ(view.icones.back(), 2);
    engine.acaoPararIniciar();
    EXPECT_TRUE(engine.monitorando());
    EXPECT_EQ(view.icones.back(), 0);
    bool mostrou = false;
    engine.acaoConfigurar([&] {
        mostrou = true;
        EXPECT_FALSE(engine.monitorando());
    });
    EXPECT_TRUE(mostrou);
    EXPECT_TRUE(engine.monitorando());
    engine.destruir();
    EXPECT_EQ(jobs.chamadas.back(), "vigia-");
    EXPECT_NE(log().find(" Encerramento do sistema.\r\n"), std::string::npos);
}

TEST_F(TriggerLoopTest, InvoiceWatcherStartsOnceTheSettingsAreRead) {
    escreverIni("usaNotaFiscal=1\n");
    engine.criar();
    EXPECT_TRUE(jobs.chamadas.empty());
    engine.primeiraExibicao();
    EXPECT_EQ(jobs.chamadas, std::vector<std::string>({"vigia+11111111"}));
}

// The request to configure is held back while a job runs, and even after the tick returns: the
// function is called only when the event loop next runs.
TEST_F(TriggerLoopTest, ConfigurationWaitsForTheJobUnderWay) {
    configurar();
    int mostrou = 0;
    jobs.duranteJob = [&] {
        // "Configurar" pressed while the export runs (the run processes window messages).
        engine.acaoConfigurar([&] { ++mostrou; });
        EXPECT_EQ(mostrou, 0);
        EXPECT_TRUE(engine.monitorando());
    };
    tocar("e1", "export.txt");
    engine.tickExportacao();
    EXPECT_EQ(mostrou, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(mostrou, 1);
    EXPECT_TRUE(engine.monitorando());
}

// A trigger is renamed with ".emcurso" while its job runs and the mark is deleted afterwards. A
// mark found at the start therefore belongs to a run that was cut off.
TEST_F(TriggerLoopTest, ConsumedTriggerWaitsUnderItsMarkAndOneLeftByAKillIsPutBack) {
    configurar();
    jobs.duranteJob = [&] {
        EXPECT_FALSE(existe("i1", "import.txt"));
        EXPECT_TRUE(existe("i1", "import.txt.emcurso"));
    };
    tocar("i1", "import.txt");
    engine.tickImportacao();
    EXPECT_FALSE(existe("i1", "import.txt.emcurso"));
    EXPECT_FALSE(existe("i1", "import.txt"));

    // A kill during a run leaves the marks: the next start serves those requests again, except one the
    // ERP has made again meanwhile.
    tocar("e1", "export.txt.emcurso", "EXPORTAR DADOS\r\n");
    tocar("i2", "import.txt.emcurso");
    // Company 2 has both a mark and a fresh trigger: the trigger wins, the mark is deleted and
    // nothing is logged as put back.
    tocar("i2", "import.txt");
    tocar("e1", "retaguarda.db.0123456789ab.tmp", "SQLite format 3");  // a publication cut off
    // A second engine over the same folders plays the part of the next start of the program.
    MonitorEngine outra{jobs};
    outra.criar();
    outra.primeiraExibicao();
    EXPECT_EQ(test::lerArquivo(dir / "e1" / "export.txt"), "EXPORTAR DADOS\r\n");
    EXPECT_FALSE(existe("e1", "export.txt.emcurso"));
    EXPECT_TRUE(existe("i2", "import.txt"));
    EXPECT_FALSE(existe("i2", "import.txt.emcurso"));
    EXPECT_FALSE(existe("e1", "retaguarda.db.0123456789ab.tmp"));
    EXPECT_NE(log().find(" Pedido interrompido recolocado: " + (dir / "e1" / "export.txt").string()),
              std::string::npos);
    EXPECT_EQ(log().find("recolocado: " + (dir / "i2" / "import.txt").string()), std::string::npos);
}

// Abandoning from inside the job restores export.txt and replaces the waiting status "AGUARDE"
// with an error, so the ERP is not left waiting and the request is served at the next start.
TEST_F(TriggerLoopTest, AbandonedJobPutsItsTriggerBackAndSaysErro) {
    configurar();
    bool abandonou = false;
    jobs.duranteJob = [&] {
        test::escreverArquivo(dir / "e2" / "sai.txt", "AGUARDE\r\n");
        abandonou = abandonarTrabalho();  // what the end does when the job cannot end in time
        EXPECT_TRUE(existe("e2", "export.txt"));
        EXPECT_EQ(paraUtf8(test::lerArquivo(dir / "e2" / "sai.txt"), CodePage::Cp1252),
                  "erro\r\nExportação interrompida: o monitor foi encerrado; o pedido será atendido na próxima "
                  "execução\r\n");
    };
    tocar("e2", "export.txt");
    engine.tickExportacao();
    EXPECT_TRUE(abandonou);
    EXPECT_NE(log().find(" ERRO: Exportação interrompida: o monitor foi encerrado"), std::string::npos);
    EXPECT_FALSE(abandonarTrabalho());  // nothing under way any more

    // Invoice mode has no trigger: the ERP is told in company 1's sai.txt.
    escreverIni("usaNotaFiscal=1\n");
    // Configuring with an empty function just reads monitor.ini again, which switches the engine
    // to invoice mode.
    engine.acaoConfigurar({});
    jobs.duranteJob = [&] { EXPECT_TRUE(abandonarTrabalho()); };
    engine.tickImportacao();
    EXPECT_EQ(paraUtf8(test::lerArquivo(dir / "e1" / "sai.txt"), CodePage::Cp1252),
              "erro\r\nImportação interrompida: o monitor foi encerrado\r\n");
}

}  // namespace
}  // namespace zarn
