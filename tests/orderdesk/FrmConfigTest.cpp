/*
 * Drives the configuration window through its widgets, found by object name, and checks what
 * reaches the [DADOS] section of config.ini. A test starts with no file or writes one, lets
 * TfrmConfig or TfrmMain read it, edits fields, calls confirmar() and reads the result back key by
 * key or through lerConfigBalcao. Messages collect in mensagens, so it is cleared before a step
 * whose message is compared exactly. Tests that open the window through TfrmMain set up an
 * AoAbrirModal first, because the opening call returns only after the modal window has closed.
 */
#include "FrmConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ConfigBalcao.h"
#include "FrmMain.h"
#include "OrderDeskFixture.h"
#include "base/Crypt.h"

namespace zarn {
namespace {

using test::AoAbrirModal;

class FrmConfigTest : public test::OrderDeskTest {
protected:
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void. A wrong name is printed here before the caller uses the pointer.
    QLineEdit* edt(QWidget& w, const char* nome) {
        auto* e = w.findChild<QLineEdit*>(nome);
        EXPECT_TRUE(e) << nome;
        return e;
    }
    // Opens the file anew on each call, so it sees what was last written to disk. To tell an
    // absent key from an empty one, ask IniFile::value() instead.
    std::string chave(const char* k) { return IniFile(ini()).readString("DADOS", k); }
};

TEST_F(FrmConfigTest, ConfirmWritesTheKeysAndThePasswordSurvivesScrambled) {
    TfrmConfig w;
    w.show();  // no config.ini yet: reported, empty fields
    EXPECT_EQ(mensagens, QStringList{QString::fromUtf8("Arquivo de configuração nao encontrado")});
    EXPECT_EQ(w.size(), QSize(350, 442));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.findChild<QPushButton*>("btnCriarTabelas")->isEnabled());
    EXPECT_EQ(edt(w, "edtSenha")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edt(w, "edtPath")->placeholderText(), QString("Ex: h:\\trivo\\dados\\mobile"));

    edt(w, "edtNomeEmp1")->setText("Loja A");
    // Typed key by key because a validator filters typing but not setText(): of "12ab345" only
    // 12345 stays.
    QTest::keyClicks(edt(w, "edtCnpj1"), "12ab345");  // digits only
    EXPECT_EQ(edt(w, "edtCnpj1")->text(), QString("12345"));
    edt(w, "edtNomeEmp2")->setText("Loja B");
    edt(w, "edtCnpj2")->setText("999");
    edt(w, "edtUsuario")->setText("vendas");
    edt(w, "edtSenha")->setText(QString::fromUtf8("s3nh@ Ç"));
    edt(w, "edtServidor")->setText("db.example");
    edt(w, "edtPath")->setText("/erp/dados");
    QTest::keyClicks(edt(w, "edtPorta"), "33a07");  // digits only
    // The blanks at both ends must be gone when URL_SITE is read back below.
    edt(w, "edtUrlSite")->setText(" http://www.loja.com.br ");
    w.findChild<QCheckBox*>("chkNFant")->setChecked(true);
    // Seven characters but eight bytes in UTF-8: the mask shows one sign per character.
    EXPECT_EQ(edt(w, "edtSenha")->displayText(), QString(7, u'*'));  // what the field paints
    // Drops the missing-file message that show() left, so the next comparison sees the save's
    // message alone.
    mensagens.clear();
    QTest::mouseClick(w.findChild<QPushButton*>("btnConfirmar"), Qt::LeftButton);
    EXPECT_EQ(mensagens, QStringList{"Gravado com sucesso."});
    EXPECT_FALSE(w.isVisible());

    EXPECT_EQ(chave("NOME_EMP"), "Loja A");
    EXPECT_EQ(chave("CNPJ"), "12345");
    EXPECT_EQ(chave("NOME_EMP2"), "Loja B");
    EXPECT_EQ(chave("CNPJ2"), "999");
    EXPECT_EQ(chave("SERVER"), "db.example");
    EXPECT_EQ(chave("USER"), "vendas");
    EXPECT_EQ(chave("PATH"), "/erp/dados");
    EXPECT_EQ(chave("NFANT"), "1");
    EXPECT_EQ(chave("PORT"), "3307");
    EXPECT_EQ(chave("URL_SITE"), "http://www.loja.com.br");
    // Kept to compare with later writings of the same password.
    const std::string guardada = chave("SENHA");
    EXPECT_NE(guardada, "s3nh@ Ç");
    EXPECT_EQ(Crypt("D", guardada), "s3nh@ Ç");

