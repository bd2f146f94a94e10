/*
 * Filters the mouse events of watched widgets so that a left press on them drags the window. The
 * press first offers the move to the window system; if that is refused, later move events
 * reposition the window until a button is released.
 */
#include "ArrastoJanela.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace zarn {

ArrastoJanela::ArrastoJanela(QWidget* janela) : QObject(janela), janela_(janela) {}

void ArrastoJanela::vigiar(QWidget* w) { w->installEventFilter(this); }

bool ArrastoJanela::eventFilter(QObject* obj, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) break;
        // The window system moves the window where it can; otherwise the window follows the mouse.
        if (janela_->windowHandle() && janela_->windowHandle()->startSystemMove()) return true;
        arrastando_ = true;
        // Keeps the grab point relative to the frame: a press at (500,300) on a frame at (450,280)
        // stores (50,20), so moving to (510,300) puts the frame at (460,280).
        inicio_ = me->globalPosition().toPoint() - janela_->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (arrastando_) {
            janela_->move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - inicio_);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: arrastando_ = false; break;
    default: break;
    }
    return QObject::eventFilter(obj, e);
}

}  // namespace zarn
