// A server that accepts connections and never says a word: a socket listening on 127.0.0.1 and a free
// port that nobody reads (the kernel completes each connection in its backlog). Stands for a site whose
// database, FTP or web server hangs, for the time limits of every protocol.
#pragma once
#include <string>

namespace zarn::test {

class ServidorMudo {
public:
    ServidorMudo();   // listens; throws std::runtime_error when it cannot
    ~ServidorMudo();  // closes the socket (and with it every connection waiting in it)
    ServidorMudo(const ServidorMudo&) = delete;
    ServidorMudo& operator=(const ServidorMudo&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return porta_; }

private:
    int fd_ = -1;
    int porta_ = 0;
};

}  // namespace zarn::test
