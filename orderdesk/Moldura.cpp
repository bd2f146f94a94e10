/*
 * Builds the pieces the windows share: a top made of a coloured strip and a title panel, captioned
 * values, a search line, and centring on the screen. Each builder adds its widgets to the caller's
 * layout and returns pointers to those the caller still has to fill or connect. Qt parents own the
 * widgets, so the returned pointers must not be deleted separately.
 */
#include "Moldura.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "TextoExterno.h"

namespace zarn {

// btnConfig is created only when comConfig is true, and its click is left for the caller to
// connect; the close button is already connected here.
Topo criarTopo(QWidget* janela, QVBoxLayout* layout, const QString& titulo, bool comConfig, bool faixaEmBaixo) {
    Topo t;
    auto* arrasto = new ArrastoJanela(janela);

    t.faixa = new QWidget(janela);
    t.faixa->setObjectName("pnlFaixa");
    t.faixa->setAutoFillBackground(true);
    // The #pnlFaixa selector keeps the background on the strip itself; a bare rule would also pass
    // to its children.
    t.faixa->setStyleSheet("#pnlFaixa { background: #1f3f66; } #pnlFaixa QLabel { color: white; }");
    auto* lf = new QHBoxLayout(t.faixa);
    lf->setContentsMargins(0, 2, 0, 2);
    t.lblFaixa = new QLabel(QString::fromUtf8("   Zarn Sistemas e Automação"), t.faixa);
    t.lblFaixa->setObjectName("lblFaixa");
    lf->addWidget(t.lblFaixa);

    t.painel = new QWidget(janela);
    t.painel->setObjectName("pnlTopo");
    t.painel->setStyleSheet("#pnlTopo { background: #2d5d94; } #pnlTopo QLabel { color: white; }");
    t.painel->setAutoFillBackground(true);
    auto* lp = new QHBoxLayout(t.painel);
    lp->setContentsMargins(10, 6, 6, 6);
    t.lblTitulo = new QLabel(titulo, t.painel);
    t.lblTitulo->setObjectName("lblTitulo");
    t.lblTitulo->setTextFormat(Qt::PlainText);  // the items window's title carries the order's number
    QFont f = t.lblTitulo->font();
    f.setPointSize(f.pointSize() + 5);
    f.setBold(true);
    t.lblTitulo->setFont(f);
    // The stretch factor gives the title all spare width, which pushes the buttons to the right
    // edge.
    lp->addWidget(t.lblTitulo, 1);
    if (comConfig) {
        t.btnConfig = new QToolButton(t.painel);
        t.btnConfig->setObjectName("imgConfig");
        t.btnConfig->setIcon(janela->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        t.btnConfig->setToolTip(QString::fromUtf8("Configuração"));
        t.btnConfig->setAutoRaise(true);
        lp->addWidget(t.btnConfig);
    }
    t.btnFechar = new QToolButton(t.painel);
    t.btnFechar->setObjectName("imgFechar");
    t.btnFechar->setIcon(janela->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    t.btnFechar->setAutoRaise(true);
    lp->addWidget(t.btnFechar);
    // Going through close() means the window's own closeEvent still runs and can refuse.
    QObject::connect(t.btnFechar, &QToolButton::clicked, janela, &QWidget::close);

    if (faixaEmBaixo) {
        layout->addWidget(t.painel);
        layout->addWidget(t.faixa);
    } else {
        layout->addWidget(t.faixa);
        layout->addWidget(t.painel);
    }
    // The labels are registered along with their panels because a mouse press goes first to the
    // widget under the pointer. The buttons are left out, so their presses remain clicks.
    for (QWidget* w : {t.faixa, static_cast<QWidget*>(t.lblFaixa), t.painel, static_cast<QWidget*>(t.lblTitulo)})
        arrasto->vigiar(w);
    return t;
}

// Uses the available area, which leaves out taskbars. An 800x600 window in a 1920x1040 area
// starting at 0,0 goes to 560,220. Without a screen the window stays where it is.
void centralizar(QWidget* janela) {
    QScreen* tela = janela->screen();
    if (!tela) return;
    QRect r = janela->frameGeometry();
    r.moveCenter(tela->availableGeometry().center());
    janela->move(r.topLeft());
}

}  // namespace zarn

namespace zarn {

// The returned value label starts without text from here; the caption is not returned, so it stays
// fixed.
RotuloLinha* rotuloComValor(QBoxLayout* linha, QWidget* pai, const QString& rotulo, const char* nome) {
    linha->addWidget(new QLabel(rotulo, pai));
    linha->addSpacing(4);
    auto* v = new RotuloLinha(pai);
    v->setObjectName(nome);
    linha->addWidget(v);
    return v;
}

QLineEdit* linhaPesquisa(QBoxLayout* layout, QWidget* pai) {
    auto* busca = new QHBoxLayout;
    busca->addWidget(new QLabel("Pesquisar:", pai));
    auto* e = new QLineEdit(pai);
    e->setObjectName("edtPesquisar");
    // The field takes the width left by its caption. The caller connects the returned field to its
    // own filtering.
    busca->addWidget(e, 1);
    layout->addLayout(busca);
    return e;
}

}  // namespace zarn
