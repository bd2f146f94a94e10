/* Preloaded into sartel by the power-cut sweep (tools/powercut.py): records the file-system operations on the
   files and folders under the folders of ZARN_FSREC_WATCH (absolute, ':'-separated) to the file named by
   ZARN_FSREC_LOG, one line per operation, tab-separated (paths absolute):
     create INO PATH          a file made by open(O_CREAT) (or fopen for writing)
     trunc INO LEN            the file cut to LEN (O_TRUNC, ftruncate, truncate)
     write INO OFF LEN POS    LEN bytes at OFF, whose bytes are at POS in ZARN_FSREC_LOG.data
     fsync INO / fsyncdir PATH
     rename FROM TO / link FROM TO / unlink PATH / mkdir PATH / rmdir PATH
   With ZARN_FSREC_CUT=N the process kills itself (SIGKILL) right after the N-th line of the record, with
   ZARN_FSREC_CUT=rename:N right after its N-th rename, with fsync:N right before its N-th flush: the moment
   of the power cut.
   A descriptor is followed from every open (the fortified __open_2 family included) through its copies (dup,
   dup2, dup3, fcntl F_DUPFD) to its close.
   copy_file_range and sendfile into a recorded file fail with ENOSYS, so that the copy is made by writes
   that the record holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_FDS 4096

static pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
/* Held across a watched operation and its record, so that a cut taken by one thread (inside the record)
   never leaves another thread's operation done on the disk and missing from the record. errno is kept. */
#define HOLD() pthread_mutex_lock(&lock)
#define RELEASE()                      \
    do {                               \
        const int saved_errno = errno; \
        pthread_mutex_unlock(&lock);   \
        errno = saved_errno;           \
    } while (0)
static char* watched[MAX_FDS]; /* the recorded path of each open descriptor under a watched folder */
static int log_fd = -1, data_fd = -1;
static long long data_pos, lines, fsyncs, renames_done;
static long long cut_at = -1;
static char cut_kind; /* 'l' lines, 'f' fsyncs, 'r' renames */
static int ready;

/* The C library's `name`, found once. */
#define REAL(name)                                  \
    static __typeof__(&name) real_##name;           \
    if (!real_##name) {                             \
        void* found = dlsym(RTLD_NEXT, #name);      \
        memcpy(&real_##name, &found, sizeof found); \
    }

static void start(void) {
    if (ready) return;
    ready = 1;
    const char* log = getenv("ZARN_FSREC_LOG");
    REAL(open);
    if (log) {
        log_fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        char d[PATH_MAX];
        snprintf(d, sizeof d, "%s.data", log);
        data_fd = real_open(d, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        struct stat st;
        data_pos = fstat(data_fd, &st) == 0 ? st.st_size : 0;
    }
    const char* c = getenv("ZARN_FSREC_CUT");
    if (c) {
        cut_kind = strncmp(c, "fsync:", 6) == 0 ? 'f' : strncmp(c, "rename:", 7) == 0 ? 'r' : 'l';
        const char* n = strchr(c, ':');
        cut_at = atoll(n ? n + 1 : c);
    }
}

static int under_watch(const char* abs) {
    const char* w = getenv("ZARN_FSREC_WATCH");
    if (!w || !abs) return 0;
    while (*w) {
        const char* end = strchr(w, ':');
        size_t n = end ? (size_t)(end - w) : strlen(w);
        if (n > 0 && strncmp(abs, w, n) == 0 && (abs[n] == '/' || abs[n] == 0)) return 1;
        if (!end) break;
        w = end + 1;
    }
    return 0;
}

/* The absolute form of `p` taken relative to the folder `dirfd` (AT_FDCWD: the current folder). */
static void absolute(int dirfd, const char* p, char* out, size_t size) {
    if (p[0] == '/') {
        snprintf(out, size, "%s", p);
        return;
    }
    char base[PATH_MAX] = "";
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) base[0] = 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = 0;
    }
    snprintf(out, size, "%s/%s", base, p);
}

static void count_and_cut(char kind) {
    ++lines;
    if (kind == 'f') ++fsyncs;
    if (kind == 'r') ++renames_done;
    const long long n = cut_kind == 'r' ? renames_done : lines;
    if (cut_at > 0 && n == cut_at && (cut_kind == 'l' || cut_kind == kind)) kill(getpid(), SIGKILL);
}

static void record(char kind, const char* fmt, ...) {
    if (log_fd < 0) return;
    char line[2 * PATH_MAX + 128];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0) {
        REAL(write);
        if (real_write(log_fd, line, (size_t)n) < 0) {
            /* a record that cannot be written ends in the middle: the sweep finds it short */
        }
    }
    count_and_cut(kind);
}

