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

#include "db/Conexao.h"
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
    // the ERP is still writing is never recorded half.
    //
    // Set aside into the subfolder rejeitados of company 1's import folder, each with one log line, and
    // the pass goes on: an entry named like a result that is not a regular file (a link, whose target is
    // never read, a folder, a FIFO); a file whose name does not give an order and a route; a file larger
    // than the server takes in one statement (never read); a file whose content the server refuses (a
    // packet over its limit, a value it rejects, data too long for its column). A file that cannot be
    // recorded now (held by the ERP, refused for another reason) waits, said once, and the pass goes on.
    // Only when the site cannot be reached does the pass end and every file wait; the outage is logged
    // when it starts and when it ends, not on every pass. A pass opens at most one site connection (when
    // it has a file to record), reads the server's max_allowed_packet on it once, and reads each file at
    // most once.
    void passagem();
    // Why the latest pass left files waiting (the site out of reach, a file it could not record), or empty.
    const std::string& erroPassagem() const { return erroPassagem_; }

private:
    struct Marca {
        std::uintmax_t tamanho = 0;
        std::int64_t alteracaoNs = 0;  // time of last change, in nanoseconds
        bool operator==(const Marca&) const = default;
    };
    // What the folder says of one name, without following a link.
    struct Entrada {
        bool existe = false;
        std::string recusa;  // why it cannot be a result file (a link, a folder...); empty for a regular file
        Marca marca;
    };
    static Entrada olhar(const std::filesystem::path& caminho);

    void corpo();
    bool pedidoTerminar();
    // Sleeps up to `ms`, woken by a termination request; true when one has been made.
    bool dormir(int ms);
    enum class Resultado { Gravado, Rejeitado, Aguardando };
    Resultado tratarArquivo(const EmpresaNotas& emp, const std::filesystem::path& pasta, const std::string& nome);
    // Moves the name (never what a link points to) into rejeitados, under a name not taken there, with one
    // log line: `titulo` and the reason. False when it could not be moved (said once; the file waits).
    bool rejeitar(const EmpresaNotas& emp, const std::filesystem::path& pasta, const std::string& nome,
                  const char* titulo, const std::string& motivo);
    // The pass's site connection, opened on first use with the server's limit read once; throws SiteFora.
    void conectar(const EmpresaNotas& emp);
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
    std::unique_ptr<TConexao> conexao_;                 // the pass's site connection
    std::uintmax_t limiteDocumento_ = 0;                // the largest document its server takes
    std::string erroPassagem_;                          // the latest pass's error (erroPassagem)
};

}  // namespace zarn
