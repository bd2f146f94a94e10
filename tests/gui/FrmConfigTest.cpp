/*
 * Drives the configuration window with simulated clicks and keys and checks what reaches its
 * fields, gConfig and monitor.ini. A typical test writes monitor.ini in a temporary program
 * folder, has the engine load it, shows the window, acts on it and reads the file again. Two ways
 * of saving are kept apart: several check boxes write their keys at once, while folders, accounts
 * and server fields wait for btnConfirmar, which first validates the folders. Messages go to a
 * list instead of the screen, so nothing waits for a user. The table buttons run against a shared
 * MariaDB test server.
 */
#include "FrmConfig.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "EscolherPasta.h"
#include "FrmMonitor.h"
#include "MariaDbServer.h"
#include "MessageBox.h"
#include "MonitorEngine.h"
#include "SartelJobs.h"
#include "TempDir.h"
#include "base/Crypt.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "orders/ImportState.h"
#include "services/MonitorServices.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// The empty work file made by the build, which btnConfirmar copies into the companies' folders.
const fs::path kModelo = fs::path(ZARN_BIN_DIR) / "tmp_retaguarda.db";

// One configuration window on a temporary program folder, its messages collected instead of shown.
class FrmConfigTest : public ::testing::Test {
protected:
    // These globals outlive a test, so they are set afresh to keep one test's configuration out of
    // the next. The fixture's engine and window are already constructed at this point, so what
    // they take from the globals has to be read later, when the window is opened.
    void SetUp() override {
        gPastaPrograma = dir.path();
        definirPastaLog(dir.path());
        gConfig = TRecConfig{};
        // The observer stands in for the message box. Its result is the user's answer, so true
        // means yes to a question.
        MessageBox::observar([this](MessageBox::Tipo, const QString& t) {
            mensagens.push_back(t.toStdString());
            return true;
        });
        janela.definirModelo(kModelo);
    }
    // The observer and the folder chooser's substitute hold references to the fixture or to a
    // test's locals, so both must be dropped before those are gone.
    void TearDown() override {
        janela.hide();
        MessageBox::pararDeObservar();
        substituirEscolhaPasta({});
        engine.destruir();
    }

    fs::path pasta(const std::string& nome) {
        fs::create_directories(dir / nome);
        return dir / nome;
    }
    void escreverIni(const std::string& texto) { test::escreverArquivo(dir / "monitor.ini", texto); }
    // Opens the file anew at each call, so the checks see what is on disk and not a copy read
    // earlier.
    IniFile ini() const { return IniFile(dir / "monitor.ini"); }
    // The marker returned for an absent key tells it from a key that is present but empty, a
    // difference several tests depend on.
    std::string chave(const char* secao, const char* nome) const { return ini().readString(secao, nome, "<none>"); }

    // Loads monitor.ini as "Configurar" does, then shows the window (not modally, so the test can drive it).
    void abrir() {
        engine.ler_ini();
        janela.show();
    }

    template <class T>
    T* w(const char* nome) {
        // Widgets are found by object name and type, so renaming one in the form breaks these
        // tests; the name is printed when that happens.
        T* p = janela.findChild<T*>(nome);
        EXPECT_TRUE(p) << nome;
        return p;
    }
    QLineEdit* edt(const char* nome) { return w<QLineEdit>(nome); }
    QCheckBox* chk(const char* nome) { return w<QCheckBox>(nome); }
    // QAbstractButton covers push buttons and tool buttons alike. The click is a real mouse event,
    // which a disabled button ignores.
    void clicar(const char* nome) { QTest::mouseClick(w<QAbstractButton>(nome), Qt::LeftButton); }
    void digitar(const char* nome, const std::string& texto) {
        // The text is typed key by key, not set, so that the field's validator and length limit
        // act as they do for a user.
        edt(nome)->clear();
        QTest::keyClicks(edt(nome), QString::fromStdString(texto));
    }
    std::string ultima() const { return mensagens.empty() ? "<none>" : mensagens.back(); }

    // The order of these members matters. The window refers to the engine and the engine to the
    // jobs, so each is built after what it uses and destroyed before it, with the folder outliving
    // them all.
    test::TempDir dir;
    SartelJobs jobs;
    MonitorEngine engine{jobs};
    Tfrm_config janela{engine};
    std::vector<std::string> mensagens;
};

