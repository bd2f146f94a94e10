/*
 * Presents a cursor-based dataset as a Qt table model, without copying rows. Reading or editing a
 * cell moves the dataset's cursor to that record and then puts it back, while selecting a grid row
 * moves it for good. Model rows count from 0 and records from 1, hence the +1 and -1 at each
 * crossing. After definirDados or recarregar the view has lost its current row, so
 * sincronizarGrade must follow to select it again.
 */
#include "ModeloDataSet.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPalette>
#include <QTableView>
#include <optional>

#include "TextoExterno.h"
#include "db/DataSet.h"

namespace zarn {

ModeloDataSet::ModeloDataSet(std::vector<ColunaGrade> colunas, QObject* parent)
    : QAbstractTableModel(parent), colunas_(std::move(colunas)) {}

void ModeloDataSet::definirDados(DataSet* dados) {
    beginResetModel();
    dados_ = dados;
    endResetModel();
}

// No rows are cached here, so an empty reset is enough to make the views ask again for the row
// count and cells.
void ModeloDataSet::recarregar() {
    beginResetModel();
    endResetModel();
}

// An out-of-range column throws std::out_of_range from at(). The column's title and width stay as
// they were.
void ModeloDataSet::definirCampo(int coluna, std::string campo) {
    colunas_.at(static_cast<size_t>(coluna)).campo = std::move(campo);
    // With no rows the last index would be row -1, so nothing is announced.
    if (rowCount() > 0) emit dataChanged(index(0, coluna), index(rowCount() - 1, coluna));
}

// A missing or closed dataset counts as zero rows. The row checks in data() and setData() rely on
// this to return before they use dados_.
int ModeloDataSet::linhas() const { return dados_ && dados_->aberto() ? dados_->quantidade() : 0; }

// Cells have no children in a table, so a valid parent reports zero rows.
int ModeloDataSet::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : linhas(); }

int ModeloDataSet::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(colunas_.size());
}

QVariant ModeloDataSet::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= linhas()) return {};
    const ColunaGrade& c = colunas_[static_cast<size_t>(index.column())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (c.centralizada ? Qt::AlignHCenter : Qt::AlignLeft));
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
    if (!dados_->temCampo(c.campo)) return {};
    // Reading a row moves the cursor; it goes back to the current row afterwards.
    const int atual = dados_->registroAtual();
    dados_->irPara(index.row() + 1);
    QString texto = QString::fromStdString(dados_->texto(c.campo));
    // The number must be read while the cursor is still on this record; formatting waits until the
    // cursor is back. Null and non-numeric fields leave valor empty and fall through to the plain
    // text.
    std::optional<double> valor;
    if (c.moeda && role == Qt::DisplayRole && !dados_->nulo(c.campo)) {
        try {
            valor = dados_->real(c.campo);
        } catch (const std::exception&) {
            // Not a number: shown as stored.
        }
    }
    if (atual > 0) dados_->irPara(atual);
    // The editor receives the stored text, line breaks included; flattening it first would write
    // the flattened text back on commit.
    if (role == Qt::EditRole) return texto;
    const QString linha = emUmaLinha(texto);
    // A tooltip appears only if flattening changed the text, that is, when the cell hides
    // something.
    if (role == Qt::ToolTipRole) return linha == texto ? QVariant() : QVariant(dicaTextoPlano(texto));
    // For example, 1234.5 is shown as "1.234,50".
    if (valor) return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(*valor, 'f', 2);
    return linha;
}

QVariant ModeloDataSet::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= static_cast<int>(colunas_.size())) return {};
    return colunas_[static_cast<size_t>(section)].titulo;
}

Qt::ItemFlags ModeloDataSet::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editavel_ && index.isValid()) f |= Qt::ItemIsEditable;
    return f;
}

bool ModeloDataSet::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!editavel_ || role != Qt::EditRole || !index.isValid() || index.row() >= linhas()) return false;
    const ColunaGrade& c = colunas_[static_cast<size_t>(index.column())];
    const int atual = dados_->registroAtual();
    // The cursor must reach the cell's record before editar(), since the edit applies to the
    // current record. Both exits put the cursor back, so editing a cell leaves the current record
    // unchanged.
    try {
        dados_->irPara(index.row() + 1);
        dados_->editar();
        dados_->definirTexto(c.campo, value.toString().toStdString());
        dados_->gravar();
    } catch (const std::exception&) {
        // A value the column cannot hold (letters in a number): the cell keeps its value.
        dados_->cancelar();
        if (atual > 0) dados_->irPara(atual);
        return false;
    }
    if (atual > 0) dados_->irPara(atual);
    emit dataChanged(index, index);
    return true;
}

void configurarGrade(QTableView* grade, ModeloDataSet* modelo, bool somenteLeitura) {
    // The model has to be set first: setModel gives the grid a new selection model, and the
    // connection at the end is made to that one.
    grade->setModel(modelo);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->verticalHeader()->setVisible(false);
    grade->verticalHeader()->setDefaultSectionSize(20);
    grade->horizontalHeader()->setStretchLastSection(false);
    grade->horizontalHeader()->setHighlightSections(false);
    if (somenteLeitura) grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    modelo->definirEditavel(!somenteLeitura);
    // The selected row stays visible while the grid has no focus.
    QPalette p = grade->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    grade->setPalette(p);
    for (size_t i = 0; i < modelo->colunas().size(); ++i)
        grade->setColumnWidth(static_cast<int>(i), modelo->colunas()[i].largura);
    // The handler asks the model for its dataset on each change, so a later definirDados needs no
    // new connection. An invalid row, as when the selection is cleared, leaves the cursor alone.
    QObject::connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, modelo,
                     [modelo](const QModelIndex& atual, const QModelIndex&) {
                         if (DataSet* d = modelo->dados(); d && atual.isValid() && atual.row() < modelo->linhas())
                             d->irPara(atual.row() + 1);
                     });
}

void sincronizarGrade(QTableView* grade, ModeloDataSet* modelo) {
    for (size_t i = 0; i < modelo->colunas().size(); ++i)
        grade->setColumnWidth(static_cast<int>(i), modelo->colunas()[i].largura);
    DataSet* d = modelo->dados();
    if (!d || modelo->linhas() == 0) return;
    // Record 3 of 10 selects row 2. A position outside the list, such as 12 of 10, selects row 0,
    // and the currentRowChanged handler then moves the dataset to record 1 as well.
    int linha = d->registroAtual() - 1;
    if (linha < 0 || linha >= modelo->linhas()) linha = 0;
    grade->setCurrentIndex(modelo->index(linha, 0));
}

}  // namespace zarn
