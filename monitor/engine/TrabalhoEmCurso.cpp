/*
 * Keeps the job under way in one mutex-guarded slot and moves its trigger by renaming: from its
 * own name to the mark, then either removed or back again. TrabalhoRegistrado takes a job through
 * the normal path, while abandonarTrabalho ends it from outside, possibly on another thread.
 */
#include "TrabalhoEmCurso.h"

#include <mutex>
#include <optional>
#include <system_error>

#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/LogFiles.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

std::mutex gMutex;
// One slot only: starting a second job would overwrite the first one's record.
std::optional<TrabalhoEmCurso> gTrabalho;

void logar(const std::string& texto) {
    try {
        gravarLogData(texto);
    } catch (const std::exception&) {
        // log.txt cannot be written: the files themselves still say what happened.
    }
}

bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The mark back under the trigger's name (or dropped when the ERP has asked again); true when put back.
bool recolocar(const fs::path& gatilho) {
    const fs::path marca = marcaDoGatilho(gatilho);
    if (!existe(marca)) return false;
    std::error_code ec;
    // The newer request wins; renaming over it would replace it with the old one.
    if (existe(gatilho)) {
        fs::remove(marca, ec);
        return false;
    }
    fs::rename(marca, gatilho, ec);
    if (ec) return false;
    sincronizarPasta(gatilho.parent_path());
    return true;
}

}  // namespace

fs::path marcaDoGatilho(const fs::path& gatilho) {
    fs::path m = gatilho;
    // += appends to the name itself, where / would make a child path: "export.txt" gives
    // "export.txt.emcurso".
    m += ".emcurso";
    return m;
}

void consumirGatilho(const fs::path& gatilho) {
    std::error_code ec;
    fs::rename(gatilho, marcaDoGatilho(gatilho), ec);
    if (ec) throw ErroArquivo("Cannot delete file \"" + gatilho.string() + "\": " + ec.message());
    sincronizarPasta(gatilho.parent_path());
}

void descartarGatilho(const fs::path& gatilho) {
    std::error_code ec;
    fs::remove(marcaDoGatilho(gatilho), ec);
}

void recolocarGatilhosInterrompidos(const std::vector<fs::path>& gatilhos) {
    for (const fs::path& g : gatilhos)
        if (recolocar(g)) logar(" Pedido interrompido recolocado: " + g.string());
}

void comecarTrabalho(TrabalhoEmCurso t) {
    std::lock_guard lock(gMutex);
    gTrabalho = std::move(t);
}

void terminarTrabalho() {
    std::lock_guard lock(gMutex);
    gTrabalho.reset();
}

bool trabalhoEmCurso() {
    std::lock_guard lock(gMutex);
    return gTrabalho.has_value();
}

TrabalhoRegistrado::TrabalhoRegistrado(TrabalhoEmCurso t) : gatilho_(t.gatilho) {
    // Consumed before registering: if this throws, no job is left registered, as the destructor of
    // a half-built object does not run.
    if (!gatilho_.empty()) consumirGatilho(gatilho_);
    comecarTrabalho(std::move(t));
}

TrabalhoRegistrado::~TrabalhoRegistrado() {
    // Unregistered before the mark goes, so a concurrent abandonarTrabalho cannot report a
    // finished job as interrupted.
    terminarTrabalho();
    if (!gatilho_.empty()) descartarGatilho(gatilho_);
}

bool abandonarTrabalho() {
    // Held to the end, so the job's own thread cannot clear the slot while t refers into it.
    std::lock_guard lock(gMutex);
    if (!gTrabalho) return false;
    const TrabalhoEmCurso& t = *gTrabalho;
    // False also when a newer trigger exists, so the message promises a next run only for a
    // trigger put back.
    const bool recolocado = !t.gatilho.empty() && recolocar(t.gatilho);
    const std::string motivo = t.descricao + " interrompida: o monitor foi encerrado" +
                               (recolocado ? "; o pedido será atendido na próxima execução" : "");
    logar(" ERRO: " + motivo + " - Empresa:" + std::to_string(t.empresa));
    try {
        if (!t.sai.empty()) gravarSaiArquivo(t.sai, "ERRO", motivo);
    } catch (const std::exception& e) {
        logar(" ERRO: sai.txt da empresa " + std::to_string(t.empresa) + ": " + e.what());
    }
    gTrabalho.reset();
    return true;
}

}  // namespace zarn
