// Entry point of the window tests: a QApplication on Qt's offscreen platform around GoogleTest, with
// Qt's Brazilian Portuguese texts as the programs load them.
#include <gtest/gtest.h>
#include <QApplication>

#include "LocaleDoAmbiente.h"
#include "Traducoes.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!zarn::test::localeDoAmbiente()) return 1;
    zarn::carregarTraducoesQt(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
