// sartel --status as an administrator runs it: after good and failed runs of the monitor against a private
// MariaDB server, in text and in JSON (read back by Python's json), its exit statuses, the triggers
// waiting, and that it neither takes the monitor's lock nor writes a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ProgramSiteSupport.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using test::kSartel;

// Each check runs the real program as a separate process through the shell. Its streams land in
// files under dir, and the helpers read those files back, so a test sees only what an
// administrator would: exit status, printed text and files.
class StatusProgram : public test::ProgramaComSite {
protected:
    StatusProgram() : ProgramaComSite("5") {}
    // args goes into the command unquoted so that the shell splits it into several options, while
    // the paths are quoted. The two streams go to separate files, which lets a test check that one
    // is empty. Every call overwrites err.txt and the chosen output file, so read them before the
    // next run.
    int sartel(const std::string& args, const std::string& saida = "out.txt") {
        const std::string cmd = "TMPDIR='" + (dir / "lock").string() + "' '" + kSartel + "' " + args + " --home '" +
                                (dir / "home").string() + "' >'" + (dir / saida).string() + "' 2>'" +
                                (dir / "err.txt").string() + "'";
        const int rc = std::system(cmd.c_str());
        // -1 stands for a shell that did not exit normally, a value no exit status can take.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string saida(const std::string& nome = "out.txt") const { return test::lerArquivo(dir / nome); }
    // The value of a Python expression over the JSON object `d` that --status --json printed into `nome`.
    std::string json(const std::string& expressao, const std::string& nome = "status.json") const {
        // The Python program sits inside single quotes for the shell, so expressions must use
        // double quotes only. With 2>&1 a traceback, say for a missing key, becomes the returned
        // text and shows up in the failed comparison.
        const std::string cmd = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" +
                                expressao + ")' '" + (dir / nome).string() + "' 2>&1";
        std::string r;
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f)) r += buf;
            ::pclose(f);
        }
        while (!r.empty() && r.back() == '\n') r.pop_back();
        return r;
    }
    // Values come back as Python prints them: a JSON null reads "None" and false reads "False".
    // Only the first company of the list is looked at.
    std::string trabalho(const std::string& chave, const std::string& campo) const {
        return json("d[\"empresas\"][0][\"trabalhos\"][\"" + chave + "\"][\"" + campo + "\"]");
    }
    // The home folder's names and log.txt: what a --status must leave as it found them.
    std::string retratoHome() const {
        // The log's text is added to the names because a line appended to log.txt would leave the
        // list of names unchanged.
        std::string r;
        for (const auto& e : fs::directory_iterator(dir / "home")) r += e.path().filename().string() + "\n";
        return r + log();
    }
};

