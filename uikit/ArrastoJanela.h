// Moves a frameless window when the mouse is pressed on one of its watched widgets (title strip, title),
// as the system's caption would.
#pragma once
#include <QObject>
#include <QPoint>

class QWidget;

namespace zarn {

class ArrastoJanela : public QObject {
    Q_OBJECT
public:
    explicit ArrastoJanela(QWidget* janela);  // owned by the window
    void vigiar(QWidget* w);

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    QWidget* janela_;
    QPoint inicio_;
    bool arrastando_ = false;
};

}  // namespace zarn
