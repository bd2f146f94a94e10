#include "TextoExterno.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QResizeEvent>
#include <cmath>

namespace zarn {

QString emUmaLinha(const QString& texto) {
    QString r;
    r.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        if (c == u'\r' && i + 1 < texto.size() && texto.at(i + 1) == u'\n') continue;  // CR LF is one break
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            r += u' ';
        else
            r += c;
    }
    return r;
}

QString dicaTextoPlano(const QString& texto) {
    if (texto.isEmpty()) return {};
    QString t = texto;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // An element Qt knows opens the text, so it is taken as rich text and the escapes are read back.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + t.toHtmlEscaped() + QStringLiteral("</p>");
}

RotuloLinha::RotuloLinha(QWidget* pai) : QLabel(pai) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void RotuloLinha::definirTexto(const QString& texto) {
    completo_ = texto;
    ajustar();
    updateGeometry();
    // The layouts around it (a group box has its own) run again at once, innermost first, so that what is
    // shown is cut to the room the label now has, not to the room it had.
    if (!window()->isVisible()) return;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->layout()) w->layout()->activate();
}

namespace {
// Room for `texto` in `w`'s font, rounded up so that the text is never cut by a fraction of a pixel.
int largura(const QWidget* w, const QString& texto) {
    return static_cast<int>(std::ceil(QFontMetricsF(w->font()).horizontalAdvance(texto))) + 1;
}
}  // namespace

QSize RotuloLinha::sizeHint() const {
    const QMargins m = contentsMargins();
    return {largura(this, emUmaLinha(completo_)) + m.left() + m.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

QSize RotuloLinha::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {largura(this, QStringLiteral("…")) + m.left() + m.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

void RotuloLinha::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    ajustar();
}

void RotuloLinha::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) ajustar();
}

void RotuloLinha::ajustar() {
    const QString linha = emUmaLinha(completo_);
    const int largura = contentsRect().width() - 2 * margin();
    const QString mostrado = QFontMetrics(font()).elidedText(linha, Qt::ElideRight, std::max(largura, 0));
    if (text() != mostrado) QLabel::setText(mostrado);
    const QString dica = mostrado == completo_ ? QString() : dicaTextoPlano(completo_);
    if (toolTip() != dica) setToolTip(dica);
}

}  // namespace zarn
