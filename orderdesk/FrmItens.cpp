/*
 * Shows the items of one order as a filtered view of a list that belongs to the caller. The
 * constructor opens the list, filters it to numPedido_ and binds it to the grid; each change of
 * the search text builds a new filter from the same order number and the new text. The list is
 * held by reference and must outlive the dialog, and the last filter stays on it after closing.
 */
#include "FrmItens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "Buscas.h"
#include "ModeloDataSet.h"
#include "Moldura.h"
#include "TextoExterno.h"
#include "db/DataSet.h"

namespace zarn {

std::vector<ColunaGrade> colunasItens() {
    return {
        {QString::fromUtf8("Código"), "codItem", 64, true},
        {QString::fromUtf8("Descrição"), "descricao", 330, false},
        {"UN", "un", 40, true},
        {"Quantidade", "quantidade", 100, true},
        {"Valor unit.", "valor", 100, true, true},
        {"Data", "data", 100, true},
        {"SubTotal", "subTotal", 100, true, true},
    };
}

TfrmItens::TfrmItens(DataSet& itens, long long numPedido, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), itens_(itens), numPedido_(numPedido) {
    setObjectName("frmItens");
    setFixedSize(877, 564);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    Topo topo = criarTopo(this, raiz, QString(), false, true);
    lblTitulo_ = topo.lblTitulo;

    auto* corpo = new QVBoxLayout;
    corpo->setContentsMargins(10, 8, 10, 8);
    edtPesquisar_ = linhaPesquisa(corpo, this);

    modelo_ = new ModeloDataSet(colunasItens(), this);
    dbgItens_ = new QTableView(this);
    dbgItens_->setObjectName("dbgItens");
    configurarGrade(dbgItens_, modelo_, false);
    corpo->addWidget(dbgItens_, 1);

    auto* rodape = new QHBoxLayout;
    lblTotal_ = rotuloComValor(rodape, this, "Total de itens:", "lblTotal");
    rodape->addStretch(1);
    corpo->addLayout(rodape);
    raiz->addLayout(corpo, 1);

    connect(edtPesquisar_, &QLineEdit::textChanged, this, &TfrmItens::pesquisar);

    // Showing: the list filtered to the order, bound to the grid; the total is counted once.
    itens_.abrir();
    // Filtered before the model is bound, so the grid does not start with the items of other
    // orders.
    aplicarFiltro(filtroItens(numPedido_, ""));
    modelo_->definirDados(&itens_);
    sincronizarGrade(dbgItens_, modelo_);
    // Read while the search is still empty: an order of 12 items keeps 12 here when a search
    // leaves 3 rows.
    lblTotal_->definirTexto(QString::number(modelo_->linhas()));
}

void TfrmItens::definirTitulo(const QString& titulo) {
    lblTitulo_->setText(titulo);
    setWindowTitle(titulo);
}

void TfrmItens::showEvent(QShowEvent* e) {
    centralizar(this);
    QDialog::showEvent(e);
}

void TfrmItens::aplicarFiltro(const std::string& expressao) {
    itens_.definirFiltro(expressao);
    // The record that was current may be outside the new filter, so the cursor restarts at the
    // first one.
    itens_.primeiro();
}

void TfrmItens::pesquisar(const QString& texto) {
    aplicarFiltro(filtroItens(numPedido_, texto.toStdString()));
    // After the filter, not before: the model rereads the rows that are left, then the grid takes
    // its position from it.
    modelo_->recarregar();
    sincronizarGrade(dbgItens_, modelo_);
}

}  // namespace zarn
