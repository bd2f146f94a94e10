/*
 * Creates the one shared set of connections on the first call and keeps it until the program ends.
 */
#include "export/ExportContext.h"

namespace zarn {

ConexoesExportacao& conexoesExportacao() {
    static ConexoesExportacao c;
    return c;
}

}  // namespace zarn
