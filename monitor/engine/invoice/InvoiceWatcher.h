// The invoice watcher: a thread that, while the invoice system is on, records the ERP's invoice results
// in company 1's export folder on the site and deletes each recorded file.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orders/InvoiceResults.h"

namespace zarn {

// The file names of the watcher's latest pass, in listing order. Exists only while the invoice system is
// on (created and freed with the watcher by the monitor's jobs); only the watcher's thread uses it.
extern std::unique_ptr<std::vector<std::string>> gListaNotas;

// The program's watcher: created with gListaNotas and started at the main window's creation when the
// invoice system is on; terminated, waited for and freed with gListaNotas at the program's end.
void ligarVigiaNotas();
void desligarVigiaNotas();
bool vigiaNotasLigada();

class InvoiceWatcher {
public:
    static constexpr int kPausaMs = 500;     // sleep after each pass
    static constexpr int kAssentarMs = 300;  // second look at a file that is new or has changed

    InvoiceWatcher() = default;
    explicit InvoiceWatcher(int assentarMs) : assentarMs_(assentarMs) {}  // a shorter second look (tests)
    ~InvoiceWatcher();                                                    // terminates and waits
    InvoiceWatcher(const InvoiceWatcher&) = delete;
    InvoiceWatcher& operator=(const InvoiceWatcher&) = delete;

    void iniciar();
    // Asks the thread to terminate (also waking it from its sleep) and waits for it. The current file, if
    // any, is finished; the files not yet handled stay for the next start.
    void terminar();
    bool rodando() const { return thread_.joinable(); }

    // One pass over company 1's export folder (the thread's round without its sleep): every result file,
    // in listing order, is recorded on the site and deleted. A file is handled only once its size and
    // time of last change have stayed the same between two looks at least kAssentarMs apart (the previous
    // pass's, or a second look within this pass for a file that is new or has changed), so that a file
    // the ERP is still writing is never recorded half. A file whose name does not give an order and a
    // route is moved into the subfolder rejeitados of company 1's import folder, with one log line. A
    // file that cannot be recorded now (held by the ERP, refused by the site) waits, said once, and the
    // pass goes on. While the site cannot be reached the pass ends and every file waits; the outage is
    // logged when it starts and when it ends, not on every pass.
    void passagem();

private:
    struct Marca {
        std::uintmax_t tamanho = 0;
        std::filesystem::file_time_type alteracao{};
        bool operator==(const Marca&) const = default;
    };

    void corpo();
    bool pedidoTerminar();
    // Sleeps up to `ms`, woken by a termination request; true when one has been made.
    bool dormir(int ms);
    enum class Resultado { Gravado, Rejeitado, Aguardando };
    Resultado tratarArquivo(const EmpresaNotas& emp, const std::filesystem::path& pasta, const std::string& nome);
    void rejeitar(const EmpresaNotas& emp, const std::filesystem::path& pasta, const std::string& nome,
                  const std::string& motivo);
    // A log line about one file, written only when it differs from the last one said about it.
    void logArquivo(const std::string& nome, const std::string& texto);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable acordar_;
    bool terminar_ = false;
    int assentarMs_ = kAssentarMs;
    std::map<std::string, Marca> vistos_;               // the marks of the latest look, by name
    std::chrono::steady_clock::time_point vistosEm_{};  // when that look was taken
    bool siteFora_ = false;                             // the site could not be reached (said once)
    std::map<std::string, std::string> errosArquivo_;   // the last error said about a waiting file, by name
};

}  // namespace zarn
