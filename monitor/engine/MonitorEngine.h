// The monitor's engine: start-up and end sequences, iniciar/parar, the configuration load and save with
// their window effects, and the two polling timers through which the ERP asks for exports and imports.
// It runs with or without windows; the windows observe it through MonitorView and command it.
#pragma once
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/MonitorJobs.h"

namespace zarn {

class MonitorEngine : public QObject {
    Q_OBJECT
public:
    explicit MonitorEngine(MonitorJobs& jobs, QObject* parent = nullptr);
    ~MonitorEngine() override;

    // Main window creation: stop flag, whether the invoice system is on (its watcher starts once the start-up
    // sequence has read the settings).
    void criar();
    // The start-up sequence of the first showing (runs once; later calls do nothing).
    void primeiraExibicao();
    // Program end: stops the invoice watcher, logs the end. Runs once.
    void destruir();

    void iniciar();
    void parar();
    bool monitorando() const { return monitorando_; }

    bool ler_ini();
    void gravar_ini();

    // Window and tray actions.
    void acaoPararIniciar();  // the "Parar"/"Iniciar" button
    // "Configurar": stop, reload, show the configuration window (modal, through `mostrar`), start. While a
    // job runs, it waits: it happens once the job has ended. Also the reload asked for by SIGHUP (no window).
    void acaoConfigurar(const std::function<void()>& mostrar);
    void acaoFechar();                    // "X" or Esc: the window goes to the tray
    void acaoMostradaPorOutraExecucao();  // a second start of the program brought the window back

    // The two timer handlers (also called directly by --once and by tests).
    void tickExportacao();
    void tickImportacao();

    // For --once: an export.txt waits in a company's export folder.
    bool exportacaoPendente() const;
    // For --once in trigger mode: a company's import.txt can be served (no pedidos.dbf beside it).
    bool importacaoPendente() const;

    QTimer& timerExportacao() { return tmrExport_; }
    QTimer& timerImportacao() { return tmrImport_; }
    bool vfSTOP = false;  // stop request for the invoice watcher

private:
    void balao(const std::string& texto);
    void modoGatilho();
    void modoNotaFiscal();
    void aguardarImportacao();
    void mostrarDatas();
    void servirExportacao(const std::filesystem::path& pasta, int empresa);
    void ligarVigiaNotas();
    std::vector<std::filesystem::path> gatilhos() const;  // export.txt and import.txt of both companies
    bool trabalhando() const;                             // an export or import tick, or a job it started, is under way
    void aoFimDoTrabalho();                               // a configuration that waited for the job is shown now

    MonitorJobs& jobs_;
    QTimer tmrExport_;
    QTimer tmrImport_;
    bool monitorando_ = false;
    bool exibido_ = false;
    bool criado_ = false;
    bool destruido_ = false;
    bool vigiaNotas_ = false;
    bool notasNaCriacao_ = false;  // CONFIG/usaNotaFiscal as the creation read it
    bool emTickImportacao_ = false;
    bool emTickExportacao_ = false;
    bool configuracaoPendente_ = false;
    std::function<void()> mostrarPendente_;
};

}  // namespace zarn