    // Shown again: the fields come from the file; written again, the stored text changes, the password not.
    w.show();
    EXPECT_EQ(edt(w, "edtSenha")->text(), QString::fromUtf8("s3nh@ Ç"));
    EXPECT_TRUE(w.findChild<QCheckBox*>("chkNFant")->isChecked());
    EXPECT_EQ(edt(w, "edtPorta")->text(), QString("3307"));
    EXPECT_EQ(edt(w, "edtUrlSite")->text(), QString("http://www.loja.com.br"));
    edt(w, "edtPorta")->clear();  // no port: the key goes, the connection's own default applies
    w.confirmar();
    // Each writing takes a random start byte, which repeats the last one once in 256 writings.
    for (int vez = 0; vez < 4 && chave("SENHA") == guardada; ++vez) {
        // confirmar() hides the window, so it is shown again to reload the fields before the next
        // writing. With the writing before the loop there are up to five; all would have to draw
        // the first one's start byte, 1 in 256 to the fifth power, for the check below to fail by
        // chance.
        w.show();
        w.confirmar();
    }
    EXPECT_NE(chave("SENHA"), guardada);
    EXPECT_EQ(lerConfigBalcao(ini()).SENHA, "s3nh@ Ç");
    // value() is false only if the key is absent, which an empty string from readString() would
    // not prove.
    EXPECT_FALSE(IniFile(ini()).value("DADOS", "PORT"));
}

TEST_F(FrmConfigTest, BlankServerOrCnpjIsRefusedAndNothingIsWritten) {
    test::escreverArquivo(ini(), "[DADOS]\r\nSERVER=antigo\r\nCNPJ=111\r\n");
    // Compared as whole file text, so even a rewrite that kept the same values but changed the
    // layout would be noticed.
    const std::string antes = test::lerArquivo(ini());
    struct Caso {
        const char* servidor;
        const char* cnpj;
    };
    // A blank server, a blank CNPJ, then both. Three spaces count as blank. Each case gets a new
    // window, whose fields are overwritten after show() has loaded the file.
    for (Caso c : {Caso{"   ", "123"}, Caso{"db", ""}, Caso{"", ""}}) {
        TfrmConfig w;
        w.show();
        edt(w, "edtServidor")->setText(c.servidor);
        edt(w, "edtCnpj1")->setText(c.cnpj);
        mensagens.clear();
        w.confirmar();
        EXPECT_EQ(mensagens, QStringList{"O caminho do servidor e o cnpj devem ser preenchidos."}) << c.servidor;
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(test::lerArquivo(ini()), antes);
    }
}

TEST_F(FrmConfigTest, ClearingCompany2CnpjKeepsCompany2) {
    test::escreverArquivo(ini(), "[DADOS]\r\nNOME_EMP=Um\r\nCNPJ=111\r\nNOME_EMP2=Dois\r\nCNPJ2=222\r\nSERVER=db\r\n");
    TfrmMain main;
    ASSERT_TRUE(main.iniciar());
    auto* empresas = main.findChild<QComboBox*>("cbxEmpresa");
    EXPECT_EQ(empresas->count(), 2);

    // The configuration icon twice; the second time company 2's CNPJ is cleared.
    for (int vez = 0; vez < 2; ++vez) {
        // The callback works on the open window from inside abrirConfiguracao(). The first pass
        // confirms unchanged values, so the company list is refilled twice and a list that was not
        // emptied first would show more than two entries.
        AoAbrirModal modal([&](QWidget* m) {
            if (vez == 1) {
                m->findChild<QLineEdit*>("edtCnpj2")->clear();
                m->findChild<QLineEdit*>("edtNomeEmp2")->setText("Outro nome");
            }
            static_cast<TfrmConfig*>(m)->confirmar();
        });
        main.abrirConfiguracao();
        EXPECT_TRUE(modal.visto());
    }
    // With CNPJ2 blank neither key of company 2 is rewritten: "Outro nome" is dropped along with
    // the cleared number.
    EXPECT_EQ(chave("NOME_EMP2"), "Dois");
    EXPECT_EQ(chave("CNPJ2"), "222");
    // ASSERT, because itemText(1) below needs a second entry.
    ASSERT_EQ(empresas->count(), 2);  // not duplicated
    EXPECT_EQ(empresas->itemText(0), QString("Um"));
    EXPECT_EQ(empresas->itemText(1), QString("Dois"));
}

TEST_F(FrmConfigTest, CompanyListAndFooterFollowTheFile) {
    test::escreverArquivo(ini(), "[DADOS]\r\nNOME_EMP=Um\r\nCNPJ=111\r\nNOME_EMP2=   \r\nSERVER=db.local\r\n");
    TfrmMain main;
    ASSERT_TRUE(main.iniciar());
    auto* empresas = main.findChild<QComboBox*>("cbxEmpresa");
    EXPECT_EQ(empresas->count(), 1);  // a blank NOME_EMP2: no company 2
    EXPECT_EQ(empresas->currentIndex(), 0);
    EXPECT_EQ(main.findChild<QLabel*>("lblEmpresa")->text(), QString("Um"));
    EXPECT_EQ(main.findChild<QLabel*>("lblServidor")->text(), QString("db.local"));
}

TEST_F(FrmConfigTest, WithoutConfigIniTheProgramEnds) {
    AoAbrirModal modal(nullptr);  // the first-start configuration window, closed without writing
    TfrmMain main;
    EXPECT_FALSE(main.iniciar());
    EXPECT_TRUE(modal.visto());
    // Checks only that the message came, not how many times the missing file was reported.
    EXPECT_TRUE(mensagens.contains(QString::fromUtf8("Arquivo de configuração nao encontrado")));
}

TEST_F(FrmConfigTest, FirstStartConfirmedGoesOn) {
    // Fills just the name and the two required fields, server and CNPJ, which is enough for
    // confirmar() to accept.
    AoAbrirModal modal([](QWidget* m) {
        m->findChild<QLineEdit*>("edtNomeEmp1")->setText("Nova");
        m->findChild<QLineEdit*>("edtServidor")->setText("srv");
        m->findChild<QLineEdit*>("edtCnpj1")->setText("42");
        static_cast<TfrmConfig*>(m)->confirmar();
    });
    TfrmMain main;
    EXPECT_TRUE(main.iniciar());
    // Shows that iniciar() read the file again after the window wrote it, instead of going on with
    // the empty settings it started from.
    EXPECT_EQ(main.config().CNPJ, "42");
    EXPECT_EQ(main.findChild<QComboBox*>("cbxEmpresa")->itemText(0), QString("Nova"));
}

TEST_F(FrmConfigTest, TheSiteDatabaseTlsFieldsAreReadAndWritten) {
    TfrmConfig w;
    w.show();
    mensagens.clear();
    edt(w, "edtCnpj1")->setText("12345");
    edt(w, "edtServidor")->setText("db.example");
    EXPECT_FALSE(w.findChild<QCheckBox*>("chkSsl")->isChecked());
    EXPECT_TRUE(w.findChild<QCheckBox*>("chkSslVerificar")->isChecked());  // verification is the default
    w.findChild<QCheckBox*>("chkSsl")->setChecked(true);
    edt(w, "edtSslCa")->setText(" /etc/zarn/ca.pem ");
    w.confirmar();
    EXPECT_EQ(chave("SSL"), "1");
    EXPECT_EQ(chave("SSL_CA"), "/etc/zarn/ca.pem");
    EXPECT_EQ(chave("SSL_VERIFICAR"), "1");
    const TRecConfigBalcao c = lerConfigBalcao(ini());
    EXPECT_TRUE(c.SSL);
    EXPECT_EQ(c.SSL_CA, "/etc/zarn/ca.pem");

    w.show();
    EXPECT_TRUE(w.findChild<QCheckBox*>("chkSsl")->isChecked());
    EXPECT_EQ(edt(w, "edtSslCa")->text(), QString("/etc/zarn/ca.pem"));
    w.findChild<QCheckBox*>("chkSslVerificar")->setChecked(false);
    w.confirmar();
    // Switching it off must store "0", not remove the key: without a key the box comes up checked,
    // as seen above.
    EXPECT_EQ(chave("SSL_VERIFICAR"), "0");
}

// The download's limits are installation keys: read with their defaults and ranges, kept by a save.
TEST_F(FrmConfigTest, TheDownloadLimitsAreReadWithTheirDefaultsAndKeptBySaving) {
    // File texts, then the numbers read from them. Empty or non-numeric text gives the defaults
    // 1024 and 3600; "0" is raised to 1; "99999" is cut to 16384 and "999999" to 86400.
    struct Caso {
        const char* tamanho;
        const char* total;
        int tamanhoLido;
        int totalLido;
    } casos[] = {
        {"", "", 1024, 3600},
        {"64", "120", 64, 120},
        {"0", "0", 1, 1},
        {"muito", "x", 1024, 3600},
        {"99999", "999999", 16384, 86400},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tamanho) + " " + c.total);
        test::escreverArquivo(ini(), std::string("[DADOS]\r\nSERVER=db\r\nCNPJ=1\r\ntamanhoMaxBase=") + c.tamanho +
                                         "\r\ntempoTotal=" + c.total + "\r\n");
        TRecConfigBalcao lido = lerConfigBalcao(ini());
        EXPECT_EQ(lido.tamanhoMaxBase, c.tamanhoLido);
        EXPECT_EQ(lido.limites.total, c.totalLido);
        // The save must keep the text from the file, not the number in use: "99999" is read as
        // 16384 and still stands as "99999" afterwards.
        gravarConfigBalcao(ini(), lido);
        EXPECT_EQ(chave("tamanhoMaxBase"), c.tamanho);
        EXPECT_EQ(chave("tempoTotal"), c.total);
    }
}

}  // namespace
}  // namespace zarn