static unsigned long long inode_of(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? (unsigned long long)st.st_ino : 0;
}

static void track(int fd, const char* abs) {
    if (fd < 0 || fd >= MAX_FDS) return;
    free(watched[fd]);
    watched[fd] = abs ? strdup(abs) : NULL;
}

static int is_watched(int fd) { return fd >= 0 && fd < MAX_FDS && watched[fd]; }

/* After an open of `abs` that gave `fd`: the create or the cut it made. */
static void opened(int fd, const char* abs, int flags, int existed) {
    if (fd < 0 || !under_watch(abs)) return;
    pthread_mutex_lock(&lock);
    start();
    track(fd, abs);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if ((flags & O_CREAT) && !existed)
            record('c', "create\t%llu\t%s\n", (unsigned long long)st.st_ino, abs);
        else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY)
            record('t', "trunc\t%llu\t0\n", (unsigned long long)st.st_ino);
    }
    pthread_mutex_unlock(&lock);
}

static int exists(const char* abs) {
    struct stat st;
    return lstat(abs, &st) == 0;
}

static void wrote(int fd, long long off, const void* buf, ssize_t n) {
    if (n <= 0 || !is_watched(fd)) return;
    pthread_mutex_lock(&lock);
    start();
    if (data_fd >= 0) {
        REAL(write);
        long long pos = data_pos;
        const char* b = buf;
        for (ssize_t done = 0; done < n;) {
            ssize_t k = real_write(data_fd, b + done, (size_t)(n - done));
            if (k <= 0) break;
            done += k;
        }
        data_pos += n;
        record('w', "write\t%llu\t%lld\t%lld\t%lld\n", inode_of(fd), off, (long long)n, pos);
    }
    pthread_mutex_unlock(&lock);
}

static long long write_offset(int fd) {
    if (fcntl(fd, F_GETFL) & O_APPEND) {
        struct stat st;
        return fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
    }
    return (long long)lseek(fd, 0, SEEK_CUR);
}

static int do_open(int dirfd, const char* p, int flags, mode_t mode) {
    REAL(openat);
    char abs[PATH_MAX];
    absolute(dirfd, p, abs, sizeof abs);
    const int w = under_watch(abs);
    if (!w) return real_openat(dirfd, p, flags, mode);
    HOLD();
    const int existed = (flags & O_CREAT) ? exists(abs) : 1;
    const int fd = real_openat(dirfd, p, flags, mode);
    opened(fd, abs, flags, existed);
    RELEASE();
    return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* p, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, p, flags, m);
}

int open64(const char* p, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, p, flags, m);
}

int openat(int dirfd, const char* p, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(dirfd, p, flags, m);
}

int openat64(int dirfd, const char* p, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(dirfd, p, flags, m);
}

/* The fortified entries (-D_FORTIFY_SOURCE) that an open whose flags are not a constant compiles to: they
   take no mode, as they are never called with O_CREAT. */
int __open_2(const char* p, int flags) { return do_open(AT_FDCWD, p, flags, 0); }

int __open64_2(const char* p, int flags) { return do_open(AT_FDCWD, p, flags, 0); }

int __openat_2(int dirfd, const char* p, int flags) { return do_open(dirfd, p, flags, 0); }

int __openat64_2(int dirfd, const char* p, int flags) { return do_open(dirfd, p, flags, 0); }

int creat(const char* p, mode_t m) { return do_open(AT_FDCWD, p, O_CREAT | O_WRONLY | O_TRUNC, m); }

int creat64(const char* p, mode_t m) { return do_open(AT_FDCWD, p, O_CREAT | O_WRONLY | O_TRUNC, m); }

