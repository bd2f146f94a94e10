/*
 * Binds a loopback socket and listens without ever calling accept, so clients connect but get no
 * answer.
 */
#include "ServidorMudo.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zarn::test {

ServidorMudo::ServidorMudo() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // Port 0, from the zeroed address, lets the kernel choose; getsockname then writes its choice
    // into `a`.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        // A throwing constructor skips the destructor, so the socket is closed here.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    porta_ = ntohs(a.sin_port);
}

ServidorMudo::~ServidorMudo() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zarn::test
