// Qt's own dialogs and buttons that the programs show speak Brazilian Portuguese: the folder chooser of
// the configuration window, the message boxes' buttons and the text fields' context menu. The folder chooser's picture is saved in
// ZARN_SCREENSHOT_DIR as sartel-escolher-pasta.png.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "EscolherPasta.h"
#include "MessageBox.h"
#include "TempDir.h"
#include "TextoVisto.h"

namespace zarn {
namespace {

// Every text a person reads on `w`: captions of its buttons and labels, tooltips, the window's title.
QStringList textos(QWidget* w) {
    QStringList r{w->windowTitle()};
    // The search is recursive, so buttons nested in inner panels count too. Widgets that are
    // hidden at this moment are skipped, so this must run while the dialog is on screen.
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible()) r << b->text() << b->toolTip();
    for (auto* l : w->findChildren<QLabel*>())
        if (l->isVisible()) r << l->text();
    // Icon-only buttons and missing tooltips add empty strings; dropping them lets an empty result
    // mean that nothing was read.
    r.removeAll(QString());
    return r;
}

// Compares whole texts, not fragments, so a caption with a mnemonic needs its own entry: "&Cancel"
// is not caught by "Cancel".
void semIngles(const QStringList& vistos) {
    const QStringList ingles{"Look in:",
                             "Choose",
                             "&Choose",
                             "Cancel",
                             "&Cancel",
                             "Open",
                             "&Open",
                             "Directory:",
                             "Files of type:",
                             "Back",
                             "Forward",
                             "Parent Directory",
                             "Create New Folder",
                             "List View",
                             "Detail View",
                             "&Yes",
                             "Yes",
                             "&No",
                             "No",
                             "Folder",
                             "Directories",
                             "File &name:"};
    for (const QString& t : vistos) EXPECT_FALSE(ingles.contains(t)) << t.toStdString();
}

TEST(Traducoes, FolderChooserSpeaksPortuguese) {
    test::TempDir dir;
    QStringList vistos;
    QTimer olhar;
    // The chooser blocks its caller in a modal event loop, so the timer set up beforehand reads
    // and closes it from inside that loop. The captured locals outlive the blocking call.
    QObject::connect(&olhar, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Not open yet: the next tick, 10 ms later, tries again.
        if (!dlg) return;
        // Stopped before the wait below, which runs the event loop and would otherwise let this
        // handler enter itself again.
        olhar.stop();
        QTest::qWait(50);
        vistos = textos(dlg);
        const QByteArray pasta = qgetenv("ZARN_SCREENSHOT_DIR");
        if (!pasta.isEmpty()) {
            EXPECT_TRUE(dlg->grab().save(QString::fromLocal8Bit(pasta) + "/sartel-escolher-pasta.png"));
        }
        // Ends the modal loop, so the blocked call returns, here with no folder chosen.
        dlg->reject();
    });
    olhar.start(10);
    EXPECT_FALSE(escolherPastaDoSistema(nullptr, QString::fromStdString(dir.path().string())));
    // Without this, an unread dialog would pass the check for English texts, which accepts an
    // empty list.
    ASSERT_FALSE(vistos.isEmpty());
    semIngles(vistos);
    EXPECT_TRUE(vistos.contains("Selecionar pasta"));
}

TEST(Traducoes, MessageBoxButtonsSpeakPortuguese) {
    for (auto tipo : {MessageBox::Tipo::Pergunta, MessageBox::Tipo::Informacao}) {
        QStringList vistos;
        QTimer olhar;
        QObject::connect(&olhar, &QTimer::timeout, [&] {
            auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!m) return;
            olhar.stop();
            // Read before the reject, since closing hides the buttons and hidden widgets are left
            // out.
            vistos = textos(m);
            m->reject();
        });
        olhar.start(10);
        MessageBox::mostrar(nullptr, tipo, QString::fromUtf8("A pasta não existe. Deseja criá-la?"));
        ASSERT_FALSE(vistos.isEmpty());
        semIngles(vistos);
    }
}

TEST(Traducoes, TextFieldsContextMenuSpeaksPortuguese) {
    QLineEdit campo;
    campo.setText("texto");
    // The caller owns the menu that Qt creates here.
    std::unique_ptr<QMenu> menu(campo.createStandardContextMenu());
    QStringList vistos;
    // Qt may append the shortcut after a tab, so "&Desfazer\tCtrl+Z" is kept as "&Desfazer".
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) vistos << a->text().split(u'\t').first();
    EXPECT_TRUE(vistos.contains("&Desfazer")) << vistos.join(" | ").toStdString();
    for (const char* ingles : {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"})
        EXPECT_FALSE(vistos.contains(ingles)) << ingles;
}

}  // namespace
}  // namespace zarn
