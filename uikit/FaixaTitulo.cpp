/*
 * Builds the two stacked rows at the top of a window and makes them drag it. The widgets are
 * returned in a struct, so the caller can place the top, connect the close button and add to the
 * bar.
 */
#include "FaixaTitulo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "ArrastoJanela.h"

namespace zarn {

FaixaTitulo criarFaixaTitulo(QWidget* janela, const QString& titulo, const char* nomeTexto, const char* nomeTitulo) {
    FaixaTitulo t;
    // Created without a parent: the caller's layout has to adopt it, and the rows below belong to
    // it.
    t.topo = new QWidget;
    auto* lt = new QVBoxLayout(t.topo);
    lt->setContentsMargins(0, 0, 0, 0);
    lt->setSpacing(0);

    auto* faixa = new QWidget;
    faixa->setObjectName("pnlTitulo");
    faixa->setFixedHeight(18);
    faixa->setAutoFillBackground(true);
    faixa->setStyleSheet("#pnlTitulo { background: #1f3c6e; } QLabel, QToolButton { color: white; }");
    auto* lf = new QHBoxLayout(faixa);
    lf->setContentsMargins(4, 0, 0, 0);
    t.texto = new QLabel("   Zarn Sistemas e Automação");
    t.texto->setObjectName(nomeTexto);
    t.fechar = new QToolButton;
    t.fechar->setObjectName("btnFechar");
    t.fechar->setText("X");
    t.fechar->setAutoRaise(true);
    t.fechar->setFixedHeight(18);
    // The stretch of 1 gives the text all spare width and keeps the button at the right edge.
    lf->addWidget(t.texto, 1);
    lf->addWidget(t.fechar);

    auto* barra = new QWidget;
    barra->setFixedHeight(33);
    t.barra = new QHBoxLayout(barra);
    t.barra->setContentsMargins(6, 0, 6, 0);
    t.titulo = new QLabel(titulo);
    t.titulo->setObjectName(nomeTitulo);
    QFont f = t.titulo->font();
    f.setPointSize(f.pointSize() + 3);
    f.setBold(true);
    t.titulo->setFont(f);
    t.barra->addWidget(t.titulo, 1);

    lt->addWidget(faixa);
    lt->addWidget(barra);
    auto* arrasto = new ArrastoJanela(janela);
    // The close button is not watched, since the filter consumes left presses and it would never
    // be clicked.
    for (QWidget* w : {faixa, static_cast<QWidget*>(t.texto), barra, static_cast<QWidget*>(t.titulo)})
        arrasto->vigiar(w);
    return t;
}

}  // namespace zarn
