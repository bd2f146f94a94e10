/*
 * Builds a frameless dialog in one pass: the shared title bar, an item grid and a row of buttons.
 * The model gets its columns but no dataset here, so the grid starts with headers and no rows.
 */
#include "FrmMsg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "FrmItens.h"
#include "ModeloDataSet.h"
#include "Moldura.h"

namespace zarn {

TfrmMsg::TfrmMsg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName("frmMsg");
    resize(877, 564);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    // The window has no system frame, so this bar supplies its title and close button. The flags
    // leave out the settings button and put the strip below the title panel.
    criarTopo(this, raiz, "Mensagens", false, true);
    modelo_ = new ModeloDataSet(colunasItens(), this);
    dbgItens_ = new QTableView(this);
    dbgItens_->setObjectName("dbgItens");
    configurarGrade(dbgItens_, modelo_, true);
    raiz->addWidget(dbgItens_, 1);
    auto* botoes = new QHBoxLayout;
    for (const char* nome : {"btnMensagens1", "btnMensagens2"}) {
        auto* b = new QPushButton("F8 - Mensagens", this);
        b->setObjectName(nome);
        botoes->addWidget(b);
    }
    raiz->addLayout(botoes);
}

}  // namespace zarn
