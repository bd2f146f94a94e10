// TTPedidos: the import worker. In the monitor one run checks the company's site tables, reads the new
// orders, their items and the statuses owed to the ERP, writes the ERP order files and reports to the
// ERP (sai.txt) and the log. In the order desk it reads the orders and items for the order grid. It works
// on the shared state of ImportState.h, which the starter sets up, and sets gImportacaoFinalizada when done.
#pragma once
#include <memory>

namespace zarn {

class GradePedidos;

class TTPedidos {
public:
    TTPedidos();                                // the monitor's worker
    explicit TTPedidos(GradePedidos* pDBGrid);  // the order desk's, for its order grid
    virtual ~TTPedidos();

    GradePedidos* dbgrid() const { return FDBGrid; }

    // The thread body; runs to the end whatever happens (errors are reported, never raised).
    void Execute();

    // Starts `t` on a thread of its own, which frees it when the body ends.
    static void iniciar(std::unique_ptr<TTPedidos> t);
    // Waits until every worker started here has ended (program end, tests).
    static void aguardarTodos();

private:
    void executarMonitor();
    void executarBalcao();

    bool FBalcao = false;
    GradePedidos* FDBGrid = nullptr;
};

}  // namespace zarn
