/* Preloaded into sartel by the kill sweep (tools/faults.py): the process kills itself (SIGKILL) right after
   its N-th rename(2) when ZARN_KILL_AFTER_RENAME=N, so that a kill lands exactly between two steps of
   putting files in place; with ZARN_RENAME_LOG, every rename's target is appended to that file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static atomic_int renames;

int rename(const char* de, const char* para) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int r = real(de, para);
    const int n = atomic_fetch_add(&renames, 1) + 1;
    const char* log = getenv("ZARN_RENAME_LOG");
    if (log) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dprintf(fd, "%d %s\n", n, para);
            close(fd);
        }
    }
    const char* k = getenv("ZARN_KILL_AFTER_RENAME");
    if (k && atoi(k) == n) kill(getpid(), SIGKILL);
    return r;
}
