#include "MessageBox.h"

#include <QMessageBox>

namespace zarn {

namespace {
std::function<bool(MessageBox::Tipo, const QString&)> gObservador;
}

void MessageBox::observar(std::function<bool(Tipo, const QString&)> observador) { gObservador = std::move(observador); }

bool MessageBox::mostrar(QWidget* pai, Tipo tipo, const QString& texto, const QString& titulo) {
    if (gObservador) return gObservador(tipo, texto);
    const QString t = titulo.isEmpty() ? QStringLiteral("Zarn") : titulo;
    switch (tipo) {
        case Tipo::Informacao: QMessageBox::information(pai, t, texto); return true;
        case Tipo::Aviso: QMessageBox::warning(pai, t, texto); return true;
        case Tipo::Erro: QMessageBox::critical(pai, t, texto); return true;
        case Tipo::Pergunta:
            return QMessageBox::question(pai, t, texto, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

}  // namespace zarn
