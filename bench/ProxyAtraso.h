// A TCP proxy for the benchmarks that holds every chunk of data for a fixed delay in each direction, as a
// slow line to a distant server would, and counts the round trips it carries: each time the server
// answers after the client has spoken is one. It reads the MySQL packets the client sends (in clear
// text) far enough to tell which round trips carried rows to the server: those whose client turn held
// an execution of a prepared statement (COM_STMT_EXECUTE or COM_STMT_BULK_EXECUTE), the batches.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace zarn::bench {

class ProxyAtraso {
public:
    // Listens on 127.0.0.1 (a free port) and forwards each connection to destino:porta.
    ProxyAtraso(std::string destino, int porta, std::chrono::milliseconds atrasoIda);
    ~ProxyAtraso();
    ProxyAtraso(const ProxyAtraso&) = delete;
    ProxyAtraso& operator=(const ProxyAtraso&) = delete;

    int porta() const { return porta_; }
    std::uint64_t idasEVoltas() const { return idasEVoltas_.load(); }
    std::uint64_t conexoes() const { return conexoes_.load(); }
    std::uint64_t lotes() const { return lotes_.load(); }  // round trips that executed a prepared statement
    void zerar() {
        idasEVoltas_ = 0;
        conexoes_ = 0;
        lotes_ = 0;
    }

private:
    void aceitar();
    void encaminhar(int cliente);

    std::string destino_;
    int portaDestino_;
    std::chrono::milliseconds atraso_;
    int escuta_ = -1;
    int porta_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<std::uint64_t> idasEVoltas_{0}, conexoes_{0}, lotes_{0};
    std::atomic<int> ativos_{0};
    std::thread aceitador_;
};

}  // namespace zarn::bench
