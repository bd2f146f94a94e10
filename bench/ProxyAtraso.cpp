/*
 * An accepting thread gives each client a detached thread of its own, which connects to the target
 * and carries bytes both ways from a single poll loop. A received chunk is stamped with its
 * arrival plus the delay and queued for the other side; each pass sends what has fallen due, then
 * waits for new data or the next due time. Client chunks also go through the packet reader, whose
 * flag decides whether the round trip counts as a batch. The connection threads share the atomic
 * counters, so the destructor waits for them to finish.
 */
#include "ProxyAtraso.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <vector>

namespace zarn::bench {

namespace {

using Relogio = std::chrono::steady_clock;

struct Pedaco {
    Relogio::time_point quando;
    std::string dados;
};

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an error
// return here instead of a SIGPIPE that would end the whole benchmark.
bool escreverTudo(int fd, const std::string& d) {
    size_t feito = 0;
    while (feito < d.size()) {
        const ssize_t n = ::send(fd, d.data() + feito, d.size() - feito, MSG_NOSIGNAL);
        if (n <= 0) return false;
        feito += static_cast<size_t>(n);
    }
    return true;
}

// The client's side of the MySQL protocol, packet by packet across chunks: each packet is a 3-byte
// length, a sequence number and the payload, whose first byte (sequence 0) names the command.
struct LeitorPacotes {
    std::string cabecalho;   // the header bytes of the next packet seen so far
    std::size_t faltam = 0;  // payload bytes of the current packet still to come
    bool primeiroByte = false;
    bool execucao = false;  // the current client turn held an execution

    // State lives in the members because a chunk can end anywhere, even inside a header. Payloads
    // are skipped in whole runs; only headers are taken byte by byte.
    void ler(const char* d, std::size_t n) {
        for (std::size_t i = 0; i < n;) {
            if (faltam > 0) {
                if (primeiroByte) {
                    const auto c = static_cast<unsigned char>(d[i]);
                    if (c == 0x17 || c == 0xFA) execucao = true;  // COM_STMT_EXECUTE, COM_STMT_BULK_EXECUTE
                    primeiroByte = false;
                }
                const std::size_t k = std::min(faltam, n - i);
                faltam -= k;
                i += k;
                continue;
            }
            cabecalho += d[i++];
            if (cabecalho.size() < 4) continue;
            const auto b = [&](int j) { return static_cast<std::size_t>(static_cast<unsigned char>(cabecalho[j])); };
            // The length is little-endian: header bytes 05 01 00 give 5 + 256 = 261 payload bytes.
            faltam = b(0) | b(1) << 8 | b(2) << 16;
            // A packet with a later sequence number continues an exchange, so its first byte is
            // data and must not be taken for a command. An empty packet has no first byte to wait
            // for.
            primeiroByte = b(3) == 0 && faltam > 0;
            cabecalho.clear();
        }
    }
};

// Without this, the kernel could hold small writes back and add waits of its own to the fixed
// delay.
void semAtraso(int fd) {
    int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
}

}  // namespace

ProxyAtraso::ProxyAtraso(std::string destino, int porta, std::chrono::milliseconds atrasoIda)
    : destino_(std::move(destino)), portaDestino_(porta), atraso_(atrasoIda) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (escuta_ < 0) throw std::runtime_error("proxy: socket");
    int um = 1;
    setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 64) != 0)
        throw std::runtime_error("proxy: bind/listen");
    socklen_t t = sizeof a;
    // Port 0 let the system choose, so the real port has to be read back.
    getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &t);
    porta_ = ntohs(a.sin_port);
    aceitador_ = std::thread([this] { aceitar(); });
}

ProxyAtraso::~ProxyAtraso() {
    parar_ = true;
    ::shutdown(escuta_, SHUT_RDWR);
    ::close(escuta_);
    // Once the accepting thread is joined, ativos_ can only fall, so the wait that follows cannot
    // miss a new connection.
    if (aceitador_.joinable()) aceitador_.join();
    while (ativos_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void ProxyAtraso::aceitar() {
    while (!parar_) {
        pollfd p{escuta_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int c = ::accept(escuta_, nullptr, nullptr);
        if (c < 0) continue;
        ++conexoes_;
        // Raised before the thread starts, so that the destructor cannot see zero while a
        // connection is about to use this object.
        ++ativos_;
        std::thread([this, c] {
            encaminhar(c);
            --ativos_;
        }).detach();
    }
}

void ProxyAtraso::encaminhar(int cliente) {
    const int servidor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(portaDestino_));
    inet_pton(AF_INET, destino_.c_str(), &a.sin_addr);
    // The TCP handshake crosses the line too: one round trip before the server sees the connection.
    std::this_thread::sleep_for(2 * atraso_);
    ++idasEVoltas_;
    if (servidor < 0 || ::connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(cliente);
        if (servidor >= 0) ::close(servidor);
        return;
    }
    semAtraso(cliente);
    semAtraso(servidor);
    std::deque<Pedaco> paraServidor, paraCliente;
    bool ultimoDoCliente = false;  // the server's greeting answers nothing
    LeitorPacotes pacotes;
    bool aberto = true;
    std::vector<char> buf(256 * 1024);
    while (aberto && !parar_) {
        const auto agora = Relogio::now();
        auto entregar = [&](std::deque<Pedaco>& fila, int fd) {
            // The delay is the same for every chunk, so each queue is already in order of due time
            // and looking at the front is enough.
            while (!fila.empty() && fila.front().quando <= agora) {
                if (!escreverTudo(fd, fila.front().dados)) aberto = false;
                fila.pop_front();
            }
        };
        entregar(paraServidor, servidor);
        entregar(paraCliente, cliente);
        // The 50 ms ceiling lets an idle connection notice parar_.
        auto proximo = agora + std::chrono::milliseconds(50);
        for (auto* f : {&paraServidor, &paraCliente})
            if (!f->empty() && f->front().quando < proximo) proximo = f->front().quando;
        // Rounds down: a chunk due in 2.7 ms gives a 2 ms wait, then polls of 0 ms until it is
        // due.
        const int espera =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(proximo - agora).count());
        pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
        if (::poll(p, 2, espera < 0 ? 0 : espera) <= 0) continue;
        const auto chegada = Relogio::now();
        for (int i = 0; i < 2 && aberto; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, buf.data(), buf.size(), 0);
            if (n <= 0) {
                // Whatever is still on the line reaches the other side before it closes.
                for (auto& [fila, fd] : {std::pair{&paraServidor, servidor}, std::pair{&paraCliente, cliente}})
                    for (auto& pedaco : *fila) {
                        std::this_thread::sleep_until(pedaco.quando);
                        escreverTudo(fd, pedaco.dados);
                    }
                aberto = false;
                break;
            }
            const bool doCliente = i == 0;
            // Only the first server chunk after the client spoke counts. An execution answered in
            // three chunks adds one round trip and one batch, since ultimoDoCliente is false from
            // the second chunk on.
            if (!doCliente && ultimoDoCliente) {
                ++idasEVoltas_;
                if (pacotes.execucao) ++lotes_;
                pacotes.execucao = false;
            }
            if (doCliente) pacotes.ler(buf.data(), static_cast<std::size_t>(n));
            ultimoDoCliente = doCliente;
            (doCliente ? paraServidor : paraCliente).push_back({chegada + atraso_, std::string(buf.data(), n)});
        }
    }
    ::close(cliente);
    ::close(servidor);
}

}  // namespace zarn::bench
