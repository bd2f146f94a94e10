#include "FrmMonitor.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "LogFiles.h"
#include "MonitorConfig.h"
#include "MonitorEngine.h"
#include "MonitorServices.h"
#include "SartelJobs.h"
#include "TempDir.h"

namespace zarn {
namespace {

QString texto(QWidget& w, const char* nome) {
    auto* l = w.findChild<QLabel*>(nome);
    return l ? l->text() : QString("<no %1>").arg(nome);
}

TEST(FrmMonitor, StartsShowsTheDatesAndSwitchesState) {
    test::TempDir dir;
    gPastaPrograma = dir.path();
    definirPastaLog(dir.path());
    std::filesystem::create_directories(dir / "e1");
    test::escreverArquivo(dir / "monitor.ini",
                          "[DADOS]\npath_export=" + (dir / "e1").string() +
                              "\n[ATUALIZACAO]\nprodutos=01/02/2025 08:00:00\nclientes=02/02/2025 09:30:00\n"
                              "usuarios=03/02/2025 10:00:00\nimportacao=04/02/2025 11:00:00\n"
                              "[ATUALIZACAO2]\nprodutos2=05/05/2025 05:05:05\n[CONFIG]\nusar_2=N\n");
    SartelJobs jobs;
    MonitorEngine engine(jobs);
    Tfrm_monitor w(engine);
    definirVisao(&w);
    engine.criar();
    w.show();
    // The start-up sequence runs from the event loop once the window is shown.
    for (int i = 0; i < 100 && texto(w, "lblStatus") != "Iniciado"; ++i) QTest::qWait(20);
    ASSERT_EQ(texto(w, "lblStatus"), QString("Iniciado"));

    EXPECT_EQ(w.size(), QSize(340, 335));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(texto(w, "lblTitulo"), QString("Zarn Sistemas e Automação - v2018.143"));
    EXPECT_EQ(texto(w, "lblDataProdutos1"), QString("01/02/2025 08:00:00"));
    EXPECT_EQ(texto(w, "lblDataClientes1"), QString("02/02/2025 09:30:00"));
    EXPECT_EQ(texto(w, "lblDataUsuarios1"), QString("03/02/2025 10:00:00"));
    EXPECT_EQ(texto(w, "lblDataImportacao1"), QString("04/02/2025 11:00:00"));
    EXPECT_EQ(texto(w, "lblDataProdutos2"), QString(""));  // company 2 not in use
    EXPECT_EQ(w.iconeAtual(), 0);
    EXPECT_FALSE(w.findChild<QPushButton*>("btnImportarXml")->isEnabled());
    EXPECT_FALSE(w.findChild<QPushButton*>("btnAtualizarDados")->isEnabled());

    auto* parar = w.findChild<QPushButton*>("btnParar");
    ASSERT_TRUE(parar);
    EXPECT_EQ(parar->text(), QString("Parar"));
    QTest::mouseClick(parar, Qt::LeftButton);
    EXPECT_EQ(texto(w, "lblStatus"), QString("Parado"));
    EXPECT_EQ(parar->text(), QString("Iniciar"));
    EXPECT_EQ(w.iconeAtual(), 2);
    EXPECT_FALSE(w.findChild<QLabel*>("imgIniciado")->isVisible());
    EXPECT_TRUE(w.findChild<QLabel*>("imgParado")->isVisible());
    QTest::mouseClick(parar, Qt::LeftButton);
    EXPECT_EQ(texto(w, "lblStatus"), QString("Iniciado"));
    EXPECT_TRUE(engine.monitorando());

    // Esc hides the window in the tray; the program goes on.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(engine.monitorando());
    w.restaurar();
    EXPECT_TRUE(w.isVisible());

    engine.destruir();
    definirVisao(nullptr);
}

}  // namespace
}  // namespace zarn