TEST_F(StatusProgram, GoodAndFailedRunsInTextAndJson) {
    ini("apenasUm=1\r\nusaFTP=N\r\nsistemaSiteZarn=0\r\n");
    ASSERT_EQ(sartel("--criar-tabelas 1"), 0) << saida() << saida("err.txt");
    // These two rows are what the report later counts as 'novos': 2.
    for (int n : {1, 2})
        db().executar("INSERT INTO " + t("pedidos") +
                      " (numero, codCliente, razao, total, identificacao, statusRetorno) VALUES (" + std::to_string(n) +
                      ", 1, 'Cliente', 1.5, '2', -1)");

    // Nothing has run yet: every job counts as fine.
    ASSERT_EQ(sartel("--status --json", "status.json"), 0) << saida("status.json") << saida("err.txt");
    EXPECT_EQ(json("d[\"ok\"], d[\"empresas\"][0][\"empresa\"], d[\"empresas\"][0][\"cnpj\"] == \"" + p + "\""),
              "True 1 True");
    // The two values are joined without a separator: "False" for executado and "None" for the null
    // resultado.
    EXPECT_EQ(trabalho("exportacao", "executado") + trabalho("exportacao", "resultado"), "FalseNone");

    // An export that ends well.
    fs::copy_file(fs::path(ZARN_BIN_DIR) / "tmp_retaguarda.db", dir / "e1" / "tmp_retaguarda.db");
    // The trigger is written after the database copy, so the export finds its file in place when
    // the run picks the request up.
    test::escreverArquivo(dir / "e1" / "export.txt", "EXPORTAR DADOS\r\n");
    ASSERT_EQ(sartel("--headless --once"), 0) << saida();
    ASSERT_EQ(sai(), "ok\r\n") << log();
    ASSERT_EQ(sartel("--status --json", "status.json"), 0) << saida("status.json");
    EXPECT_EQ(trabalho("exportacao", "resultado"), "ok");
    EXPECT_EQ(trabalho("exportacao", "fim")[4], '-') << saida("status.json");  // ISO 8601
    // Five minutes of tolerance absorbs a slow run yet still catches a time zone slip, which would
    // be off by 1800 seconds or more.
    EXPECT_EQ(json("abs(d[\"empresas\"][0][\"trabalhos\"][\"exportacao\"][\"fimEpoch\"] - __import__(\"time\").time()) "
                   "< 300"),
              "True");
    // The whole object is compared as Python prints it, so an additional key or a different key
    // order fails too.
    EXPECT_EQ(json("d[\"empresas\"][0][\"pedidosNoSite\"]"), "{'consultado': True, 'erro': None, 'novos': 2}");

    // An import that fails: the site is stopped. The orders cannot be counted either, and the report goes on.
    db().stop();
    test::escreverArquivo(i1("import.txt"), "");
    ASSERT_EQ(sartel("--headless --once"), 1) << saida();
    // rfind with position 0 is a prefix test; the text after it comes from the database error and
    // is left open.
    EXPECT_TRUE(sai().rfind("erro\r\nErro ao ler os pedidos do site: ", 0) == 0) << sai();
    // Triggers waiting: a new request and the mark of a job cut off.
    test::escreverArquivo(dir / "e1" / "export.txt", "EXPORTAR DADOS\r\n");
    // Both files are placed after the failed run, so no monitor run can consume them before
    // --status reports them.
    test::escreverArquivo(i1("import.txt.emcurso"), "");
    // Taken before the text report and compared after the JSON one, so a single snapshot covers
    // both forms.
    const std::string antes = retratoHome();
    // One failed job is enough for exit status 1, although the export's last run was good.
    EXPECT_EQ(sartel("--status"), 1) << saida() << saida("err.txt");
    const std::string texto = saida();
    EXPECT_NE(texto.find("Empresa 1 (CNPJ " + p + ")"), std::string::npos) << texto;
    EXPECT_NE(texto.find("  Exportação: ok em "), std::string::npos) << texto;
    EXPECT_NE(texto.find("  Importação: erro em "), std::string::npos) << texto;
    EXPECT_NE(texto.find("Erro ao ler os pedidos do site: "), std::string::npos) << texto;
    EXPECT_NE(texto.find("  Sincronização do site: nunca executado"), std::string::npos) << texto;
    EXPECT_NE(texto.find("  Gatilhos à espera: export.txt (exportação pedida); import.txt.emcurso (importação em "
                         "curso ou interrompida)"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("  Pedidos novos no site: site inacessível (Can't connect"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Há trabalhos cuja última execução terminou com erro."), std::string::npos) << texto;
    EXPECT_EQ(sartel("--status --json", "status.json"), 1);
    EXPECT_EQ(json("d[\"ok\"], d[\"empresas\"][0][\"ok\"]"), "False False");
    EXPECT_EQ(trabalho("importacao", "resultado"), "erro");
    EXPECT_NE(trabalho("importacao", "motivo").find("Erro ao ler os pedidos do site: "), std::string::npos);
    EXPECT_EQ(trabalho("exportacao", "resultado"), "ok");
    // The object also holds triggers that are not waiting, with false values; the filter drops
    // them and sorting removes any dependence on key order.
    EXPECT_EQ(json("sorted(k for k, v in d[\"empresas\"][0][\"gatilhos\"].items() if v)"),
              "['export.txt', 'import.txt.emcurso']");
    // An uncounted site gives null, not 0, so it cannot be mistaken for a site without new orders.
    EXPECT_EQ(
        json("d[\"empresas\"][0][\"pedidosNoSite\"][\"consultado\"], d[\"empresas\"][0][\"pedidosNoSite\"][\"novos\"]"),
        "False None");
    EXPECT_EQ(retratoHome(), antes);  // nothing written

    // The site back, the import ends well again.
    db().start();
    // Both leftovers must go before the run: it should handle the import alone, and the report
    // after it expects no trigger waiting.
    fs::remove(dir / "e1" / "export.txt");
    fs::remove(i1("import.txt.emcurso"));
    test::escreverArquivo(i1("import.txt"), "");
    ASSERT_EQ(sartel("--headless --once"), 0) << saida();
    ASSERT_EQ(sai(), "ok\r\n") << log();
    EXPECT_EQ(sartel("--status --json", "status.json"), 0) << saida("status.json");
    // "ok|" means an empty motivo: the earlier failure's reason does not outlive a good run.
    EXPECT_EQ(trabalho("importacao", "resultado") + "|" + trabalho("importacao", "motivo"), "ok|");
    EXPECT_EQ(json("[k for k, v in d[\"empresas\"][0][\"gatilhos\"].items() if v]"), "[]");
    EXPECT_EQ(sartel("--status"), 0);
    EXPECT_NE(saida().find("  Gatilhos à espera: nenhum"), std::string::npos) << saida();
    EXPECT_NE(saida().find("Todos os trabalhos terminaram bem."), std::string::npos) << saida();
}

TEST_F(StatusProgram, RunsBesideTheMonitorWithoutItsLock) {
    ini("apenasUm=1\r\nusaFTP=N\r\nsistemaSiteZarn=0\r\n");
    // The monitor stays in the background and the shell returns at once, so the 0 checked below is
    // the status of echo, not proof that the monitor started.
    const std::string cmd = "TMPDIR='" + (dir / "lock").string() + "' '" + kSartel + "' --headless --home '" +
                            (dir / "home").string() + "' >'" + (dir / "monitor.txt").string() + "' 2>&1 & echo $! >'" +
                            (dir / "pid").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    bool aberto = false;
    // Waits up to 100 times 100 ms, about 10 seconds, for the opening line in the log. The check
    // after it is an EXPECT, so a failure still reaches the kill at the end.
    for (int i = 0; i < 100 && !aberto; ++i) {
        aberto = log().find(" Abertura do sistema.") != std::string::npos;
        if (!aberto) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(aberto) << saida("monitor.txt");
    EXPECT_EQ(sartel("--status"), 0) << saida() << saida("err.txt");
    EXPECT_NE(saida().find("Empresa 1"), std::string::npos) << saida();
    // err.txt belongs to the --status run alone, since the monitor's own streams go to
    // monitor.txt.
    EXPECT_EQ(saida("err.txt").find("já está em execução"), std::string::npos);
    // The number is spliced into a shell command, where a trailing newline would cut the command
    // in two.
    std::string pid = test::lerArquivo(dir / "pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    // kill -0 sends nothing and only tests that the process exists. The loop holds the test until
    // the monitor is gone, so the fixture is not torn down under it.
    ASSERT_EQ(
        std::system(("kill -TERM " + pid + " && while kill -0 " + pid + " 2>/dev/null; do sleep 0.1; done").c_str()),
        0);
}

TEST_F(StatusProgram, SettingsThatCannotBeRead) {
    // No monitor.ini; then one that is not a regular file.
    struct Caso {
        const char* args;
    };
    for (const Caso& c : {Caso{"--status"}, Caso{"--status --json"}}) {
        EXPECT_EQ(sartel(c.args), 78) << c.args;
        EXPECT_NE(saida("err.txt").find("monitor.ini não pôde ser lido"), std::string::npos) << c.args;
        // Standard output stays empty even with --json, so a reader of the JSON never receives an
        // error message in its place.
        EXPECT_EQ(saida(), "") << c.args;
    }
    fs::create_directory(dir / "home" / "monitor.ini");
    EXPECT_EQ(sartel("--status --json"), 78);
    // monitor.ini is still a directory here, so 2 instead of 78 shows that the options are checked
    // before the settings are read.
    EXPECT_EQ(sartel("--json"), 2);  // --json belongs to --status
}

}  // namespace
}  // namespace zarn
