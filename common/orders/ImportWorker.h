// TTPedidos: the import worker. In the monitor one run checks the company's site tables, reads the new
// orders, their items and the statuses owed to the ERP, writes the ERP order files and reports to the
// ERP (sai.txt) and the log. In the order desk it reads the orders and items for the order grid. It works
// on the shared state of ImportState.h, which the starter sets up, and sets gImportacaoFinalizada when done.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace zarn {

class GradePedidos;

class TTPedidos {
public:
    TTPedidos();                                // the monitor's worker
    explicit TTPedidos(GradePedidos* pDBGrid);  // the order desk's, for its order grid
    virtual ~TTPedidos();

    GradePedidos* dbgrid() const { return FDBGrid; }

    // The monitor's run has ended (called on the worker's thread, before gImportacaoFinalizada): whether
    // it ended well, and why not (the error behind the "erro" told to the ERP; may be empty).
    using FimImportacao = std::function<void(bool ok, const std::string& motivo)>;
    void aoTerminar(FimImportacao f) { FAoTerminar = std::move(f); }

    // The thread body; runs to the end whatever happens (errors are reported, never raised).
    void Execute();

    // Starts `t` on a thread of its own, which frees it when the body ends.
    static void iniciar(std::unique_ptr<TTPedidos> t);
    // Waits until every worker started here has ended (program end, tests).
    static void aguardarTodos();

private:
    void executarMonitor();
    void executarBalcao();
    // sai.txt of the company being imported; "ERRO" and "OK" are the run's outcome, `motivo` (or the
    // message) its reason.
    void reportar(const char* tipo, const std::string& mensagem, const std::string& motivo = {});

    bool FBalcao = false;
    GradePedidos* FDBGrid = nullptr;
    FimImportacao FAoTerminar;
    bool FFimOk = false;
    std::string FFimMotivo = "importação sem resultado";
};

}  // namespace zarn
