/*
 * Keeps two process-wide settings behind setters and getters: an atomic for the form, a mutex for
 * the folder path, which is returned by copy.
 */
#include "base/FormaPrograma.h"

#include <atomic>
#include <mutex>

namespace zarn {

namespace {

std::atomic<FormaConexao> gForma{FormaConexao::Monitor};
std::mutex gPastaMutex;
std::filesystem::path gPastaOrderDesk;

}  // namespace

void definirFormaConexao(FormaConexao forma) { gForma = forma; }
FormaConexao formaConexao() { return gForma; }

void definirPastaOrderDesk(const std::filesystem::path& pasta) {
    std::lock_guard lock(gPastaMutex);
    gPastaOrderDesk = pasta;
}

std::filesystem::path pastaOrderDesk() {
    std::lock_guard lock(gPastaMutex);
    // An empty path means not set; the current folder is looked up at each call.
    return gPastaOrderDesk.empty() ? std::filesystem::current_path() : gPastaOrderDesk;
}

std::filesystem::path caminhoConfigIni() { return pastaOrderDesk() / "config.ini"; }

}  // namespace zarn
