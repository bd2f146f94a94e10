// sartel's signals: SIGHUP reads the configuration again while imports and the invoice watcher run (under
// ./run test --sanitize the program itself runs under ThreadSanitizer here), SIGTERM ends it cleanly, and
// a stop while a site call waits on a server that does not answer ends within the bound.
// ZARN_TEST_THREADS: the program runs its import worker and invoice watcher on threads of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramSiteSupport.h"
#include "base/CodePage.h"

extern char** environ;

namespace fs = std::filesystem;

namespace zarn {
namespace {

using test::kSartel;

// The program's bounded wait for the job under way at a stop (kEsperaFimMs).
constexpr long kEsperaSinalMs = 7000;

class SignalProgram : public test::ProgramaComSite {
protected:
    SignalProgram() : ProgramaComSite("9") {}
    // Starts `sartel --headless --home` with stdout and stderr in out.txt.
    pid_t iniciar() {
        const std::string cmd = "exec '" + kSartel + "' --headless --home '" + (dir / "home").string() + "' >'" +
                                (dir / "out.txt").string() + "' 2>&1";
        const std::string tmp = "TMPDIR=" + (dir / "lock").string();
        std::vector<std::string> env{tmp};
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
        return pid;
    }
    // The exit status of `pid`, or -1 when it has not ended within `ms` (it is then killed).
    static int aguardar(pid_t pid, int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    bool esperar(const std::function<bool()>& cond, int ms = 20000) {
        for (int i = 0; i < ms / 50; ++i) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return cond();
    }
    void pedidos(int primeiro, int n) {
        std::string sql;
        for (int k = primeiro; k < primeiro + n; ++k) {
            const std::string s = std::to_string(k);
            sql += "INSERT INTO " + t("pedidos") +
                   " (numero, codCliente, razao, total, identificacao, statusRetorno)"
                   " VALUES (" +
                   s + ", " + s + ", 'Cliente " + s +
                   "', 1.5, '3', -1);"
                   "INSERT INTO " +
                   t("itens") +
                   " (numPedido, codItem, descricao, quantidade, valor, subTotal,"
                   " identificacao) VALUES (" +
                   s + ", 1, 'Arroz', 1, 1.5, 1.5, '3');";
        }
        db().executar(sql);
    }
};

TEST_F(SignalProgram, ReloadDuringInvoiceModeImportsAndTheEnd) {
    ini("apenasUm=0\r\nusaNotaFiscal=1\r\ntempoVerific=1\r\n");
    ASSERT_EQ(std::system(
                  ("'" + kSartel + "' --criar-tabelas 1 --home '" + (dir / "home").string() + "' >/dev/null").c_str()),
              0);
    db().executar("INSERT INTO " + t("pedidos") +
                  " (numero, identificacao, statusRetorno, stnf) VALUES (77, '3', 0, 'P')");
    test::escreverArquivo(dir / "e1" / "NF77-3-ER.txt", "Rejeicao\r\n");
    pedidos(1, 300);

    const pid_t pid = iniciar();
    ASSERT_TRUE(esperar([&] { return log().find(" Abertura do sistema.") != std::string::npos; })) << log();
    // The ERP takes every set of order files; new orders keep arriving; the configuration is read again
    // every 1.2 s, each time restarting the import timer of 1 s, so that it falls in the imports' runs.
    int rodadas = 0;
    for (int i = 0; i < 7; ++i) {
        kill(pid, SIGHUP);
        for (int j = 0; j < 24; ++j) {
            if (fs::exists(i1("pedidos.dbf"))) {
                for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(i1(f));
                pedidos(1000 + 100 * rodadas, 100);
                ++rodadas;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_GE(rodadas, 2) << log();
    EXPECT_TRUE(esperar([&] { return !fs::exists(dir / "e1" / "NF77-3-ER.txt"); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(aguardar(pid, 15000), 0) << test::lerArquivo(dir / "out.txt");
    const std::string out = test::lerArquivo(dir / "out.txt");
    EXPECT_EQ(out.find("ThreadSanitizer"), std::string::npos) << out;
    EXPECT_NE(log().find(" Encerramento do sistema."), std::string::npos);
    EXPECT_EQ(valor("SELECT stnf FROM " + t("pedidos") + " WHERE numero = 77"), "E");
}

TEST_F(SignalProgram, AStopDeliveredTwiceWithNoJobEndsCleanly) {
    ini("apenasUm=0\r\nusaNotaFiscal=0\r\n");
    const pid_t pid = iniciar();
    ASSERT_TRUE(esperar([&] { return log().find(" Abertura do sistema.") != std::string::npos; })) << log();
    // As a supervisor that signals the process and then its group delivers it.
    kill(pid, SIGTERM);
    kill(pid, SIGTERM);
    EXPECT_EQ(aguardar(pid, 15000), 0) << test::lerArquivo(dir / "out.txt");
    EXPECT_NE(log().find(" Encerramento do sistema."), std::string::npos) << log();
}

// A server that accepts the connection and never answers: a listening socket nobody serves, in PORT.
class SignalProgramMudo : public SignalProgram {
protected:
    void SetUp() override {
        SignalProgram::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ini("apenasUm=0\r\nusaNotaFiscal=0\r\n");
        const std::string ini = test::lerArquivo(dir / "home" / "monitor.ini");
        s_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(s_, 8), 0);
        socklen_t len = sizeof a;
        ::getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
        const size_t i = ini.find("PORT=");
        ASSERT_NE(i, std::string::npos) << ini;
        const size_t f = ini.find('\n', i);
        test::escreverArquivo(dir / "home" / "monitor.ini",
                              ini.substr(0, i) + "PORT=" + std::to_string(ntohs(a.sin_port)) + "\r" + ini.substr(f));
        test::escreverArquivo(i1("import.txt"), "");
    }
    void TearDown() override {
        if (s_ >= 0) ::close(s_);
        SignalProgram::TearDown();
    }
    // Starts the monitor and returns once its import waits on the silent server.
    pid_t iniciarEsperandoSite() {
        const pid_t pid = iniciar();
        EXPECT_TRUE(esperar([&] { return log().find(" Lendo arquivos do site da empresa 1") != std::string::npos; }))
            << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the worker now waits on the site
        return pid;
    }
    // The consumed trigger is back and the ERP is told why the job did not end.
    void trabalhoAbandonado() {
        EXPECT_TRUE(fs::exists(i1("import.txt")));
        const std::string sai = paraUtf8(test::lerArquivo(dir / "e1" / "sai.txt"), CodePage::Cp1252);
        EXPECT_EQ(sai.rfind("erro\r\nImportação interrompida", 0), 0u) << sai;
        EXPECT_FALSE(fs::exists(i1("import.txt.emcurso")));
    }
    int s_ = -1;
};

TEST_F(SignalProgramMudo, AStopDuringAJobDeliveredTwiceAtOnceIsOneStop) {
    const pid_t pid = iniciarEsperandoSite();
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    kill(pid, SIGTERM);
    const int rc = aguardar(pid, 15000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(rc, -1);
    // The job was given its bounded wait, as for a single stop, not abandoned at once.
    EXPECT_GE(ms, kEsperaSinalMs - 500);
    EXPECT_LE(ms, 10000);
    trabalhoAbandonado();
}

TEST_F(SignalProgramMudo, ASecondStopLaterAbandonsTheJobAtOnce) {
    const pid_t pid = iniciarEsperandoSite();
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(aguardar(pid, 15000), 3);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              2000);
    trabalhoAbandonado();
}

TEST_F(SignalProgramMudo, StopWhileTheSiteDoesNotAnswerEndsWithinTheBound) {
    const pid_t pid = iniciarEsperandoSite();
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int rc = aguardar(pid, 15000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(rc, -1);
    EXPECT_LE(ms, 10000);
    trabalhoAbandonado();
}

}  // namespace
}  // namespace zarn