static FILE* do_fopen(const char* name, const char* p, const char* how) {
    FILE* (*real)(const char*, const char*);
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(&real, &found, sizeof found);
    char abs[PATH_MAX];
    absolute(AT_FDCWD, p, abs, sizeof abs);
    const int w = under_watch(abs);
    const int existed = w ? exists(abs) : 1;
    FILE* f = real(p, how);
    if (f && w) {
        int flags = how[0] == 'r' ? (strchr(how, '+') ? O_RDWR : O_RDONLY) : O_WRONLY | O_CREAT;
        if (how[0] == 'w') flags |= O_TRUNC;
        opened(fileno(f), abs, flags, existed);
    }
    return f;
}

FILE* fopen(const char* p, const char* how) { return do_fopen("fopen", p, how); }

FILE* fopen64(const char* p, const char* how) { return do_fopen("fopen64", p, how); }

int fclose(FILE* f) {
    REAL(fclose);
    const int fd = f ? fileno(f) : -1;
    /* Bytes written through stdio go out by the C library's own write, which is not recorded: the sweep finds
       such a file unlike its record at the end of the run and keeps it as it was then. */
    pthread_mutex_lock(&lock);
    track(fd, NULL);
    pthread_mutex_unlock(&lock);
    return real_fclose(f);
}

int close(int fd) {
    REAL(close);
    if (is_watched(fd)) {
        pthread_mutex_lock(&lock);
        track(fd, NULL);
        pthread_mutex_unlock(&lock);
    }
    return real_close(fd);
}

/* A copy of a recorded descriptor writes to the same file: it is recorded under the same path. */
static void duplicated(int from, int to) {
    if (to < 0 || to == from) return;
    pthread_mutex_lock(&lock);
    track(to, is_watched(from) ? watched[from] : NULL);
    pthread_mutex_unlock(&lock);
}

int dup(int fd) {
    REAL(dup);
    const int r = real_dup(fd);
    duplicated(fd, r);
    return r;
}

int dup2(int fd, int to) {
    REAL(dup2);
    const int r = real_dup2(fd, to);
    duplicated(fd, r);
    return r;
}

int dup3(int fd, int to, int flags) {
    REAL(dup3);
    const int r = real_dup3(fd, to, flags);
    duplicated(fd, r);
    return r;
}

/* The argument of every command is an int, a long or a pointer, all passed alike in a register. */
static int dup_cmd(int fd, int cmd, int r) {
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) duplicated(fd, r);
    return r;
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    REAL(fcntl);
    return dup_cmd(fd, cmd, real_fcntl(fd, cmd, arg));
}

int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    REAL(fcntl64);
    return dup_cmd(fd, cmd, real_fcntl64(fd, cmd, arg));
}

ssize_t write(int fd, const void* b, size_t n) {
    REAL(write);
    if (!is_watched(fd)) return real_write(fd, b, n);
    HOLD();
    const long long off = write_offset(fd);
    const ssize_t r = real_write(fd, b, n);
    wrote(fd, off, b, r);
    RELEASE();
    return r;
}

ssize_t pwrite(int fd, const void* b, size_t n, off_t off) {
    REAL(pwrite);
    if (!is_watched(fd)) return real_pwrite(fd, b, n, off);
    HOLD();
    const ssize_t r = real_pwrite(fd, b, n, off);
    wrote(fd, (long long)off, b, r);
    RELEASE();
    return r;
}

ssize_t pwrite64(int fd, const void* b, size_t n, off_t off) {
    REAL(pwrite64);
    if (!is_watched(fd)) return real_pwrite64(fd, b, n, off);
    HOLD();
    const ssize_t r = real_pwrite64(fd, b, n, off);
    wrote(fd, (long long)off, b, r);
    RELEASE();
    return r;
}

static void wrote_vector(int fd, long long off, const struct iovec* v, int k, ssize_t r) {
    for (int i = 0; i < k && r > 0; ++i) {
        const ssize_t n = (ssize_t)v[i].iov_len < r ? (ssize_t)v[i].iov_len : r;
        wrote(fd, off, v[i].iov_base, n);
        off += n;
        r -= n;
    }
}

