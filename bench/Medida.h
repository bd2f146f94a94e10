// How the benchmarks measure: one way at a time in a child process of its own, so that its time, CPU and
// peak memory are its alone.
#pragma once
#include <functional>

namespace zarn::bench {

struct Medida {
    double segundos = 0;  // wall time
    double cpu = 0;       // user + system seconds
    long picoKb = 0;      // peak resident memory
    long linhas = 0;      // what the measured function returned
    bool ok = false;      // it returned a count (>= 0) and the child ended cleanly
};

// Runs `f` in a child process. `f` returns the rows it handled, or a negative number when it failed; an
// exception it raises is printed and counts as a failure.
Medida medir(const std::function<long()>& f);
// The same, raising when the measured way failed.
Medida medirOuFalhar(const std::function<long()>& f);

}  // namespace zarn::bench
