// Program-wide state of an import, shared by the window thread and the import worker.
#pragma once
#include <atomic>
#include <string>

namespace zarn {

extern std::atomic<bool> gImportando;             // an import job (worker or pending-commit replay) runs
extern std::atomic<bool> gImportacaoFinalizada;   // set by the import worker when it has finished
extern std::atomic<int> gEmpresaAtual;            // company (1 or 2) of the current import; 0 before the first
extern std::string gPathImportAtual;              // import folder of the company being imported

}  // namespace zarn
