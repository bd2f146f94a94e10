/*
 * Asks the user for a folder through the function held in gEscolha, or through a Qt dialog of its
 * own when that is empty. The dialog settles the case of a missing folder inside accept(), before
 * it closes, and its path comes back cleaned and with native separators.
 */
#include "EscolherPasta.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "MessageBox.h"

namespace zarn {

namespace {

EscolhaPasta gEscolha;

// Qt's own folder dialog refuses a typed folder that does not exist; this one offers to create it.
class DialogoPasta : public QFileDialog {
public:
    DialogoPasta(QWidget* pai, const QString& inicio) : QFileDialog(pai, QStringLiteral("Selecionar pasta"), inicio) {
        setObjectName("dlgEscolherPasta");
        setFileMode(QFileDialog::Directory);
        // A native dialog would not go through the accept() override below, so the question about
        // a missing folder depends on Qt's own widgets.
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
    }

    void accept() override {
        const QStringList escolhidas = selectedFiles();
        if (!escolhidas.isEmpty()) {
            const QString pasta = escolhidas.first();
            if (!QFileInfo::exists(pasta)) {
                const QString nativa = QDir::toNativeSeparators(pasta);
                // Returning without the base accept() keeps the dialog open, so after a "no" the
                // user can pick again.
                if (!MessageBox::perguntar(this,
                                           QStringLiteral("A pasta \"%1\" não existe. Deseja criá-la?").arg(nativa)))
                    return;
                if (!QDir().mkpath(pasta)) {
                    MessageBox::mostrar(this, MessageBox::Tipo::Erro,
                                        QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(nativa));
                    return;
                }
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

std::optional<QString> escolherPastaDoSistema(QWidget* pai, const QString& inicio) {
    DialogoPasta dlg(pai, inicio);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList escolhidas = dlg.selectedFiles();
    if (escolhidas.isEmpty()) return std::nullopt;
    // cleanPath resolves the dots first: on Windows C:/a/../b/ becomes C:/b, then C:\b.
    return QDir::toNativeSeparators(QDir::cleanPath(escolhidas.first()));
}

std::optional<QString> escolherPasta(QWidget* pai, const QString& inicio) {
    return gEscolha ? gEscolha(pai, inicio) : escolherPastaDoSistema(pai, inicio);
}

void substituirEscolhaPasta(EscolhaPasta escolha) { gEscolha = std::move(escolha); }

}  // namespace zarn