TEST_F(FrmConfigTest, FillsTheFieldsFromTheConfiguration) {
    const auto i1 = pasta("i1"), e1 = pasta("e1"), i2 = pasta("i2"), e2 = pasta("e2");
    // The blanks around the S of usar_2 must not keep company 2 from being enabled. The passwords
    // are written in the form Crypt gives them, as the window expects to find them in the file.
    escreverIni(
        "[DADOS]\npath_import=" + i1.string() + "\npath_export=" + e1.string() +
        "\ncnpj1=11222333\ncnpj2=44555666\nSERVER=db.example\nUSER=site\nSENHA=" + Crypt("C", "s3nha") +
        "\nPORT=3307\n[DADOS2]\npath_import2=" + i2.string() + "\npath_export2=" + e2.string() +
        "\n[CONFIG]\nusar_2= S \nusaFTP=S\npathFTP=ftp.example\nuserFTP=ftpuser\nsenhaFTP=" + Crypt("C", "ftp-pass") +
        "\nexibeMensagem=1\napenasUm=0\nsistemaSiteZarn=1\nusaNotaFiscal=0\ntempoVerific=45\n");
    abrir();

    EXPECT_EQ(janela.size(), QSize(466, 497));
    EXPECT_TRUE(janela.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w<QTabWidget>("pgcConfig")->currentIndex(), 0);
    EXPECT_EQ(edt("edtPathImport1")->text().toStdString(), i1.string());
    EXPECT_EQ(edt("edtPathExport1")->text().toStdString(), e1.string());
    EXPECT_EQ(edt("edtCnpj1")->text(), "11222333");
    EXPECT_TRUE(chk("chkHabilitar")->isChecked());
    EXPECT_EQ(edt("edtPathImport2")->text().toStdString(), i2.string());
    EXPECT_EQ(edt("edtPathExport2")->text().toStdString(), e2.string());
    EXPECT_EQ(edt("edtCnpj2")->text(), "44555666");
    for (const char* n : {"edtPathImport2", "edtPathExport2", "edtCnpj2"}) EXPECT_TRUE(edt(n)->isEnabled()) << n;
    for (const char* n : {"btnPathImport2", "btnCriarTabelas2", "btnAplicarAtualizacoes2"})
        EXPECT_TRUE(w<QPushButton>(n)->isEnabled()) << n;

    EXPECT_TRUE(chk("chkFtp")->isChecked());
    EXPECT_EQ(edt("edtPathFtp")->text(), "ftp.example");
    EXPECT_EQ(edt("edtUserFtp")->text(), "ftpuser");
    EXPECT_EQ(edt("edtSenhaFtp")->text(), "ftp-pass");
    EXPECT_EQ(edt("edtSenhaFtp")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(edt("edtSenhaFtp")->isEnabled());
    EXPECT_TRUE(chk("chkExibeMensagem")->isChecked());
    EXPECT_FALSE(chk("chkApenasUm")->isChecked());
    EXPECT_TRUE(chk("chkSistemaSite")->isChecked());
    EXPECT_FALSE(chk("chkNotaFiscal")->isChecked());
    // The invoice box can't be changed in the window: it is disabled here at 0 and in the next
    // test at 1. The seconds field follows it, but still shows the stored 45 while disabled.
    EXPECT_FALSE(chk("chkNotaFiscal")->isEnabled());
    EXPECT_EQ(edt("edtTempoVerific")->text(), "45");
    EXPECT_FALSE(edt("edtTempoVerific")->isEnabled());
    EXPECT_TRUE(edt("edtTempoVerific")->alignment() & Qt::AlignRight);

    EXPECT_EQ(edt("edtServidor")->text(), "db.example");
    EXPECT_EQ(edt("edtPorta")->text(), "3307");
    EXPECT_EQ(edt("edtUsuario")->text(), "site");
    EXPECT_EQ(edt("edtSenha")->text(), "s3nha");
    EXPECT_EQ(edt("edtSenha")->echoMode(), QLineEdit::Password);

    // Filling writes company 2's and FTP's switches back with their present values.
    EXPECT_EQ(chave("CONFIG", "usar_2"), "S");
    EXPECT_EQ(chave("CONFIG", "usaFTP"), "S");
    EXPECT_TRUE(mensagens.empty()) << ultima();

    // At most 8 characters of CNPJ can be typed.
    digitar("edtCnpj1", "1234567890");
    EXPECT_EQ(edt("edtCnpj1")->text(), "12345678");
}

// The fallback acts twice: on opening, where an empty tempoVerific is shown as 60 and written to
// the file at once, and when the field is left empty by the user.
TEST_F(FrmConfigTest, InvoiceOptionEnablesTheSecondsFieldWhichFallsBackTo60) {
    escreverIni("[CONFIG]\nusaNotaFiscal=1\ntempoVerific=\n");
    abrir();
    EXPECT_TRUE(chk("chkNotaFiscal")->isChecked());
    EXPECT_FALSE(chk("chkNotaFiscal")->isEnabled());
    EXPECT_TRUE(edt("edtTempoVerific")->isEnabled());
    EXPECT_EQ(edt("edtTempoVerific")->text(), "60");
    EXPECT_EQ(chave("CONFIG", "tempoVerific"), "60");

    // The x is dropped on its way in and the digits around it stay, which leaves 90.
    digitar("edtTempoVerific", "9x0");  // digits only
    EXPECT_EQ(edt("edtTempoVerific")->text(), "90");
    edt("edtTempoVerific")->clear();
    // The event is sent straight to the field, so the test doesn't depend on the platform giving
    // the window the focus.
    QFocusEvent saida(QEvent::FocusOut);
    QApplication::sendEvent(edt("edtTempoVerific"), &saida);
    EXPECT_EQ(edt("edtTempoVerific")->text(), "60");
}

TEST_F(FrmConfigTest, UncheckingHabilitarEmptiesCompany2AndWritesNEvenWhenCancelled) {
    const auto i2 = pasta("i2");
    escreverIni("[DADOS]\ncnpj2=44555666\n[DADOS2]\npath_import2=" + i2.string() + "\npath_export2=" + i2.string() +
                "\n[CONFIG]\nusar_2=S\n");
    abrir();
    ASSERT_EQ(edt("edtCnpj2")->text(), "44555666");

    // Unchecking acts at once on the fields, the file and gConfig. Cancelling afterwards doesn't
    // take it back.
    chk("chkHabilitar")->click();
    for (const char* n : {"edtPathImport2", "edtPathExport2", "edtCnpj2"}) {
        EXPECT_EQ(edt(n)->text(), "") << n;
        EXPECT_FALSE(edt(n)->isEnabled()) << n;
    }
    EXPECT_FALSE(w<QPushButton>("btnCriarTabelas2")->isEnabled());
    EXPECT_EQ(chave("CONFIG", "usar_2"), "N");
    EXPECT_FALSE(gConfig.empresa2EmUso());
    clicar("btnCancelar");
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(chave("CONFIG", "usar_2"), "N");
    EXPECT_EQ(chave("DADOS", "cnpj2"), "44555666");  // company 2's own keys stay in the file

    // Checked again: "S" at once, and the fields come back from the file.
    engine.ler_ini();
    janela.show();
    chk("chkHabilitar")->click();
    EXPECT_EQ(chave("CONFIG", "usar_2"), "S");
    EXPECT_EQ(edt("edtCnpj2")->text(), "44555666");
    EXPECT_EQ(edt("edtPathImport2")->text().toStdString(), i2.string());
    EXPECT_TRUE(edt("edtCnpj2")->isEnabled());
}

TEST_F(FrmConfigTest, CheckBoxesWriteTheirKeysAtOnce) {
    escreverIni("[CONFIG]\nusaFTP=S\n");
    abrir();
    struct Caso {
        const char* caixa;
        const char* chave;
        // A pointer to member lets one loop check both results of a click, the key in the file and
        // the flag in memory.
        bool TRecConfig::*campo;
    };
    for (const Caso& c : {Caso{"chkExibeMensagem", "exibeMensagem", &TRecConfig::exibeMensagem},
                          Caso{"chkApenasUm", "apenasUm", &TRecConfig::apenasUm},
                          Caso{"chkSistemaSite", "sistemaSiteZarn", &TRecConfig::usaSistemaSite}}) {
        // The file has none of these keys, so the boxes start unchecked: the first click must
        // write 1 and the second 0.
        chk(c.caixa)->click();
        EXPECT_EQ(chave("CONFIG", c.chave), "1") << c.caixa;
        EXPECT_TRUE(gConfig.*c.campo) << c.caixa;
        chk(c.caixa)->click();
        EXPECT_EQ(chave("CONFIG", c.chave), "0") << c.caixa;
        EXPECT_FALSE(gConfig.*c.campo) << c.caixa;
    }
    // The FTP switch is stored as S or N, not 1 or 0. It starts checked here, so the first click
    // turns it off and disables the account fields.
    chk("chkFtp")->click();
    EXPECT_EQ(chave("CONFIG", "usaFTP"), "N");
    for (const char* n : {"edtPathFtp", "edtUserFtp", "edtSenhaFtp"}) EXPECT_FALSE(edt(n)->isEnabled()) << n;
    chk("chkFtp")->click();
    EXPECT_EQ(chave("CONFIG", "usaFTP"), "S");
    EXPECT_EQ(gConfig.usaFTP, "S");
    for (const char* n : {"edtPathFtp", "edtUserFtp", "edtSenhaFtp"}) EXPECT_TRUE(edt(n)->isEnabled()) << n;

    // "X", "Cancelar" and Esc keep what the check boxes wrote and save none of the fields.
    const std::vector<std::function<void()>> fechamentos = {[this] { clicar("btnFechar"); },
                                                            [this] { clicar("btnCancelar"); },
                                                            [this] { QTest::keyClick(&janela, Qt::Key_Escape); }};
    for (const auto& fechar : fechamentos) {
        // Every round loads the file again, so nothing typed in the previous round can carry over.
        abrir();
        digitar("edtPathFtp", "ftp.example");
        digitar("edtServidor", "db.example");
        fechar();
        EXPECT_FALSE(janela.isVisible());
        EXPECT_EQ(chave("CONFIG", "usaFTP"), "S");
        // The file never had these keys, so their absence proves that closing in this way stored
        // nothing that was typed.
        EXPECT_EQ(chave("CONFIG", "pathFTP"), "<none>");
        EXPECT_EQ(chave("DADOS", "SERVER"), "<none>");
    }
}

TEST_F(FrmConfigTest, ConfirmarRefusesMissingInvalidAndEqualFoldersWithoutSaving) {
    const std::string a = pasta("a").string(), b = pasta("b").string(), c = pasta("c").string();
    const std::string nada = (dir / "nada").string();
    struct Caso {
        std::string imp1, exp1, imp2, exp2;
        bool empresa2;
        std::string mensagem;
    };
    // The checks run in a fixed order, and the first to fail gives the one message: blank fields,
    // missing folders, then the same two for company 2, then folders shared between the companies.
    // Import is compared with import (a and a) and export with export (b and b). A field of blanks
    // counts as empty.
    const std::vector<Caso> casos = {
        {"", a, "", "", false, "Os campos devem ser preenchidos"},
        {a, "  ", "", "", false, "Os campos devem ser preenchidos"},
        {a, nada, "", "", false, "Diretórios inválidos. Verifique!"},
        {a, b, "", c, true, "Os campos da empresa 2 devem ser preenchidos"},
        {a, b, c, nada, true, "Diretórios da empresa 2 inválidos. Verifique!"},
        {a, b, a, c, true, "Os diretórios da empresas 1 e empresa 2 não podem ser iguais. Verifique!"},
        {a, b, c, b, true, "Os diretórios da empresas 1 e empresa 2 não podem ser iguais. Verifique!"},
    };
    for (const Caso& k : casos) {
        escreverIni(std::string("[CONFIG]\nusar_2=") + (k.empresa2 ? "S" : "N") + "\n");
        abrir();
        // Taken after opening, because filling the fields may itself write to the file.
        const std::string antes = test::lerArquivo(dir / "monitor.ini");
        mensagens.clear();
        digitar("edtPathImport1", k.imp1);
        digitar("edtPathExport1", k.exp1);
        if (k.empresa2) {
            digitar("edtPathImport2", k.imp2);
            digitar("edtPathExport2", k.exp2);
        }
        // A good value in another field shows that one bad folder holds back the whole save.
        digitar("edtServidor", "db.example");
        clicar("btnConfirmar");
        EXPECT_EQ(mensagens, std::vector<std::string>{k.mensagem}) << k.imp1 << " " << k.exp1 << " " << k.imp2;
        EXPECT_TRUE(janela.isVisible());
        EXPECT_EQ(test::lerArquivo(dir / "monitor.ini"), antes);
        // Copying the work file also waits for all the checks, so a refused save leaves nothing in
        // the folders.
        for (const std::string& p : {a, b, c}) EXPECT_FALSE(fs::exists(fs::path(p) / "tmp_retaguarda.db")) << p;
        janela.hide();
    }
}

TEST_F(FrmConfigTest, ConfirmarSavesScramblesCopiesTheWorkFileAndStartsMonitoring) {
    ASSERT_TRUE(fs::exists(kModelo)) << kModelo;
    const auto i1 = pasta("i1"), e1 = pasta("e1"), i2 = pasta("i2"), e2 = pasta("e2");
    // Planted beforehand so that the copy meets an existing work file, which may hold the ERP's
    // data and must stay.
    test::escreverArquivo(e2 / "tmp_retaguarda.db", "the ERP's own work file");
    escreverIni("[CONFIG]\nusar_2=S\nusaFTP=S\n");
    abrir();
    ASSERT_FALSE(engine.monitorando());
    digitar("edtPathImport1", i1.string());
    digitar("edtPathExport1", e1.string());
    digitar("edtCnpj1", "11222333");
    digitar("edtPathImport2", i2.string());
    digitar("edtPathExport2", e2.string());
    digitar("edtCnpj2", "44555666");
    digitar("edtPathFtp", "ftp.example");
    digitar("edtUserFtp", "ftpuser");
    digitar("edtSenhaFtp", "ftp-pass");
    digitar("edtServidor", "db.example");
    digitar("edtPorta", "3307");
    digitar("edtUsuario", "site");
    digitar("edtSenha", "s3nha");
    clicar("btnConfirmar");

    EXPECT_EQ(mensagens, std::vector<std::string>{"Gravado com sucesso."});
    EXPECT_FALSE(janela.isVisible());
    EXPECT_TRUE(engine.monitorando());
    EXPECT_EQ(chave("DADOS", "path_import"), i1.string());
    EXPECT_EQ(chave("DADOS", "path_export"), e1.string());
    EXPECT_EQ(chave("DADOS", "cnpj1"), "11222333");
    EXPECT_EQ(chave("DADOS", "cnpj2"), "44555666");
    EXPECT_EQ(chave("DADOS2", "path_import2"), i2.string());
    EXPECT_EQ(chave("DADOS2", "path_export2"), e2.string());
    EXPECT_EQ(chave("CONFIG", "pathFTP"), "ftp.example");
    EXPECT_EQ(chave("CONFIG", "userFTP"), "ftpuser");
    EXPECT_EQ(chave("DADOS", "SERVER"), "db.example");
    EXPECT_EQ(chave("DADOS", "PORT"), "3307");
    EXPECT_EQ(chave("DADOS", "USER"), "site");
    // Passwords are stored scrambled, never in clear.
    const std::string senhaFtp = chave("CONFIG", "senhaFTP"), senha = chave("DADOS", "SENHA");
    // The whole file is searched, so a clear password would be found under any key.
    EXPECT_EQ(test::lerArquivo(dir / "monitor.ini").find("pass"), std::string::npos);
    EXPECT_EQ(test::lerArquivo(dir / "monitor.ini").find("s3nha"), std::string::npos);
    EXPECT_EQ(Crypt("D", senhaFtp), "ftp-pass");
    EXPECT_EQ(Crypt("D", senha), "s3nha");
    // In memory the password is clear, ready for use, while the file holds its scrambled form.
    EXPECT_EQ(gConfig.senhaFTP, "ftp-pass");

    // The work file reaches both folders of each company; an existing one is never replaced.
    const std::string modelo = test::lerArquivo(kModelo);
    for (const fs::path& p : {i1, e1, i2}) EXPECT_EQ(test::lerArquivo(p / "tmp_retaguarda.db"), modelo) << p;
    EXPECT_EQ(test::lerArquivo(e2 / "tmp_retaguarda.db"), "the ERP's own work file");
    // Company 1's work file is the one in its export folder, not the copy in the import folder.
    EXPECT_EQ(gTmpRetaguarda1, (e1 / "tmp_retaguarda.db").string());
}

TEST_F(FrmConfigTest, ConfirmarWithoutCompany2AndAnEmptyPortLeavesThePortOut) {
    const auto p = pasta("p");
    escreverIni("[DADOS]\nPORT=3307\n[CONFIG]\nusar_2=N\n");
    abrir();
    // One company may use the same folder for import and export; just a folder shared by the two
    // companies is refused.
    digitar("edtPathImport1", p.string());
    digitar("edtPathExport1", p.string());
    edt("edtPorta")->clear();
    clicar("btnConfirmar");
    EXPECT_EQ(mensagens, std::vector<std::string>{"Gravado com sucesso."});
    // An emptied port removes the key, so the old 3307 goes and no blank port is left behind.
    EXPECT_EQ(chave("DADOS", "PORT"), "<none>");
    EXPECT_FALSE(ini().hasSection("DADOS2"));
    EXPECT_EQ(test::lerArquivo(p / "tmp_retaguarda.db"), test::lerArquivo(kModelo));
}

TEST_F(FrmConfigTest, FolderButtonsEmptyAMissingFolderAndTakeTheChosenOne) {
    const auto e1 = pasta("e1"), escolhida = pasta("escolhida");
    escreverIni("[DADOS]\npath_import=" + (dir / "apagada").string() + "\npath_export=" + e1.string() + "\n");
    abrir();
    std::vector<QString> inicios;
    // Holds no value at first, which is how the chooser reports that the user cancelled. The first
    // click therefore shows that a vanished folder is cleared from its field even when no other is
    // chosen.
    std::optional<QString> resposta;
    substituirEscolhaPasta([&](QWidget*, const QString& inicio) {
        inicios.push_back(inicio);
        return resposta;
    });

    clicar("btnPathImport1");  // the folder is gone: emptied, the chooser starts at the program's folder
    EXPECT_EQ(edt("edtPathImport1")->text(), "");
    ASSERT_EQ(inicios.size(), 1u);
    EXPECT_EQ(inicios[0].toStdString(), dir.path().string());

    resposta = QString::fromStdString(escolhida.string());
    clicar("btnPathExport1");  // an existing folder: the chooser starts there
    ASSERT_EQ(inicios.size(), 2u);
    EXPECT_EQ(inicios[1].toStdString(), e1.string());
    EXPECT_EQ(edt("edtPathExport1")->text().toStdString(), escolhida.string());
}

TEST_F(FrmConfigTest, SystemFolderChooserCreatesATypedFolderAfterAsking) {
    const auto base = pasta("base");
    const fs::path nova = base / "nova";
    std::vector<std::string> perguntas;
    // Takes the place of the fixture's observer so that questions are told apart from plain
    // messages. Returning true accepts the creation of the folder.
    MessageBox::observar([&](MessageBox::Tipo tipo, const QString& t) {
        if (tipo == MessageBox::Tipo::Pergunta) perguntas.push_back(t.toStdString());
        return true;
    });
    // Types a new folder's name into the dialog once it is open, then presses its OK.
    QTimer digitador;
    QObject::connect(&digitador, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up yet; the timer then simply tries again 10 ms later.
        if (!dlg) return;
        // Stopped before accepting, since the dialog can run further events and this handler must
        // not enter a second time.
        digitador.stop();
        // The name belongs to Qt's own file dialog, so this works with that dialog and not with
        // the desktop's native one.
        auto* nome = dlg->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_TRUE(nome);
        if (nome) nome->setText("nova");
        // accept is protected in QFileDialog but public in QDialog, hence the cast.
        static_cast<QDialog*>(dlg)->accept();  // the dialog's own OK, as a press would run it
        // If the name was not accepted the dialog is closed here, or the test would wait forever.
        if (dlg->isVisible()) dlg->reject();
    });
    digitador.start(10);
    auto pasta = escolherPastaDoSistema(nullptr, QString::fromStdString(base.string()));
    ASSERT_TRUE(pasta);
    EXPECT_EQ(pasta->toStdString(), nova.string());
    EXPECT_TRUE(fs::is_directory(nova));
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_NE(perguntas[0].find("Deseja criá-la?"), std::string::npos) << perguntas[0];
}

