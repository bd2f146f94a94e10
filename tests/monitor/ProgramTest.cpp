// The sartel program as the ERP's machine runs it: --once, the single-instance rule, a clean end on SIGTERM,
// and --scramble as the installer runs it.
// ZARN_TEST_THREADS: the program starts its import worker on a thread of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "TempDir.h"
#include "base/Crypt.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

const std::string kSartel = std::string(ZARN_BIN_DIR) + "/sartel";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"home", "e1", "i1", "lock"}) fs::create_directories(dir / d);
    }
    void ini(const std::string& config) {
        test::escreverArquivo(dir / "home" / "monitor.ini", "[DADOS]\npath_import=" + (dir / "i1").string() +
                                                                "\npath_export=" + (dir / "e1").string() +
                                                                "\ncnpj1=11111111\n[CONFIG]\n" + config);
    }
    // Runs sartel with its lock folder inside the test's folder; returns the exit status.
    int sartel(const std::string& args, const std::string& saida = "out.txt") {
        std::string cmd = "TMPDIR='" + (dir / "lock").string() + "' '" + kSartel + "' " + args + " --home '" +
                          (dir / "home").string() + "' >'" + (dir / saida).string() + "' 2>&1";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string log() { return test::lerArquivo(dir / "home" / "log.txt"); }
    bool esperar(const std::function<bool()>& cond) {
        for (int i = 0; i < 100; ++i) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    test::TempDir dir;
};

TEST_F(ProgramTest, OnceServesTheTriggersAndEnds) {
    ini("apenasUm=1\n");
    test::escreverArquivo(dir / "e1" / "export.txt", "EXPORTAR DADOS\r\n");
    test::escreverArquivo(dir / "i1" / "import.txt", "");
    EXPECT_EQ(sartel("--headless --once"), 1) << test::lerArquivo(dir / "out.txt");
    EXPECT_FALSE(fs::exists(dir / "e1" / "export.txt"));
    EXPECT_FALSE(fs::exists(dir / "i1" / "import.txt"));
    // Both jobs run, one after the other: the export on the work file made from the template at start (no
    // ERP tables here), then the import, which finds no site server and ends in "erro" for the ERP, with
    // its reason; the run's exit status says a job failed.
    const std::string sai = test::lerArquivo(dir / "e1" / "sai.txt");
    EXPECT_TRUE(sai.rfind("erro\r\nErro ao ler os pedidos do site: ", 0) == 0) << sai;
    std::string l = log();
    size_t a = l.find(" Abertura do sistema."), t = l.find(" OK: Arquivo de trabalho criado a partir do modelo: "),
           e = l.find(" *** Atualizando dados da empresa 1 ***"), x = l.find(" *** Fim de atualização Empresa 1 ***"),
           i = l.find(" *** Importando dados da empresa 1***"), f = l.find(" Encerramento do sistema.");
    EXPECT_TRUE(a < t && t < e && e < x && x < i && i < f && f != std::string::npos) << l;
}

TEST_F(ProgramTest, SecondInstanceIsRefusedAndTheFirstEndsOnSigterm) {
    ini("apenasUm=1\n");
    std::string cmd = "TMPDIR='" + (dir / "lock").string() + "' '" + kSartel + "' --headless --home '" +
                      (dir / "home").string() + "' >'" + (dir / "first.txt").string() + "' 2>&1 & echo $! >'" +
                      (dir / "pid").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(esperar([&] { return log().find(" Abertura do sistema.") != std::string::npos; }));
    pid_t pid = std::stoi(test::lerArquivo(dir / "pid"));

    test::escreverArquivo(dir / "e1" / "sai.txt", "ok\r\n");
    std::string antes = log();
    EXPECT_EQ(sartel("--headless --once", "second.txt"), 1);
    EXPECT_NE(test::lerArquivo(dir / "second.txt").find("Sartel já está em execução"), std::string::npos);
    EXPECT_EQ(log(), antes);
    EXPECT_TRUE(fs::exists(dir / "e1" / "sai.txt"));

    kill(pid, SIGTERM);
    EXPECT_TRUE(esperar([&] { return log().find(" Encerramento do sistema.") != std::string::npos; })) << log();
}

// A window start while a window monitor runs (offscreen, as a desktop without a notification area): the
// running monitor shows its window again and says so in its log; the second ends at once with the message
// and status 1, without a message box that nobody would need.
TEST_F(ProgramTest, SecondWindowStartShowsTheRunningWindow) {
    ini("apenasUm=1\n");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // both starts
    std::string cmd = "TMPDIR='" + (dir / "lock").string() + "' timeout 60 '" + kSartel + "' --home '" +
                      (dir / "home").string() + "' >'" + (dir / "first.txt").string() + "' 2>&1 & echo $! >'" +
                      (dir / "pid").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(esperar([&] { return log().find(" Abertura do sistema.") != std::string::npos; }));

    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(sartel("", "second.txt"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
    EXPECT_NE(test::lerArquivo(dir / "second.txt").find("Sartel já está em execução"), std::string::npos);
    EXPECT_TRUE(esperar([&] { return log().find(" Janela mostrada por outra execução") != std::string::npos; }))
        << log();

    kill(std::stoi(test::lerArquivo(dir / "pid")), SIGTERM);
    EXPECT_TRUE(esperar([&] { return log().find(" Encerramento do sistema.") != std::string::npos; }))
        << log() << test::lerArquivo(dir / "first.txt");
}

TEST_F(ProgramTest, RuleIsOffWhenSwitchedOffOrWithoutIni) {
    ini("apenasUm=0\n");
    std::string cmd = "TMPDIR='" + (dir / "lock").string() + "' timeout 20 '" + kSartel + "' --headless --home '" +
                      (dir / "home").string() + "' >/dev/null 2>&1 & echo $! >'" + (dir / "pid").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(esperar([&] { return log().find(" Abertura do sistema.") != std::string::npos; }));
    EXPECT_EQ(sartel("--headless --once"), 0);
    // Without monitor.ini the rule does not refuse the start: the missing settings do (EX_CONFIG).
    fs::remove(dir / "home" / "monitor.ini");
    EXPECT_EQ(sartel("--headless --once"), 78);
    EXPECT_EQ(test::lerArquivo(dir / "out.txt").find("já está em execução"), std::string::npos);
    kill(std::stoi(test::lerArquivo(dir / "pid")), SIGTERM);
}

TEST_F(ProgramTest, AWrongSettingIsToldOnceAtLoad) {
    ini("apenasUm=0\nexibeMensagem=yes\nusaNotaFiscal=0\n");
    EXPECT_EQ(sartel("--headless --once"), 0);
    const std::string l = log(),
                      aviso = " Erro: valor inválido em monitor.ini, CONFIG/exibeMensagem: lido \"yes\", usado \"0\"";
    const size_t p = l.find(aviso);
    ASSERT_NE(p, std::string::npos) << l;
    EXPECT_EQ(l.find(aviso, p + 1), std::string::npos) << l;
}

// Settings that cannot be used end every mode without windows before any job, with the file and the
// problem told in Portuguese on the console and in the log, and EX_CONFIG.
TEST_F(ProgramTest, SettingsMissingUnreadableOrInvalidEndWithExConfig) {
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::string texto;
    };
    const std::string arquivo = (dir / "home" / "monitor.ini").string();
    const Caso casos[] = {
        {"missing", [] {}, "sartel: o arquivo de configuração " + arquivo + " não existe"},
        {"a folder", [&] { fs::create_directories(arquivo); },
         "sartel: o arquivo de configuração " + arquivo + " é uma pasta"},
        {"binary", [&] { test::escreverArquivo(arquivo, std::string("[DADOS]\r\npath_import=\0\x01\x02\r\n", 26)); },
         "sartel: o arquivo de configuração " + arquivo + " não é um arquivo de texto (contém bytes nulos)"},
        {"tempoVerific not a number", [&] { ini("usaNotaFiscal=1\ntempoVerific=abc\n"); },
         "sartel: o arquivo de configuração " + arquivo +
             " tem um valor inválido: 'abc' não é um número inteiro válido"},
        {"portaFTP not a number", [&] { ini("portaFTP=vinte e um\n"); },
         "tem um valor inválido: 'vinte e um' não é um número inteiro válido"},
    };
    for (const Caso& c : casos) {
        for (const char* modo : {"--headless --once", "--headless", "--verificar-site 1", "--criar-tabelas 1"}) {
            SCOPED_TRACE(std::string(c.nome) + ", " + modo);
            fs::remove_all(dir / "home");
            fs::create_directories(dir / "home");
            test::escreverArquivo(dir / "e1" / "export.txt", "EXPORTAR DADOS\r\n");
            c.preparar();
            EXPECT_EQ(sartel(modo), 78);
            const std::string saida = test::lerArquivo(dir / "out.txt");
            EXPECT_NE(saida.find(c.texto), std::string::npos) << saida;
            for (const char* interno : {"ErroArquivo", "ErroConversao", "Cannot"})
                EXPECT_EQ(saida.find(interno), std::string::npos) << saida;
            // No job ran: the request waits, no status was written, the monitor never opened.
            EXPECT_TRUE(fs::exists(dir / "e1" / "export.txt"));
            EXPECT_FALSE(fs::exists(dir / "e1" / "sai.txt"));
            if (fs::is_regular_file(dir / "home" / "log.txt")) {
                EXPECT_EQ(log().find(" Abertura do sistema."), std::string::npos) << log();
            }
        }
    }
}

// --once's exit status: 1 when a job it ran ended "erro", 0 when every job ended "ok" or there was
// nothing it could serve.
TEST_F(ProgramTest, OnceTellsAFailedJobByItsExitStatus) {
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        int saida;
    };
    const Caso casos[] = {
        {"nothing asked", [] {}, 0},
        {"the ERP has not taken its files",
         [&] {
             test::escreverArquivo(dir / "i1" / "import.txt", "");
             test::escreverArquivo(dir / "i1" / "pedidos.dbf", "");
         },
         0},
        {"an export on the work file of the template", [&] { test::escreverArquivo(dir / "e1" / "export.txt", ""); },
         0},
        {"an import without a site server", [&] { test::escreverArquivo(dir / "i1" / "import.txt", ""); }, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        for (const char* f : {"export.txt", "sai.txt"}) fs::remove(dir / "e1" / f);
        for (const char* f : {"import.txt", "pedidos.dbf"}) fs::remove(dir / "i1" / f);
        ini("apenasUm=0\n");
        c.preparar();
        EXPECT_EQ(sartel("--headless --once"), c.saida) << test::lerArquivo(dir / "out.txt");
    }
}

// Errors and warnings of the log reach standard error too: with the journal's priorities under systemd,
// plain on a terminal; log.txt keeps its lines as they were.
TEST_F(ProgramTest, ErrorsReachTheJournal) {
    struct Caso {
        const char* ambiente;
        const char* prefixo;
    };
    for (const Caso c : {Caso{"JOURNAL_STREAM=8:12345", "<3>"}, Caso{"INVOCATION_ID=0123abcd", "<3>"}, Caso{"", ""}}) {
        SCOPED_TRACE(c.ambiente);
        fs::remove(dir / "home" / "log.txt");
        ini("apenasUm=0\n");
        test::escreverArquivo(dir / "i1" / "import.txt", "");
        const std::string cmd = "env -u JOURNAL_STREAM -u INVOCATION_ID " + std::string(c.ambiente) + " TMPDIR='" +
                                (dir / "lock").string() + "' '" + kSartel + "' --headless --once --home '" +
                                (dir / "home").string() + "' >'" + (dir / "out.txt").string() + "' 2>'" +
                                (dir / "err.txt").string() + "'";
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
        const std::string err = test::lerArquivo(dir / "err.txt"), out = test::lerArquivo(dir / "out.txt");
        EXPECT_NE(("\n" + err)
                      .find(std::string("\n") + c.prefixo + "Erro: Lendo pedidos no site\n" + c.prefixo +
                            "ERRO_MSG: Can't connect"),
                  std::string::npos)
            << err;
        EXPECT_EQ(out.find("ERRO_MSG"), std::string::npos) << out;  // stdout keeps the status lines only
        EXPECT_EQ(err.find("[Status]"), std::string::npos) << err;
        EXPECT_EQ(err.find("Abertura do sistema"), std::string::npos) << err;
        // log.txt as before: dated lines, the date right before the text.
        EXPECT_TRUE(std::regex_search(
            log(), std::regex(R"(\d\d:\d\d:\d\d Erro: Lendo pedidos no site\r\n\S.* ERRO_MSG: Can't connect)")))
            << log();
    }
}

// A company's export folder without the work file gets it from the template beside the program (build/bin;
// installed, /usr/share/zarn) when the settings are read, with one log line; an existing one is kept.
TEST_F(ProgramTest, AMissingWorkFileIsMadeFromTheTemplate) {
    ini("apenasUm=0\n");
    const fs::path trabalho = dir / "e1" / "tmp_retaguarda.db";
    EXPECT_EQ(sartel("--headless --once"), 0) << test::lerArquivo(dir / "out.txt");
    EXPECT_EQ(test::lerArquivo(trabalho), test::lerArquivo(fs::path(ZARN_BIN_DIR) / "tmp_retaguarda.db"));
    const std::string linha = " OK: Arquivo de trabalho criado a partir do modelo: " + trabalho.string();
    const size_t p = log().find(linha);
    ASSERT_NE(p, std::string::npos) << log();
    EXPECT_EQ(log().find(linha, p + 1), std::string::npos) << log();

    test::escreverArquivo(trabalho, "the ERP's own work file");
    EXPECT_EQ(sartel("--headless --once"), 0);
    EXPECT_EQ(test::lerArquivo(trabalho), "the ERP's own work file");
    EXPECT_EQ(log().find(linha, p + 1), std::string::npos) << log();
}

TEST_F(ProgramTest, CommandLineErrors) {
    EXPECT_EQ(sartel("--once"), 2);
    EXPECT_EQ(sartel("--bogus"), 2);
    EXPECT_EQ(sartel("--help"), 0);
    const std::string ajuda = test::lerArquivo(dir / "out.txt");
    EXPECT_NE(ajuda.find("--headless"), std::string::npos);
    for (const char* codigo : {"Código de saída:", "\n  0 ", "\n  1 ", "\n  2 ", "\n  78 "})
        EXPECT_NE(ajuda.find(codigo), std::string::npos) << codigo << "\n" << ajuda;
    EXPECT_EQ(sartel("--version"), 0);
    EXPECT_EQ(test::lerArquivo(dir / "out.txt"), "sartel " ZARN_VERSAO "\n");
}

// The password piped in: its first line, without the line end, is printed scrambled and nothing else.
TEST_F(ProgramTest, ScrambleReadsTheFirstLineOfAPipedInput) {
    struct Caso {
        const char* entrada;
        const char* senha;
    };
    for (const Caso c : {Caso{"segredo\n", "segredo"}, Caso{"senha com espaço\r\n", "senha com espaço"},
                         Caso{"primeira\nsegunda\n", "primeira"}, Caso{"sem fim de linha", "sem fim de linha"}}) {
        SCOPED_TRACE(c.entrada);
        test::escreverArquivo(dir / "entrada.txt", c.entrada);
        ASSERT_EQ(sartel("--scramble <'" + (dir / "entrada.txt").string() + "'"), 0);
        std::string saida = test::lerArquivo(dir / "out.txt");
        ASSERT_TRUE(!saida.empty() && saida.back() == '\n') << saida;
        saida.pop_back();
        EXPECT_EQ(Crypt("D", saida), c.senha) << saida;
    }
    // No line at all is an error; an argument is still taken as the password (scripts).
    test::escreverArquivo(dir / "entrada.txt", "");
    EXPECT_EQ(sartel("--scramble <'" + (dir / "entrada.txt").string() + "'"), 1);
    EXPECT_NE(test::lerArquivo(dir / "out.txt").find("nenhuma senha foi lida"), std::string::npos);
    ASSERT_EQ(sartel("--scramble 'do script'"), 0);
    std::string saida = test::lerArquivo(dir / "out.txt");
    EXPECT_EQ(Crypt("D", saida.substr(0, saida.find('\n'))), "do script") << saida;
}

// On a terminal the password is asked for in Portuguese and never echoed; the echo is back afterwards, also
// when Ctrl-C ends the program at the prompt.
TEST_F(ProgramTest, ScrambleAsksOnTheTerminalWithoutEcho) {
    struct Caso {
        const char* nome;
        const char* teclas;
        bool interrompido;
    };
    for (const Caso c : {Caso{"enter", "segredo\n", false}, Caso{"ctrl-c", "segr\x03", true}}) {
        SCOPED_TRACE(c.nome);
        int mestre = -1;
        const pid_t pid = forkpty(&mestre, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(kSartel.c_str(), kSartel.c_str(), "--scramble", static_cast<char*>(nullptr));
            _exit(127);
        }
        // What the program writes on the terminal, until `fim` shows (or, with an empty `fim`, its end).
        std::string tela;
        auto lerAte = [&](const std::string& fim) {
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < limite) {
                if (!fim.empty() && tela.find(fim) != std::string::npos) return true;
                pollfd p{mestre, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[256];
                const ssize_t n = read(mestre, buf, sizeof buf);
                if (n <= 0) return fim.empty();  // EIO: the program has closed the terminal
                tela.append(buf, static_cast<size_t>(n));
            }
            return false;
        };
        ASSERT_TRUE(lerAte("Senha: ")) << tela;
        ASSERT_EQ(write(mestre, c.teclas, std::strlen(c.teclas)), static_cast<ssize_t>(std::strlen(c.teclas)));
        EXPECT_TRUE(lerAte("")) << tela;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        termios depois{};
        ASSERT_EQ(tcgetattr(mestre, &depois), 0);
        close(mestre);

        EXPECT_EQ(tela.find("segr"), std::string::npos) << tela;
        EXPECT_TRUE(depois.c_lflag & ECHO);
        if (c.interrompido) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(tela, m, std::regex("Senha: \r?\n([0-9A-F]+)\r?\n"))) << tela;
        EXPECT_EQ(Crypt("D", m[1].str()), "segredo");
    }
}

}  // namespace
}  // namespace zarn
