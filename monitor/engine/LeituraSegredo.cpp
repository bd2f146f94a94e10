#include "LeituraSegredo.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

namespace zarn {

namespace {

// The terminal as it was, for the signal handler: it is set before the handlers are, and read only there.
termios gTerminalAntes;
const int kSinaisFim[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the echo back, then ends as the signal would have (tcsetattr, signal and raise are safe here).
extern "C" void restaurarEFinalizar(int sinal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalAntes);
    (void)!write(STDERR_FILENO, "\n", 1);
    signal(sinal, SIG_DFL);
    raise(sinal);
}

// One line of the standard input without its line end; false when the input ends before any character.
bool lerLinha(std::string& linha) {
    linha.clear();
    int c = 0;
    bool algum = false;
    while ((c = std::getchar()) != EOF) {
        algum = true;
        if (c == '\n') break;
        linha += static_cast<char>(c);
    }
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    return algum;
}

}  // namespace

bool lerSegredo(std::string_view pergunta, std::string& segredo) {
    segredo.clear();
    if (!isatty(STDIN_FILENO)) return lerLinha(segredo);

    if (tcgetattr(STDIN_FILENO, &gTerminalAntes) != 0) return false;
    termios semEco = gTerminalAntes;
    semEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    semEco.c_lflag |= ICANON;

    // The stop signals are taken by the program's own thread only after the options are read, so here they
    // still end the process: each first puts the terminal back. The signals blocked meanwhile keep waiting.
    struct sigaction acao {};
    struct sigaction antes[std::size(kSinaisFim)];
    struct sigaction suspensaoAntes {};
    acao.sa_handler = restaurarEFinalizar;
    sigemptyset(&acao.sa_mask);
    for (int s : kSinaisFim) sigaddset(&acao.sa_mask, s);
    for (std::size_t i = 0; i < std::size(kSinaisFim); ++i) sigaction(kSinaisFim[i], &acao, &antes[i]);
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    sigemptyset(&ignorar.sa_mask);
    sigaction(SIGTSTP, &ignorar, &suspensaoAntes);  // a stopped program would leave the echo off

    bool lido = false;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &semEco) == 0) {
        std::fwrite(pergunta.data(), 1, pergunta.size(), stderr);
        std::fflush(stderr);
        lido = lerLinha(segredo);
        tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalAntes);
        std::fputc('\n', stderr);  // the Enter that was not echoed
    }

    sigaction(SIGTSTP, &suspensaoAntes, nullptr);
    for (std::size_t i = 0; i < std::size(kSinaisFim); ++i) sigaction(kSinaisFim[i], &antes[i], nullptr);
    return lido;
}

}  // namespace zarn
