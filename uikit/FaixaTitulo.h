// The top of the monitor's frameless windows: the 18 px title strip with its text and a flat "X", and the
// 33 px title bar below it; pressing on either moves the window.
#pragma once
#include <QString>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QWidget;

namespace zarn {

struct FaixaTitulo {
    QWidget* topo = nullptr;        // both rows, to put at the top of the window's layout
    QLabel* texto = nullptr;        // the strip's text
    QToolButton* fechar = nullptr;  // its "X" (the window connects it)
    QLabel* titulo = nullptr;       // the bar's title
    QHBoxLayout* barra = nullptr;   // the bar's row, for what the window adds beside the title
};

// `nomeTexto` and `nomeTitulo` are the object names the two labels take.
FaixaTitulo criarFaixaTitulo(QWidget* janela, const QString& titulo, const char* nomeTexto, const char* nomeTitulo);

}  // namespace zarn
