/*
 * Defines the shared import state with its values before any import.
 */
#include "ImportState.h"

namespace zarn {

std::atomic<bool> gImportando{false};
std::atomic<bool> gImportacaoFinalizada{false};
std::atomic<int> gEmpresaAtual{0};
std::string gPathImportAtual;

}  // namespace zarn
