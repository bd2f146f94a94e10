#include "Encerramento.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "TrabalhoEmCurso.h"

namespace zarn {

namespace {

constexpr std::chrono::milliseconds kMesmaParada{1000};

std::atomic<bool> gParada{false};
std::atomic<bool> gRecarga{false};

// Never destroyed: the signal thread may still wait on them while the program's statics go.
struct Fim {
    std::mutex mutex;
    std::condition_variable cv;
    bool terminou = false;
};
Fim& fim() {
    static Fim* f = new Fim;
    return *f;
}

sigset_t sinais() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGHUP);
    return s;
}

// Waits for the program to end its own way; past the bound, or at a second stop signal, the job under
// way is abandoned and the process ends at once.
void aguardarFim() {
    Fim& f = fim();
    std::unique_lock lock(f.mutex);
    if (f.cv.wait_for(lock, std::chrono::milliseconds(kEsperaFimMs), [&] { return f.terminou; })) return;
    lock.unlock();
    const bool abandonou = abandonarTrabalho();
    std::fputs(abandonou ? "sartel: the job under way was abandoned at the end\n"
                         : "sartel: ended without waiting any longer\n",
               stderr);
    std::fflush(stderr);
    ::_exit(3);
}

void receber() {
    const sigset_t s = sinais();
    for (;;) {
        int sinal = 0;
        if (sigwait(&s, &sinal) != 0) continue;
        if (sinal == SIGHUP) {
            gRecarga = true;
            continue;
        }
        gParada = true;
        const auto primeiro = std::chrono::steady_clock::now();
        std::thread(aguardarFim).detach();
        // A supervisor that signals the process and its group delivers the stop twice: a second signal
        // within kMesmaParada of the first is the same stop. A later one, while a job is under way, ends
        // at once; with no job under way the stop already asked for ends the program its own way.
        for (;;) {
            if (sigwait(&s, &sinal) != 0 || sinal == SIGHUP) continue;
            if (std::chrono::steady_clock::now() - primeiro < kMesmaParada) continue;
            if (!trabalhoEmCurso()) continue;
            abandonarTrabalho();
            ::_exit(3);
        }
    }
}

}  // namespace

void instalarSinais() {
    const sigset_t s = sinais();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    std::thread(receber).detach();
}

bool paradaPedida() { return gParada.load(); }
void pedirParada() { gParada = true; }

bool recargaPedida() { return gRecarga.exchange(false); }

void fimDoPrograma() {
    Fim& f = fim();
    std::lock_guard lock(f.mutex);
    f.terminou = true;
    f.cv.notify_all();
}

}  // namespace zarn
