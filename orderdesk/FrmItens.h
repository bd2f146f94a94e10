// TfrmItens: the items of one listed order, from the items the listing read (gItens), filtered to that
// order, with a search on the description. Edits change only the list in memory.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

namespace zarn {

class DataSet;
class ModeloDataSet;
class RotuloLinha;
struct ColunaGrade;

class TfrmItens : public QDialog {
    Q_OBJECT
public:
    // `itens`: the item list (gItens' rows); `numPedido`: the order shown.
    TfrmItens(DataSet& itens, long long numPedido, QWidget* parent = nullptr);

    void definirTitulo(const QString& titulo);  // "Pedido nº " + number, set by the main window
    void pesquisar(const QString& texto);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void aplicarFiltro(const std::string& expressao);

    DataSet& itens_;
    long long numPedido_;
    QLabel* lblTitulo_;
    QLineEdit* edtPesquisar_;
    QTableView* dbgItens_;
    ModeloDataSet* modelo_;
    RotuloLinha* lblTotal_;
};

// The items grid's columns (also the messages window's).
std::vector<ColunaGrade> colunasItens();

}  // namespace zarn
