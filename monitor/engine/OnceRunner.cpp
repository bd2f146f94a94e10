/*
 * Serves the waiting triggers by calling the engine's ticks in a loop, exports first and imports
 * after. The ticks' outcomes are inferred from outside: snapshots of the trigger files around a
 * tick show whether it moved anything, and the error counter read before and after the whole run
 * shows whether a job failed.
 */
#include "OnceRunner.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "Encerramento.h"
#include "MonitorEngine.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// The trigger-related files of both companies, as a fingerprint of what a tick may change.
std::set<std::string> estado() {
    std::set<std::string> s;
    for (const TRecEmp* emp : {&gConfig.emp1, &gConfig.emp2})
        for (const std::string* pasta : {&emp->path_export, &emp->path_import}) {
            if (pasta->empty()) continue;
            for (const char* nome : {"export.txt", "import.txt", "pedidos.dbf", "stillCommit.xml"}) {
                std::error_code ec;
                fs::path p = fs::path(*pasta) / nome;
                // The write time is part of the entry, so a trigger consumed and written again
                // during a tick still counts as a change.
                if (fs::exists(p, ec))
                    s.insert(p.string() + "@" + std::to_string(fs::last_write_time(p, ec).time_since_epoch().count()));
            }
        }
    return s;
}

// False when a tick left a pending trigger where it was.
template <class Pendente, class Tick>
bool repetir(Pendente pendente, Tick tick) {
    while (!paradaPedida() && pendente()) {
        auto antes = estado();
        tick();
        if (estado() == antes) return false;
    }
    return true;
}

}  // namespace

bool executarUmaVez(MonitorEngine& engine) {
    if (!engine.monitorando()) return false;  // the configuration could not be read
    // Compared as a difference, so errors counted before this run do not make it fail.
    const std::uint64_t errosAntes = errosInformados();
    bool servidos = repetir([&] { return engine.exportacaoPendente(); }, [&] { engine.tickExportacao(); });
    if (gConfig.usaNotaFiscal) {
        const fs::path pendente = fs::path(gConfig.emp1.path_import) / "stillCommit.xml";
        std::error_code ec;
        if (!gConfig.emp1.path_import.empty() && fs::exists(pendente, ec)) engine.tickImportacao();
        engine.tickImportacao();
    } else {
        // The loop stands left of the && on purpose: with servidos first, a stuck export would
        // skip the imports.
        servidos = repetir([&] { return engine.importacaoPendente(); }, [&] { engine.tickImportacao(); }) && servidos;
    }
    return servidos && errosInformados() == errosAntes;
}

}  // namespace zarn
