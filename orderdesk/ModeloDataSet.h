// A grid's view of an in-memory dataset: one row per row that passes the dataset's filter, the named
// columns with their titles, widths and alignment; the grid's current row is the dataset's cursor. Cells
// show their text on one line (line breaks and tabs as blanks; the whole text in the cell's tooltip);
// editing works on the stored value.
#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

class QTableView;

namespace zarn {

class DataSet;

struct ColunaGrade {
    QString titulo;
    std::string campo;
    int largura = 64;  // the grid's default column width
    bool centralizada = true;
    bool moeda = false;  // shown with two decimals and the Brazilian separators ("1.234,50")
};

class ModeloDataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ModeloDataSet(std::vector<ColunaGrade> colunas, QObject* parent = nullptr);

    // The list shown (nullptr: none). The model never owns it.
    void definirDados(DataSet* dados);
    DataSet* dados() const { return dados_; }
    // Call after the dataset's rows, filter or state changed.
    void recarregar();
    void definirEditavel(bool editavel) { editavel_ = editavel; }
    const std::vector<ColunaGrade>& colunas() const { return colunas_; }
    void definirCampo(int coluna, std::string campo);
    // Number of rows the grid lists (0 with no list or a closed one).
    int linhas() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    std::vector<ColunaGrade> colunas_;
    DataSet* dados_ = nullptr;
    bool editavel_ = false;
};

// Sets up a grid on the model: its column widths, whole-row selection that stays visible without focus,
// the current row following the dataset's cursor. `somenteLeitura` blocks editing.
void configurarGrade(QTableView* grade, ModeloDataSet* modelo, bool somenteLeitura);
// After recarregar(): selects the dataset's current row in the grid (the first when none).
void sincronizarGrade(QTableView* grade, ModeloDataSet* modelo);

}  // namespace zarn
