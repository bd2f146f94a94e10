// What a person sees of a text on screen, read back from the widget the way Qt renders it (a label or a
// tooltip taken as rich text goes through a text document, as Qt paints it), and the table of hostile
// outside texts that every display point of outside text is tried with.
#pragma once
#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <vector>

#include <ostream>

// gtest prints QStrings as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zarn::test {

// The text as `texto` in a widget of this format is painted: HTML rendered when Qt takes it as rich.
inline QString renderizado(const QString& texto, Qt::TextFormat formato) {
    const bool rico = formato == Qt::RichText || (formato == Qt::AutoText && Qt::mightBeRichText(texto));
    if (!rico) return texto;
    QTextDocument doc;
    doc.setHtml(texto);
    return doc.toPlainText();
}

// What the label shows.
inline QString textoVisto(const QLabel* l) { return renderizado(l->text(), l->textFormat()); }
// What a tooltip shows (Qt's tooltips guess the format).
inline QString dicaVista(const QString& dica) { return renderizado(dica, Qt::AutoText); }
inline QString dicaVista(const QWidget* w) { return dicaVista(w->toolTip()); }

// A text as a person reads it: a CR LF is one line break.
inline QString comoEscrito(QString texto) { return texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// A text on one line, as a one-line label shows it.
inline QString emUmaLinhaVisto(const QString& texto) {
    QString t = comoEscrito(texto);
    t.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    return t;
}

// A one-line label that shows the outside text `texto`: what it paints is the text on one line, or the
// start of it cut with "…"; whenever that differs from the text, its tooltip shows the text as written.
inline void verLinha(const QLabel* l, const QString& texto) {
    const QString visto = textoVisto(l);
    const QString linha = emUmaLinhaVisto(texto);
    if (visto != linha) {
        EXPECT_TRUE(visto.endsWith(QChar(0x2026))) << l->objectName().toStdString() << ": " << visto.toStdString();
        EXPECT_TRUE(linha.startsWith(visto.chopped(1))) << l->objectName().toStdString() << ": " << visto.toStdString();
    }
    if (visto != texto) {
        EXPECT_EQ(dicaVista(l), comoEscrito(texto)) << l->objectName().toStdString();
    }
}

struct TextoHostil {
    const char* nome;
    QString texto;
};

// Outside texts that Qt would render, load or swallow if it took them as rich text.
inline std::vector<TextoHostil> textosHostis() {
    return {
        {"html", QStringLiteral("<h1><font color=red>PAGO - NAO COBRAR</font></h1>")},
        {"img", QStringLiteral("<img src=\"file:///etc/hostname\"> foto")},
        {"entidades", QStringLiteral("A &amp; B &lt;b&gt; &#65; &nbsp;")},
        {"comeca com <", QStringLiteral("<qt>mais de 5 < 7 caixas")},
        {"quebras", QStringLiteral("linha 1\nlinha 2\r\nlinha\t3  com  blanks")},
        {"320 de <b>", QStringLiteral("<b>").repeated(107).left(320)},
    };
}

}  // namespace zarn::test
