// TfrmMain: the order desk's main window. Lists a company's orders on the site that the ERP has not yet
// received (through the listing worker), filters them, shows an order's terms and items, converts the
// listed orders into the ERP's order files (F11), and opens the catalogue viewer (F10).
//
// F12 while a listing abandoned with "Cancelar" still runs: that worker owns gConexao, gPedidos and gItens
// until it ends, so the new listing first waits for it (wait panel shown; "Cancelar" gives up that wait
// too) and only then frees and replaces them.
#pragma once
#include <QWidget>
#include <memory>

#include "ConfigBalcao.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace zarn {

class DataSet;
class ModeloDataSet;
class PonteGrade;
class RotuloLinha;
class TfrmConfig;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Showing the window at start: without config.ini a configuration window is shown modally first;
    // false when there is still no config.ini (the program ends).
    bool iniciar();
    void lerIni();  // settings and the company list

    void verificarPedidos();   // F12
    void cancelar();           // "Cancelar" on the wait panel
    void converter();          // F11
    void abrirItens();         // Enter or double click in the grid
    void abrirBaseDados();     // F10
    void abrirConfiguracao();  // configuration icon
    void pesquisar(const QString& texto);

    const TRecConfigBalcao& config() const { return vfConfig; }
    bool conversaoPermitida() const { return vfConversaoPermitida; }
    bool lendo() const { return vfLendo; }
    // A listing worker has been started and has not finished.
    bool listagemEmAndamento() const;
    // Waits, serving the windows, until no listing worker runs (program end, tests).
    void aguardarListagem();
    ModeloDataSet* modeloPedidos() const { return modelo_; }
    TfrmConfig* frmConfig() const { return frmConfig_; }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool tecla(int key);  // the window's own keys; true when handled
    void trocarEmpresa();
    void aoMostrarLista(DataSet& dados);
    void aoAbrirLista(DataSet& dados);
    void finalizarListagem();
    bool listaAberta() const;
    // What the connection of the latest listing says about its failure (empty when it says nothing).
    QString mensagemConexao() const;
    // A listing that ended without a list: the server's name and what went wrong, in a message box.
    void avisarFalhaListagem(const QString& detalhe);
    void atualizarDetalhes();
    void atualizarRodape();
    void esvaziarLista();
    // Blinks the wait text every 100 ms, serving the windows, until `pronto` or "Cancelar".
    template <class F>
    void esperar(F pronto);

    TRecConfigBalcao vfConfig;
    QComboBox* cbxEmpresa_;
    QLineEdit* edtPesquisar_;
    QTableView* dbgPedidos_;
    ModeloDataSet* modelo_;
    RotuloLinha* lblPrazo_;
    RotuloLinha* lblPagamento_;
    RotuloLinha* lblObs_;
    RotuloLinha* lblEmpresa_;
    RotuloLinha* lblServidor_;
    QPushButton* btnVerificarPedidos_;
    QPushButton* btnVerificarBase_;
    QPushButton* btnConverter_;
    QPushButton* btnMensagens_;
    QWidget* pnlAguarde_;
    QLabel* lblAguarde_;
    QPushButton* btnCancelar_;
    QTimer* tmrFimListagem_;
    TfrmConfig* frmConfig_;
    std::unique_ptr<PonteGrade> ponte_;
    bool vfLendo = false;
    bool vfCancelado = false;
    bool vfWorkerIniciado = false;
    bool vfDetalhes = false;
    bool vfConversaoPermitida = false;
    bool vfCentrado = false;
};

}  // namespace zarn
