// Tfrm_monitor: the monitor's frameless main window and its tray icon. It shows what the engine reports
// and passes the user's commands on; closing it only hides it in the tray, or, on a desktop without a
// notification area, minimises it (a hidden window could not be brought back there).
#pragma once
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <functional>

#include "services/MonitorView.h"

namespace zarn {

class MonitorEngine;
class RotuloLinha;

class Tfrm_monitor : public QWidget, public MonitorView {
    Q_OBJECT
public:
    explicit Tfrm_monitor(MonitorEngine& engine, QWidget* parent = nullptr);

    // Opens the configuration window modally (set by the program; empty: nothing opens).
    std::function<void()> mostrarConfiguracao;

    // MonitorView
    void iconeBandeja(int indice) override;
    void balao(const std::string& texto) override;
    void estadoMonitor(bool iniciado) override;
    void datasEmpresa(int empresa, const TRecEmp* emp) override;
    void mensagem(const std::string& texto) override;
    void progresso(bool visivel, int posicao, int maximo) override;
    void caixaMensagem(const std::string& texto) override;

    QSystemTrayIcon& bandeja() { return tray_; }
    int iconeAtual() const { return icone_; }

    void restaurar();  // tray double click / "Restaurar"
    void fechar();     // "X" or Esc: hide in the tray (minimise where there is no tray)
    // A second start of the program asked for the window: shown as by "Restaurar", and logged.
    void mostrarPorOutraExecucao();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* criarGrupo(const QString& titulo, int empresa);

    MonitorEngine& engine_;
    QLabel* lblTitulo_;
    QLabel* imgIniciado_;
    QLabel* imgParado_;
    std::array<std::array<RotuloLinha*, 4>, 2> datas_{};  // [empresa][clientes, produtos, usuarios, importacao]
    QPushButton* btnParar_;
    RotuloLinha* lblMensagem_;
    QProgressBar* pbProgresso_;
    QLabel* lblStatus_;
    QSystemTrayIcon tray_;
    QMenu menu_;
    std::array<QIcon, 3> icones_;
    int icone_ = -1;
    bool primeiraVez_ = true;
};

}  // namespace zarn
