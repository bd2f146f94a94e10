#include "FrmMonitor.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "MessageBox.h"
#include "MonitorEngine.h"
#include "SartelJobs.h"
#include "TempDir.h"
#include "TextoVisto.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "export/ArquivoTrabalho.h"
#include "services/MonitorServices.h"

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
    // The template of the build tree (an installation has it in /usr/share/zarn).
    const std::filesystem::path modelo = std::filesystem::path(ZARN_BIN_DIR) / "tmp_retaguarda.db";
    definirModeloArquivoTrabalho(modelo);
    struct Restaura {
        ~Restaura() { definirModeloArquivoTrabalho({}); }
    } restaura;
    SartelJobs jobs;
    MonitorEngine engine(jobs);
    Tfrm_monitor w(engine);
    definirVisao(&w);
    engine.criar();
    w.show();
    // The start-up sequence runs from the event loop once the window is shown.
    for (int i = 0; i < 100 && texto(w, "lblStatus") != "Iniciado"; ++i) QTest::qWait(20);
    ASSERT_EQ(texto(w, "lblStatus"), QString("Iniciado"));
    // The export folder had no work file: the start made it from the template, and told the log.
    EXPECT_EQ(test::lerArquivo(dir / "e1" / "tmp_retaguarda.db"), test::lerArquivo(modelo));
    EXPECT_NE(test::lerArquivo(dir / "log.txt").find(" OK: Arquivo de trabalho criado a partir do modelo: "),
              std::string::npos);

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

    // Esc hides the window in the tray (minimises it where there is none, as offscreen); the program goes on.
    QTest::keyClick(&w, Qt::Key_Escape);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        EXPECT_FALSE(w.isVisible());
    else
        EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(engine.monitorando());
    w.restaurar();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());

    engine.destruir();
    definirVisao(nullptr);
}

// The main window started on a monitor.ini of one company, as in the field.
class JanelaMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        gPastaPrograma = dir.path();
        definirPastaLog(dir.path());
        std::filesystem::create_directories(dir / "e1");
        test::escreverArquivo(dir / "monitor.ini",
                              "[DADOS]\npath_export=" + (dir / "e1").string() +
                                  "\n[ATUALIZACAO]\nprodutos=01/02/2025 08:00:00\n[CONFIG]\nusar_2=N\n");
        definirVisao(&w);
        engine.criar();
        w.show();
        for (int i = 0; i < 100 && texto(w, "lblStatus") != "Iniciado"; ++i) QTest::qWait(20);
    }
    void TearDown() override {
        engine.destruir();
        definirVisao(nullptr);
    }

    test::TempDir dir;
    SartelJobs jobs;
    MonitorEngine engine{jobs};
    Tfrm_monitor w{engine};
};

// Whether `c` lies wholly inside its window and has at least the height its text needs.
void inteiro(QWidget* c) {
    const QRect r(c->mapTo(c->window(), QPoint(0, 0)), c->size());
    EXPECT_TRUE(c->window()->rect().contains(r)) << c->objectName().toStdString();
    EXPECT_GE(c->height(), c->minimumSizeHint().height()) << c->objectName().toStdString();
}