ssize_t writev(int fd, const struct iovec* v, int k) {
    REAL(writev);
    if (!is_watched(fd)) return real_writev(fd, v, k);
    HOLD();
    const long long off = write_offset(fd);
    const ssize_t r = real_writev(fd, v, k);
    wrote_vector(fd, off, v, k, r);
    RELEASE();
    return r;
}

ssize_t pwritev(int fd, const struct iovec* v, int k, off_t off) {
    REAL(pwritev);
    if (!is_watched(fd)) return real_pwritev(fd, v, k, off);
    HOLD();
    const ssize_t r = real_pwritev(fd, v, k, off);
    wrote_vector(fd, (long long)off, v, k, r);
    RELEASE();
    return r;
}

static void synced(int fd) {
    if (!is_watched(fd)) return;
    pthread_mutex_lock(&lock);
    start();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        record('f', "fsyncdir\t%s\n", watched[fd]);
    else
        record('f', "fsync\t%llu\n", inode_of(fd));
    pthread_mutex_unlock(&lock);
}

/* A cut at a flush lands before it: what it would have made durable is not yet. */
static void before_sync(int fd) {
    if (!is_watched(fd)) return;
    pthread_mutex_lock(&lock);
    start();
    if (cut_kind == 'f' && cut_at > 0 && fsyncs + 1 == cut_at) kill(getpid(), SIGKILL);
    pthread_mutex_unlock(&lock);
}

int fsync(int fd) {
    REAL(fsync);
    if (!is_watched(fd)) return real_fsync(fd);
    HOLD();
    before_sync(fd);
    const int r = real_fsync(fd);
    if (r == 0) synced(fd);
    RELEASE();
    return r;
}

int fdatasync(int fd) {
    REAL(fdatasync);
    if (!is_watched(fd)) return real_fdatasync(fd);
    HOLD();
    before_sync(fd);
    const int r = real_fdatasync(fd);
    if (r == 0) synced(fd);
    RELEASE();
    return r;
}

static void cut(int fd, long long len) {
    if (!is_watched(fd)) return;
    pthread_mutex_lock(&lock);
    start();
    record('t', "trunc\t%llu\t%lld\n", inode_of(fd), len);
    pthread_mutex_unlock(&lock);
}

int ftruncate(int fd, off_t len) {
    REAL(ftruncate);
    if (!is_watched(fd)) return real_ftruncate(fd, len);
    HOLD();
    const int r = real_ftruncate(fd, len);
    if (r == 0) cut(fd, (long long)len);
    RELEASE();
    return r;
}

int ftruncate64(int fd, off_t len) {
    REAL(ftruncate64);
    if (!is_watched(fd)) return real_ftruncate64(fd, len);
    HOLD();
    const int r = real_ftruncate64(fd, len);
    if (r == 0) cut(fd, (long long)len);
    RELEASE();
    return r;
}

static int truncate_path(const char* name, const char* p, off_t len) {
    int (*real)(const char*, off_t);
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(&real, &found, sizeof found);
    const int r = real(p, len);
    char abs[PATH_MAX];
    absolute(AT_FDCWD, p, abs, sizeof abs);
    if (r == 0 && under_watch(abs)) {
        struct stat st;
        pthread_mutex_lock(&lock);
        start();
        if (stat(abs, &st) == 0) record('t', "trunc\t%llu\t%lld\n", (unsigned long long)st.st_ino, (long long)len);
        pthread_mutex_unlock(&lock);
    }
    return r;
}

int truncate(const char* p, off_t len) { return truncate_path("truncate", p, len); }

int truncate64(const char* p, off_t len) { return truncate_path("truncate64", p, len); }

static void path_op(char kind, const char* op, int dirfd, const char* p) {
    char abs[PATH_MAX];
    absolute(dirfd, p, abs, sizeof abs);
    if (!under_watch(abs)) return;
    pthread_mutex_lock(&lock);
    start();
    record(kind, "%s\t%s\n", op, abs);
    pthread_mutex_unlock(&lock);
}

