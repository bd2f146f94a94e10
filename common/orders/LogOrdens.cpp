/*
 * Passes lines on to the log writer when the caller wants them and the program is the monitor; a
 * standard exception from the writer is dropped, so logging cannot interrupt an import.
 */
#include "orders/LogOrdens.h"

#include <exception>

#include "base/FormaPrograma.h"
#include "base/LogFiles.h"
#include "db/Conexao.h"

namespace zarn {

bool registraLog() { return formaConexao() == FormaConexao::Monitor; }

void logOrdens(std::string_view texto, bool gravar) {
    if (!gravar || !registraLog()) return;
    try {
        gravarLog(texto, true);
    } catch (const std::exception&) {}
}

void logOrdensData(std::string_view texto, bool gravar) {
    if (!gravar || !registraLog()) return;
    try {
        gravarLogData(texto, true);
    } catch (const std::exception&) {}
}

}  // namespace zarn
