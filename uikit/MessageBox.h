// The one place through which every window shows a message box or asks a question, so that tests can
// observe the texts and answer in advance instead of a person. Every text is shown as plain text.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zarn {

class MessageBox {
public:
    enum class Tipo { Informacao, Aviso, Erro, Pergunta };
    // Shows `texto`; for a question returns true when the user answered yes.
    static bool mostrar(QWidget* pai, Tipo tipo, const QString& texto, const QString& titulo = QString());
    static void informar(QWidget* pai, const QString& texto) { mostrar(pai, Tipo::Informacao, texto); }
    static bool perguntar(QWidget* pai, const QString& texto) { return mostrar(pai, Tipo::Pergunta, texto); }

    // Tests: every message goes to `observador` instead of a dialog; its result answers questions.
    static void observar(std::function<bool(Tipo, const QString&)> observador);
    static void pararDeObservar() { observar({}); }
};

}  // namespace zarn
