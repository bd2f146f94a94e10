#include "SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace zarn {

namespace {

constexpr const char* kSocket = "monitor.sock";
constexpr const char* kPedido = "mostrar\n";
constexpr const char* kMostrada = "mostrada\n";
constexpr const char* kSemJanela = "sem janela\n";
constexpr int kEsperaMs = 2000;

std::string motivo(const fs::path& p, const char* texto) {
    return p.string() + ": " + texto + " (" + std::strerror(errno) + ")";
}

// Makes the user's folder, or checks the one found: a real folder (a link is not followed), the user's own,
// entered by nobody else (modes wider than 0700 are narrowed). In the sticky temporary folder only its
// owner can then rename or remove it, so the names inside it stay ours. Empty when usable, else the reason.
std::string prepararPasta(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return motivo(p, "the lock folder cannot be made");
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return motivo(p, "the lock folder is not a folder (a link or a file is not used)");
    struct stat st {};
    std::string erro;
    if (::fstat(fd, &st) != 0)
        erro = motivo(p, "the lock folder cannot be read");
    else if (st.st_uid != ::geteuid())
        erro = p.string() + ": the lock folder belongs to another user";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        erro = motivo(p, "the lock folder cannot be closed to other users");
    ::close(fd);
    return erro;
}

bool enderecoDe(const fs::path& p, sockaddr_un& a) {
    a = {};
    a.sun_family = AF_UNIX;
    if (p.native().size() >= sizeof(a.sun_path)) return false;
    std::memcpy(a.sun_path, p.c_str(), p.native().size() + 1);
    return true;
}

// The other end of a connected socket runs as this user.
bool mesmoUsuario(int fd) {
    ucred c{};
    socklen_t n = sizeof(c);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.uid == ::geteuid();
}

// One line of at most `max` bytes within the wait, without its end of line; empty on silence or an error.
std::string lerLinha(int fd, size_t max) {
    std::string s;
    char c = 0;
    while (s.size() < max) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kEsperaMs) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') break;
        s += c;
    }
    return s;
}

void enviar(int fd, const char* texto) {
    if (::send(fd, texto, std::strlen(texto), MSG_NOSIGNAL) < 0)
        std::fprintf(stderr, "sartel: the other start did not get the answer (%s)\n", std::strerror(errno));
}

}  // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    notificador_.reset();
    if (escuta_ >= 0) {
        ::close(escuta_);
        ::unlink(socket_.c_str());  // still under the lock: the name is ours
    }
}

fs::path SingleInstance::pasta() {
    return fs::path(QDir::tempPath().toStdString()) / ("sartel-" + std::to_string(::geteuid()));
}

bool SingleInstance::adquirir(const QString& titulo) {
    erro_ = prepararPasta(pasta());
    if (!erro_.empty()) return false;
    // A lock left by a process that died is taken over (QLockFile checks that its holder still runs).
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((pasta() / "").string()) + titulo + ".lock");
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    // The lock is ours, so a socket file left there is a dead instance's: it makes way for this one's.
    socket_ = pasta() / kSocket;
    sockaddr_un a{};
    if (!enderecoDe(socket_, a)) {
        std::fprintf(stderr, "sartel: %s is too long for a local socket: a second start cannot show this window\n",
                     socket_.c_str());
        return true;
    }
    ::unlink(socket_.c_str());
    escuta_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::chmod(socket_.c_str(), 0600) != 0 || ::listen(escuta_, 4) != 0) {
        std::fprintf(stderr, "sartel: %s\n", motivo(socket_, "a second start cannot show this window").c_str());
        if (escuta_ >= 0) ::close(escuta_);
        escuta_ = -1;
        return true;
    }
    notificador_ = std::make_unique<QSocketNotifier>(escuta_, QSocketNotifier::Read);
    QObject::connect(notificador_.get(), &QSocketNotifier::activated, [this] { atender(); });
    return true;
}

// A second start's request: "mostrar", answered "mostrada" once the window is shown, or "sem janela".
void SingleInstance::atender() {
    for (;;) {
        const int fd = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (mesmoUsuario(fd) && lerLinha(fd, 16) + "\n" == kPedido) {
            if (aoMostrar) aoMostrar();
            enviar(fd, aoMostrar ? kMostrada : kSemJanela);
        }
        ::close(fd);
    }
}

bool SingleInstance::pedirMostrar() {
    const fs::path p = pasta() / kSocket;
    struct stat st {};
    // lstat: a link in the socket's place is not followed.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    sockaddr_un a{};
    if (!enderecoDe(p, a)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool mostrada = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && mesmoUsuario(fd) &&
        ::send(fd, kPedido, std::strlen(kPedido), MSG_NOSIGNAL) > 0)
        mostrada = lerLinha(fd, 16) + "\n" == kMostrada;
    ::close(fd);
    return mostrada;
}

}  // namespace zarn