// An operation from one name to another (a rename, a link), recorded when either name is watched.
static void two_path_op(char kind, const char* op, int dfd, const char* de, int pfd, const char* para) {
    char a[PATH_MAX], b[PATH_MAX];
    absolute(dfd, de, a, sizeof a);
    absolute(pfd, para, b, sizeof b);
    if (!under_watch(a) && !under_watch(b)) return;
    pthread_mutex_lock(&lock);
    start();
    record(kind, "%s\t%s\t%s\n", op, a, b);
    pthread_mutex_unlock(&lock);
}

static void renamed(int dfd, const char* de, int pfd, const char* para) {
    two_path_op('r', "rename", dfd, de, pfd, para);
}

int rename(const char* de, const char* para) {
    REAL(rename);
    HOLD();
    const int r = real_rename(de, para);
    if (r == 0) renamed(AT_FDCWD, de, AT_FDCWD, para);
    RELEASE();
    return r;
}

int renameat(int dfd, const char* de, int pfd, const char* para) {
    REAL(renameat);
    HOLD();
    const int r = real_renameat(dfd, de, pfd, para);
    if (r == 0) renamed(dfd, de, pfd, para);
    RELEASE();
    return r;
}

int renameat2(int dfd, const char* de, int pfd, const char* para, unsigned int flags) {
    REAL(renameat2);
    HOLD();
    const int r = real_renameat2(dfd, de, pfd, para, flags);
    if (r == 0) renamed(dfd, de, pfd, para);
    RELEASE();
    return r;
}

static void linked(int dfd, const char* de, int pfd, const char* para) { two_path_op('k', "link", dfd, de, pfd, para); }

int link(const char* de, const char* para) {
    REAL(link);
    HOLD();
    const int r = real_link(de, para);
    if (r == 0) linked(AT_FDCWD, de, AT_FDCWD, para);
    RELEASE();
    return r;
}

int linkat(int dfd, const char* de, int pfd, const char* para, int flags) {
    REAL(linkat);
    HOLD();
    const int r = real_linkat(dfd, de, pfd, para, flags);
    if (r == 0) linked(dfd, de, pfd, para);
    RELEASE();
    return r;
}

int unlink(const char* p) {
    REAL(unlink);
    HOLD();
    const int r = real_unlink(p);
    if (r == 0) path_op('u', "unlink", AT_FDCWD, p);
    RELEASE();
    return r;
}

int unlinkat(int dfd, const char* p, int flags) {
    REAL(unlinkat);
    HOLD();
    const int r = real_unlinkat(dfd, p, flags);
    if (r == 0) path_op('u', flags & AT_REMOVEDIR ? "rmdir" : "unlink", dfd, p);
    RELEASE();
    return r;
}

int rmdir(const char* p) {
    REAL(rmdir);
    HOLD();
    const int r = real_rmdir(p);
    if (r == 0) path_op('u', "rmdir", AT_FDCWD, p);
    RELEASE();
    return r;
}

int remove(const char* p) {
    struct stat st;
    const int dir = lstat(p, &st) == 0 && S_ISDIR(st.st_mode);
    return dir ? rmdir(p) : unlink(p);
}

int mkdir(const char* p, mode_t m) {
    REAL(mkdir);
    HOLD();
    const int r = real_mkdir(p, m);
    if (r == 0) path_op('m', "mkdir", AT_FDCWD, p);
    RELEASE();
    return r;
}

int mkdirat(int dfd, const char* p, mode_t m) {
    REAL(mkdirat);
    HOLD();
    const int r = real_mkdirat(dfd, p, m);
    if (r == 0) path_op('m', "mkdir", dfd, p);
    RELEASE();
    return r;
}

ssize_t copy_file_range(int in, off_t* oi, int out, off_t* oo, size_t n, unsigned int flags) {
    REAL(copy_file_range);
    if (is_watched(out)) {
        errno = ENOSYS;
        return -1;
    }
    return real_copy_file_range(in, oi, out, oo, n, flags);
}

ssize_t sendfile(int out, int in, off_t* off, size_t n) {
    REAL(sendfile);
    if (is_watched(out)) {
        errno = ENOSYS;
        return -1;
    }
    return real_sendfile(out, in, off, n);
}

ssize_t sendfile64(int out, int in, off_t* off, size_t n) {
    REAL(sendfile64);
    if (is_watched(out)) {
        errno = ENOSYS;
        return -1;
    }
    return real_sendfile64(out, in, off, n);
}
