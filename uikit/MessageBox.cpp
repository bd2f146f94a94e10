/*
 * Shows a modal box and turns the answer into a bool, unless an observer is installed, which then
 * receives the type and text and supplies the result.
 */
#include "MessageBox.h"

#include <QMessageBox>

namespace zarn {

namespace {
std::function<bool(MessageBox::Tipo, const QString&)> gObservador;
}

void MessageBox::observar(std::function<bool(Tipo, const QString&)> observador) { gObservador = std::move(observador); }

bool MessageBox::mostrar(QWidget* pai, Tipo tipo, const QString& texto, const QString& titulo) {
    // Returns before any dialog is built, so exec cannot block a test; the title is not passed on.
    // An empty function restores the dialogs.
    if (gObservador) return gObservador(tipo, texto);
    const QString t = titulo.isEmpty() ? QStringLiteral("Zarn") : titulo;
    QMessageBox::Icon icone = QMessageBox::Information;
    QMessageBox::StandardButtons botoes = QMessageBox::Ok;
    switch (tipo) {
    case Tipo::Informacao: break;
    case Tipo::Aviso: icone = QMessageBox::Warning; break;
    case Tipo::Erro: icone = QMessageBox::Critical; break;
    case Tipo::Pergunta:
        icone = QMessageBox::Question;
        botoes = QMessageBox::Yes | QMessageBox::No;
        break;
    }
    QMessageBox caixa(icone, t, texto, botoes, pai);
    caixa.setObjectName("caixaMensagem");
    // The texts often carry words from elsewhere (a server's error, a file name): never read as HTML.
    caixa.setTextFormat(Qt::PlainText);
    const int r = caixa.exec();
    // Only a question can return false, on any result but Yes.
    return tipo != Tipo::Pergunta || r == QMessageBox::Yes;
}

}  // namespace zarn
