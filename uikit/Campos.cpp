/*
 * Sets the password mask and shrinks a shared font until a group of controls fits a width.
 */
#include "Campos.h"

#include <QFont>
#include <QLineEdit>
#include <QWidget>

namespace zarn {

void campoSenha(QLineEdit* e) {
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

void caberNaLargura(std::initializer_list<QWidget*> controles, int largura) {
    auto cabem = [&] {
        for (QWidget* w : controles)
            if (w->sizeHint().width() > largura) return false;
        return true;
    };
    if (cabem()) return;
    QFont f = (*controles.begin())->font();
    // pointSizeF is -1 for a font sized in pixels, so 9 is the starting size then.
    qreal tamanho = f.pointSizeF() > 0 ? f.pointSizeF() : 9;
    // At 6 points the loop stops even if a text is still too wide.
    while (!cabem() && tamanho > 6) {
        tamanho -= 0.5;
        f.setPointSizeF(tamanho);
        for (QWidget* w : controles) w->setFont(f);
    }
}

}  // namespace zarn
