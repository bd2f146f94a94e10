// The frame that the order desk's windows draw themselves (they have no system frame): the strip
// "   Zarn Sistemas e Automação", the top panel with its title and icons, dragging by them, centring.
#pragma once
#include <QObject>
#include <QPoint>
#include <QString>
#include "ArrastoJanela.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace zarn {

class RotuloLinha;

struct Topo {
    QWidget* faixa = nullptr;    // pnlFaixa: the strip
    QLabel* lblFaixa = nullptr;  // its text
    QWidget* painel = nullptr;   // pnlTopo
    QLabel* lblTitulo = nullptr;
    QToolButton* btnConfig = nullptr;  // only when asked for
    QToolButton* btnFechar = nullptr;
};

// Adds the strip and the top panel to `layout` (the strip above the panel, or below it with
// `faixaEmBaixo`) and makes both drag handles; the close icon closes the window.
Topo criarTopo(QWidget* janela, QVBoxLayout* layout, const QString& titulo, bool comConfig, bool faixaEmBaixo = false);

void centralizar(QWidget* janela);

// A caption followed by an (initially empty) one-line value label named `nome`, added to `linha`.
RotuloLinha* rotuloComValor(QBoxLayout* linha, QWidget* pai, const QString& rotulo, const char* nome);
// The line "Pesquisar:" with its text field (edtPesquisar), added to `layout`.
QLineEdit* linhaPesquisa(QBoxLayout* layout, QWidget* pai);

}  // namespace zarn
