// Program-wide state of an import (the monitor) or of an order listing (the order desk), shared by the
// window thread and the import worker. The flags are handed over between threads; the objects are used
// by one thread at a time: the worker from its start until it sets gImportacaoFinalizada.
#pragma once
#include <atomic>
#include <memory>
#include <string>

namespace zarn {

class TConexao;
class TPedidos;
class TItens;
class TStatusPedidos;
class DataSet;

extern std::atomic<bool> gImportando;            // an import job (worker or pending-commit replay) runs
extern std::atomic<bool> gImportacaoFinalizada;  // set by the import worker when it has finished
extern std::atomic<int> gEmpresaAtual;           // company (1 or 2) of the current import; 0 before the first
extern std::string gPathImportAtual;             // import folder of the company being imported

extern std::unique_ptr<TConexao> gConexao;              // the site connection of the import / the listing
extern std::unique_ptr<TPedidos> gPedidos;              // orders read by the worker
extern std::unique_ptr<TItens> gItens;                  // their items
extern std::unique_ptr<TStatusPedidos> gStatusPedidos;  // statuses owed to the ERP
extern std::unique_ptr<DataSet> gStillCommit;           // stillCommit.xml while it is replayed

// Frees every object above (program end, tests).
void liberarEstadoImportacao();

}  // namespace zarn
