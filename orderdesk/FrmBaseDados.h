// TfrmBaseDados: the catalogue viewer. 500 ms after it is created it downloads the company's published
// mobile database over HTTP (progress bar and wait panel meanwhile) and shows its products and clients
// with a search, and the date of the data. Closing frees it.
#pragma once
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "BaseDadosSite.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class QTableView;
class QTimer;

namespace zarn {

class HttpClient;
class ModeloDataSet;
class RotuloLinha;

class TfrmBaseDados : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBaseDados(QWidget* owner = nullptr);
    ~TfrmBaseDados() override;

    // Set by the main window before showing.
    void definirEmpresa(const QString& nome);
    int idxEmpresa = 0;  // 0: company 1 (CNPJ), 1: company 2 (CNPJ2)
    // Folder of the local copy (the program's current folder unless set).
    std::filesystem::path pastaLocal;

    // The first timer tick: the download and the grids.
    void baixar();
    void pesquisar(const QString& texto);
    bool baixando() const { return baixando_; }
    ResultadoDownload resultado() const { return resultado_; }
    const Download& download() const { return download_; }
    bool concluido() const { return concluido_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void fecharIcone();

    RotuloLinha* lblEmpresa_;
    RotuloLinha* lblDataBase_;
    QLineEdit* edtPesquisar_;
    QTabWidget* pgDados_;
    QTableView* dbgProdutos_;
    QTableView* dbgClientes_;
    ModeloDataSet* modProdutos_;
    ModeloDataSet* modClientes_;
    QProgressBar* pbProgresso_;
    QWidget* pnlAguarde_;
    QTimer* tmrBaixar_;
    std::unique_ptr<HttpClient> http_;
    CatalogoBase catalogo_;
    bool nfant_ = false;
    bool baixando_ = false;
    bool fecharDepois_ = false;
    bool concluido_ = false;
    bool centrado_ = false;
    ResultadoDownload resultado_ = ResultadoDownload::Falhou;
    Download download_;
};

}  // namespace zarn