TEST_F(JanelaMonitor, EveryTextFitsItsControlAtTheDefaultFontWithin340x335) {
    ASSERT_EQ(texto(w, "lblStatus"), QString("Iniciado"));
    EXPECT_EQ(w.size(), QSize(340, 335));
    // The status bar keeps its panels' widths; each text fits its panel.
    const std::pair<const char*, int> paineis[] = {
        {"lblStatusEmpresa", 200}, {"lblStatusTitulo", 50}, {"lblStatus", 50}};
    for (auto [nome, largura] : paineis) {
        auto* l = w.findChild<QLabel*>(nome);
        EXPECT_EQ(l->width(), largura) << nome;
        EXPECT_LE(l->sizeHint().width(), l->width()) << nome;
        inteiro(l);
    }
    EXPECT_EQ(texto(w, "lblStatusEmpresa"), QString("Zarn Sistemas - www.zarnsistemas.com.br"));
    QTest::mouseClick(w.findChild<QPushButton*>("btnParar"), Qt::LeftButton);  // "Parado" fits as well
    EXPECT_LE(w.findChild<QLabel*>("lblStatus")->sizeHint().width(), 50);
    QTest::mouseClick(w.findChild<QPushButton*>("btnParar"), Qt::LeftButton);
    for (const char* nome : {"btnParar", "btnImportarXml", "btnAtualizarDados", "btnConfigurar"}) {
        auto* b = w.findChild<QPushButton*>(nome);
        EXPECT_LE(b->sizeHint().width(), b->width()) << nome << ": " << b->text().toStdString();
        inteiro(b);
    }
    for (auto* g : w.findChildren<QGroupBox*>()) inteiro(g);
    for (auto* l : w.findChildren<QLabel*>())
        if (l->isVisible()) inteiro(l);
    const QByteArray pasta = qgetenv("ZARN_SCREENSHOT_DIR");
    if (!pasta.isEmpty()) {
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(pasta) + "/sartel-main.png"));
    }
}

// Without a notification area a hidden window could never be brought back: every way of closing it
// minimises it instead, the monitor goes on, and "Restaurar" or a second start bring it back.
TEST_F(JanelaMonitor, WithoutANotificationAreaClosingMinimisesTheWindow) {
    ASSERT_EQ(texto(w, "lblStatus"), QString("Iniciado"));
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no tray";
    const std::pair<const char*, std::function<void()>> fechamentos[] = {
        {"Esc", [&] { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"X", [&] { QTest::mouseClick(w.findChild<QToolButton*>("btnFechar"), Qt::LeftButton); }},
        {"window manager", [&] { w.close(); }},
    };
    for (const auto& [nome, fechar] : fechamentos) {
        SCOPED_TRACE(nome);
        fechar();
        QTest::qWait(1);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isMinimized());
        EXPECT_TRUE(engine.monitorando());
        w.restaurar();
        EXPECT_FALSE(w.isMinimized());
    }
    fechamentos[0].second();
    ASSERT_TRUE(w.isMinimized());
    w.mostrarPorOutraExecucao();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_NE(test::lerArquivo(dir / "log.txt").find(" Janela mostrada por outra execução"), std::string::npos);
}

TEST_F(JanelaMonitor, OutsideTextsAreShownAsWritten) {
    for (const auto& [nome, h] : test::textosHostis()) {
        SCOPED_TRACE(nome);
        // The export's step messages (they carry file names and errors) and the dates of monitor.ini.
        w.mensagem(h.toStdString());
        TRecEmp emp;
        emp.clientes = h.toStdString();
        w.datasEmpresa(1, &emp);
        QTest::qWait(1);
        test::verLinha(w.findChild<QLabel*>("lblMensagem"), h);
        test::verLinha(w.findChild<QLabel*>("lblDataClientes1"), h);
        EXPECT_EQ(w.size(), QSize(340, 335));
        // A message box of the engine (a log that cannot be written, with the system's words).
        QString visto;
        QTimer olhar;
        QObject::connect(&olhar, &QTimer::timeout, [&] {
            auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!m) return;
            visto = test::textoVisto(m->findChild<QLabel*>("qt_msgbox_label"));
            m->close();
        });
        olhar.start(10);
        w.caixaMensagem(h.toStdString());
        EXPECT_EQ(visto, h);
    }
}

TEST_F(JanelaMonitor, ABalloonIsPaintedBeforeTheEngineGoesOn) {
    // The engine sleeps right after some balloons: the window serves what is pending before it returns.
    bool servido = false;
    QMetaObject::invokeMethod(
        &w, [&] { servido = true; }, Qt::QueuedConnection);
    w.balao("Exportando dados!");
    EXPECT_TRUE(servido);
}

}  // namespace
}  // namespace zarn
