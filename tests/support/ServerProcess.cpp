/*
 * Runs a Python server as a child process and learns its port from the first line it prints.
 * start() forks, sends the child's stdout to a pipe and its stderr to the log file, then waits on
 * the pipe for that line. A pid_ above zero marks a child that stop() has yet to reap, while port_
 * outlives stop() so that the next start() asks for the same port.
 */
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "TempDir.h"

namespace zarn::test {

ServerProcess::ServerProcess(std::string nome, std::vector<std::string> argumentos, std::filesystem::path arquivoLog)
    : nome_(std::move(nome)), argumentos_(std::move(argumentos)), arquivoLog_(std::move(arquivoLog)) {}

ServerProcess::~ServerProcess() {
    stop();
    // Printed after stop(), when the server can add nothing more to its log.
    if (::testing::Test::HasFailure()) printLog();
}

void ServerProcess::start() {
    if (running()) return;
    std::vector<std::string> args = {kPython};
    args.insert(args.end(), argumentos_.begin(), argumentos_.end());
    args.push_back("--port");
    args.push_back(std::to_string(port_));
    // These pointers reach into the strings of args, which must not change from here to execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int saida[2];
    // Close-on-exec drops both pipe ends in the server; the copies made by dup2 lack the flag and
    // stay open.
    if (pipe2(saida, O_CLOEXEC) != 0) throw std::runtime_error(nome_ + ": pipe failed");
    int log = ::open(arquivoLog_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) throw std::runtime_error(nome_ + ": cannot open " + arquivoLog_.string());
    pid_t pai = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(nome_ + ": fork failed");
    if (pid == 0) {
        // The server dies with the test, whatever way the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would send no signal; the changed parent pid
        // reveals it.
        if (getppid() != pai) _exit(127);
        dup2(saida[1], STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(kPython, argv.data());
        _exit(127);
    }
    ::close(saida[1]);
    ::close(log);
    // Set before the wait, so that stop() can reap a server that never reports its port.
    pid_ = pid;

    std::string linha;
    // One deadline for the whole line: output arriving in pieces does not extend it.
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (linha.find('\n') == std::string::npos) {
        auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        pollfd p{saida[0], POLLIN, 0};
        if (falta.count() <= 0 || poll(&p, 1, static_cast<int>(falta.count())) <= 0) break;
        char buf[64];
        ssize_t n = ::read(saida[0], buf, sizeof buf);
        if (n <= 0) break;
        linha.append(buf, static_cast<std::size_t>(n));
    }
    ::close(saida[0]);
    int porta = 0;
    // The newline proves the number whole: "34" alone could be the start of "3412", so it leaves
    // porta at 0 and counts as a failure.
    if (linha.find('\n') != std::string::npos) porta = std::atoi(linha.c_str());
    if (porta <= 0) {
        stop();
        printLog();
        throw std::runtime_error(nome_ + " did not start");
    }
    port_ = porta;
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

void ServerProcess::pausar() const {
    // The guard matters: kill with pid -1 would signal every process this user may signal.
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ServerProcess::retomar() const {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string ServerProcess::log() const { return lerArquivo(arquivoLog_); }

void ServerProcess::printLog() const {
    std::cerr << "----- log of " << nome_ << " (" << arquivoLog_.string() << ") -----\n"
              << log() << "----- end of " << nome_ << " log -----\n";
}

}  // namespace zarn::test