TEST_F(FrmConfigTest, ConfigurarOpensTheWindowModallyAndStartsMonitoringAfterwards) {
    escreverIni("[DADOS]\ncnpj1=11222333\n[CONFIG]\nusar_2=N\n");
    Tfrm_monitor principal(engine);
    // The engine is pointed at a window that lives just in this test, so the pointer is cleared at
    // the end.
    definirVisao(&principal);
    bool visto = false;
    principal.mostrarConfiguracao = [&] {
        // Queued before mostrarModal, which doesn't return until the window closes. The checks
        // therefore run inside the modal loop and pass their result out through visto.
        QTimer::singleShot(0, [&] {
            visto = janela.isVisible() && QApplication::activeModalWidget() == &janela &&
                    edt("edtCnpj1")->text() == "11222333";
            clicar("btnCancelar");
        });
        janela.mostrarModal();
    };
    QTest::mouseClick(principal.findChild<QPushButton*>("btnConfigurar"), Qt::LeftButton);
    EXPECT_TRUE(visto);
    EXPECT_FALSE(janela.isVisible());
    // Monitoring starts once the window closes, even though it was cancelled.
    EXPECT_TRUE(engine.monitorando());
    definirVisao(nullptr);
}

TEST_F(FrmConfigTest, TableButtonsAgainstTheSiteServer) {
    auto& servidor = test::MariaDbServer::compartilhado();
    escreverIni("[CONFIG]\nusar_2=S\n");
    // Must follow escreverIni, which writes the whole file: this adds the server's address and
    // account and has to keep usar_2, without which company 2's buttons stay disabled.
    servidor.escreverIni(dir / "monitor.ini");
    abrir();
    EXPECT_EQ(edt("edtServidor")->text().toStdString(), servidor.host());

    // An empty CNPJ is refused before any table is made, since the CNPJ is the prefix of the table
    // names.
    for (const char* b : {"btnCriarTabelas1", "btnAplicarAtualizacoes1"}) {
        clicar(b);
        EXPECT_EQ(ultima(), "O cnpj da empresa 1 deve ser preenchido.") << b;
    }
    for (const char* b : {"btnCriarTabelas2", "btnAplicarAtualizacoes2"}) {
        clicar(b);
        EXPECT_EQ(ultima(), "O cnpj da empresa 2 deve ser preenchido.") << b;
    }

    // The leading blank must not reach the database: the table looked up below is 7788990pedidos.
    digitar("edtCnpj2", " 7788990");
    // Set to neither company, so that the 2 found afterwards can only come from the button.
    gEmpresaAtual = 0;
    clicar("btnCriarTabelas2");
    EXPECT_EQ(ultima(), "Criado com sucesso.");
    EXPECT_EQ(gEmpresaAtual, 2);
    const auto tabelas = servidor.consultar(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='zarn' AND TABLE_NAME='7788990pedidos'");
    EXPECT_EQ(tabelas.at(0).at(0), std::optional<std::string>("1"));
    clicar("btnAplicarAtualizacoes2");
    EXPECT_EQ(ultima(), "Atualizado com sucesso.");

    // With the server down each button must report its own failure as a message. The server is
    // shared with other tests, so it is started again at the end.
    servidor.stop();
    digitar("edtCnpj1", "11222333");
    clicar("btnCriarTabelas1");
    EXPECT_EQ(ultima(), "Erro ao criar tabelas.");
    clicar("btnAplicarAtualizacoes1");
    EXPECT_EQ(ultima(), "Erro ao atualizar tabelas.");
    servidor.start();
}

TEST_F(FrmConfigTest, TableButtonsUseTheServerTheWindowShowsBeforeItIsSaved) {
    auto& servidor = test::MariaDbServer::compartilhado();
    // Another test stops this shared server, so its running is not taken for granted.
    servidor.start();
    // monitor.ini still names a server where nothing listens; the window is given the right one.
    escreverIni("[CONFIG]\nusar_2=N\n");
    servidor.escreverIni(dir / "monitor.ini");
    {
        IniFile f(dir / "monitor.ini");
        // Spoils just the port and leaves the account right, so the buttons can succeed only with
        // the port typed into the window.
        f.writeString("DADOS", "PORT", "1");
        f.save();
    }
    abrir();
    digitar("edtPorta", std::to_string(servidor.porta()));
    digitar("edtCnpj1", "7788991");
    clicar("btnCriarTabelas1");
    EXPECT_EQ(ultima(), "Criado com sucesso.");
    clicar("btnAplicarAtualizacoes1");
    EXPECT_EQ(ultima(), "Atualizado com sucesso.");
    EXPECT_EQ(chave("DADOS", "PORT"), "1");  // nothing saved by the buttons
}

// Pictures of both tabs for a look at the layout: ZARN_SCREENSHOT_DIR names the folder.
TEST_F(FrmConfigTest, Screenshots) {
    const QByteArray destino = qgetenv("ZARN_SCREENSHOT_DIR");
    // Skipped unless the variable is set, because the pictures are for a person to look at and
    // prove nothing by themselves.
    if (destino.isEmpty()) GTEST_SKIP() << "set ZARN_SCREENSHOT_DIR to save the pictures";
    const auto i1 = pasta("import"), e1 = pasta("export");
    escreverIni("[DADOS]\npath_import=" + i1.string() + "\npath_export=" + e1.string() +
                "\ncnpj1=11222333\nSERVER=db.example\nUSER=site\nSENHA=" + Crypt("C", "s3nha") +
                "\n[CONFIG]\nusar_2=N\nusaFTP=S\npathFTP=ftp.example\nuserFTP=ftpuser\nsenhaFTP=" +
                Crypt("C", "ftp-pass") + "\nexibeMensagem=1\napenasUm=1\n");
    abrir();
    // Lets the event loop finish showing and laying out the window; a picture taken sooner could
    // miss part of it.
    QTest::qWait(50);
    auto* abas = w<QTabWidget>("pgcConfig");
    for (int i = 0; i < abas->count(); ++i) {
        abas->setCurrentIndex(i);
        QTest::qWait(20);
        const QString arquivo = QString("%1/frm_config_aba%2.png").arg(QString::fromLocal8Bit(destino)).arg(i + 1);
        EXPECT_TRUE(janela.grab().save(arquivo)) << arquivo.toStdString();
    }
}

// Unlike the boxes that write at once, these are saved together with the fields. The database
// switches are stored as 1 or 0 and the FTP one as S or N.
TEST_F(FrmConfigTest, SiteDatabaseTlsAndFtpTlsAreShownAndSavedByConfirmar) {
    const auto p = pasta("p");
    escreverIni("[DADOS]\nSSL=1\nSSL_CA=/etc/ca.pem\n[CONFIG]\nusar_2=N\nusaFTP=S\nftpTLS=S\n");
    abrir();
    auto* ssl = janela.findChild<QCheckBox*>("chkSsl");
    auto* verificar = janela.findChild<QCheckBox*>("chkSslVerificar");
    auto* ftpTls = janela.findChild<QCheckBox*>("chkFtpTls");
    // Stops the test if a box is missing, since the pointers are used right after.
    ASSERT_TRUE(ssl && verificar && ftpTls);
    EXPECT_TRUE(ssl->isChecked());
    EXPECT_TRUE(verificar->isChecked());  // SSL_VERIFICAR absent: on
    EXPECT_EQ(edt("edtSslCa")->text(), QString("/etc/ca.pem"));
    EXPECT_TRUE(ftpTls->isChecked());
    EXPECT_TRUE(ftpTls->isEnabled());

    digitar("edtPathImport1", p.string());
    digitar("edtPathExport1", p.string());
    verificar->setChecked(false);
    edt("edtSslCa")->clear();
    ftpTls->setChecked(false);
    clicar("btnConfirmar");
    EXPECT_EQ(mensagens, std::vector<std::string>{"Gravado com sucesso."});
    EXPECT_EQ(chave("DADOS", "SSL"), "1");
    // An emptied certificate path stays in the file as an empty key, whereas an emptied port is
    // removed.
    EXPECT_EQ(chave("DADOS", "SSL_CA"), "");
    EXPECT_EQ(chave("DADOS", "SSL_VERIFICAR"), "0");
    EXPECT_EQ(chave("CONFIG", "ftpTLS"), "N");
    EXPECT_FALSE(gConfig.ftpComTls());
}

}  // namespace
}  // namespace zarn
