/*
 * Forks a child that runs the function and sends its count back through a pipe, while the parent
 * times it and takes CPU and peak memory from wait4, which reports on that child alone. medir
 * tells of a failed run in `ok`; medirOuFalhar turns that into an exception.
 */
#include "Medida.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace zarn::bench {

Medida medir(const std::function<long()>& f) {
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe");
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        close(tubo[0]);
        long linhas = -1;
        try {
            linhas = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(write(tubo[1], &linhas, sizeof linhas) == sizeof linhas ? 0 : 2);
    }
    // While the parent held this end open, a child that died without writing would leave the read
    // waiting forever.
    close(tubo[1]);
    Medida m;
    const bool leu = read(tubo[0], &m.linhas, sizeof m.linhas) == sizeof m.linhas;
    close(tubo[0]);
    int status = 0;
    rusage uso{};
    wait4(pid, &status, 0, &uso);
    m.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.picoKb = uso.ru_maxrss;
    m.cpu = uso.ru_utime.tv_sec + uso.ru_stime.tv_sec + (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
    m.ok = leu && m.linhas >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

Medida medirOuFalhar(const std::function<long()>& f) {
    Medida m = medir(f);
    if (!m.ok) throw std::runtime_error("measurement failed");
    return m;
}

}  // namespace zarn::bench
