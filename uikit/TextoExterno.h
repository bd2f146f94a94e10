// Text that this program did not write itself (site data, downloaded files, server and library messages,
// file and folder names) shown as plain text: never read as HTML, on one line where a label has one line,
// and whole in a tooltip that shows it as written.
#pragma once
#include <QLabel>
#include <QString>

namespace zarn {

// `texto` on one line: each line break (CR LF, CR, LF, U+2028, U+2029) and each tab becomes one blank.
QString emUmaLinha(const QString& texto);

// A tooltip that shows `texto` exactly as written, line breaks and runs of blanks included (Qt shows
// tooltips as rich text whenever they look like it, so the text goes in escaped). Empty for an empty text.
QString dicaTextoPlano(const QString& texto);

// A one-line label for outside text: plain text, never wider than its layout gives it (a text that does
// not fit is cut with "…"), and the whole text in its tooltip whenever what is shown differs from it.
class RotuloLinha : public QLabel {
    Q_OBJECT
public:
    explicit RotuloLinha(QWidget* pai = nullptr);

    void definirTexto(const QString& texto);
    const QString& textoCompleto() const { return completo_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ajustar();

    QString completo_;
};

}  // namespace zarn
