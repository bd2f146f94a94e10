/*
 * Checks how the monitor's settings travel between ini text and a TRecConfig. lerConfig fills the
 * record, returns a checking interval in milliseconds and can list the values it had to replace,
 * while gravarConfig writes the record back as ini keys. Loading also sets global work-file paths
 * and connection strings, so the fixture clears these and gives each test its own folder. Some
 * tests load text built in memory and others run a save and a load in turn, which shows both what
 * is written and what a save must leave alone.
 */
#include "base/MonitorConfig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "base/Crypt.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/ParametrosRede.h"

namespace zarn {
namespace {

class MonitorConfigTest : public ::testing::Test {
protected:
    // gConfig and the four strings are globals that outlive a test, so without this reset a value
    // loaded by one test could satisfy or break the next. The exp1 and exp2 folders stand for the
    // two companies' export folders.
    void SetUp() override {
        gConfig = {};
        gTmpRetaguarda1 = gTmpRetaguarda2 = gConnStrExport1 = gConnStrExport2 = "";
        std::filesystem::create_directories(dir / "exp1");
        std::filesystem::create_directories(dir / "exp2");
    }
    IniFile ini(const std::string& text) { return IniFile::fromText(text, dir / "monitor.ini"); }
    test::TempDir dir;
};

TEST_F(MonitorConfigTest, LoadsBothCompaniesAndDerivesValues) {
    // Only exp1 gets the work file, so a single load covers both outcomes: the first global
    // receives the file's path and the second stays empty.
    test::escreverArquivo(dir / "exp1" / "tmp_retaguarda.db", "x");
    std::string e1 = (dir / "exp1").string(), e2 = (dir / "exp2").string();
    // " S " is padded on purpose, since an unquoted value must still count as "S". The FTP
    // password goes in through Crypt and is expected back as plain text.
    auto f = ini("[DADOS]\npath_import=/i1\npath_export=" + e1 +
                 "\ncnpj1=111\ncnpj2=222\n[DADOS2]\npath_import2=/i2\n"
                 "path_export2=" +
                 e2 +
                 "\n[ATUALIZACAO]\nprodutos=01/02/2024 10:00:00\n[ATUALIZACAO2]\nclientes2=c2\n"
                 "[CONFIG]\nusar_2= S \nexibeMensagem=1\nusaFTP=S\nsenhaFTP=" +
                 Crypt("C", "ftp!") + "\n");
    // usaNotaFiscal is absent, so there is no interval to return, yet tempoVerific still receives
    // its default of "60".
    EXPECT_EQ(lerConfig(f, gConfig), 0);
    EXPECT_EQ(gConfig.emp1.cnpj, "111");
    EXPECT_EQ(gConfig.emp1.produtos, "01/02/2024 10:00:00");
    EXPECT_TRUE(gConfig.empresa2EmUso());
    EXPECT_EQ(gConfig.emp2.path_import, "/i2");
    EXPECT_EQ(gConfig.emp2.clientes, "c2");
    EXPECT_EQ(gConfig.senhaFTP, "ftp!");
    EXPECT_TRUE(gConfig.ftpEmUso());
    EXPECT_EQ(gConfig.portaFTP, 21);
    EXPECT_EQ(gConfig.tempoVerific, "60");
    EXPECT_EQ(gTmpRetaguarda1, (dir / "exp1" / "tmp_retaguarda.db").string());
    EXPECT_EQ(gTmpRetaguarda2, "");  // no work file there
    // The strings are compared whole, because the two companies differ in Mode and in the OLE DB
    // SERVICES ending.
    EXPECT_EQ(gConnStrExport1,
              "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
              "Mode=Read;Initial Catalog=" +
                  e1 + "; OLE DB SERVICES = -1");
    EXPECT_EQ(gConnStrExport2,
              "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
              "Mode=ReadWrite;Initial Catalog=" +
                  e2);
    // The folder has to be cut out of Initial Catalog in both shapes: followed by another ";" part
    // in the first string, and running to the end in the second.
    EXPECT_EQ(pastaDaConnStr(gConnStrExport1), e1);
    EXPECT_EQ(pastaDaConnStr(gConnStrExport2), e2);
}

TEST_F(MonitorConfigTest, SwitchesAreComparedAsTheFileHasThem) {
    struct Caso {
        const char* usar2;
        const char* usaFTP;
        bool emp2;
        bool ftp;
    };
    // Only a capital "S" switches anything on. In the second case the padding differs in effect:
    // usar_2 is unquoted and gets trimmed, so company 2 is on, while usaFTP is written in quotes,
    // keeps its leading space and leaves FTP off.
    for (Caso c : {Caso{"S", "S", true, true}, Caso{"  S  ", " S", true, false}, Caso{"s", "s", false, false},
                   Caso{"", "", false, false}}) {
        gConfig = {};
        lerConfig(ini(std::string("[CONFIG]\nusar_2=") + c.usar2 + "\nusaFTP=\"" + c.usaFTP + "\"\n"), gConfig);
        EXPECT_EQ(gConfig.empresa2EmUso(), c.emp2) << c.usar2;
        EXPECT_EQ(gConfig.ftpEmUso(), c.ftp) << "[" << c.usaFTP << "]";
    }
}

TEST_F(MonitorConfigTest, TempoVerificOnlyMattersWithInvoices) {
    // An empty value takes the default of 60, and the result is in milliseconds: 60 * 1000 =
    // 60000.
    EXPECT_EQ(lerConfig(ini("[CONFIG]\nusaNotaFiscal=1\ntempoVerific=\n"), gConfig), 60000);
    EXPECT_EQ(gConfig.tempoVerific, "60");
    EXPECT_EQ(lerConfig(ini("[CONFIG]\nusaNotaFiscal=1\ntempoVerific=15\n"), gConfig), 15000);
    // With invoices off the text is not converted, so "abc" passes and the interval is 0. With
    // invoices on, the same text throws ErroConversao instead of being replaced by a default.
    EXPECT_EQ(lerConfig(ini("[CONFIG]\nusaNotaFiscal=0\ntempoVerific=abc\n"), gConfig), 0);
    EXPECT_THROW(lerConfig(ini("[CONFIG]\nusaNotaFiscal=1\ntempoVerific=abc\n"), gConfig), ErroConversao);
}

// A value written wrongly is replaced and told once, with the key, the value read and the value used.
TEST_F(MonitorConfigTest, WrongValuesAreReplacedAndTold) {
    struct Caso {
        const char* linhas;
        // What lerConfig must return, in milliseconds.
        int intervalo;
        const char* aviso;  // "" when the load tells nothing
    };
    // A number outside its range goes to the nearest limit, and text that is no number goes to the
    // default: tamanhoMaxLog=0 gives 1, but "dez" gives 10. The interval runs from 1 to 86400
    // seconds. 4294967 is there because 4294967 * 1000 no longer fits a signed 32-bit integer, so
    // the limit must apply before the multiplication can matter. A code page not accepted becomes
    // 1252, and a flag not understood becomes 0.
    const Caso casos[] = {
        {"usaNotaFiscal=1\ntempoVerific=0\n", 1000, "CONFIG/tempoVerific: lido \"0\", usado \"1\""},
        {"usaNotaFiscal=1\ntempoVerific=-5\n", 1000, "CONFIG/tempoVerific: lido \"-5\", usado \"1\""},
        {"usaNotaFiscal=1\ntempoVerific=99999999999999999999999\n", 86400000,
         "CONFIG/tempoVerific: lido \"99999999999999999999999\", usado \"86400\""},
        {"usaNotaFiscal=1\ntempoVerific=4294967\n", 86400000, "usado \"86400\""},
        {"usaNotaFiscal=1\ntempoVerific= 86400 \n", 86400000, ""},
        {"usaNotaFiscal=0\ntempoVerific=0\n", 0, ""},  // not used without invoices
        {"exibeMensagem=S\n", 0, "CONFIG/exibeMensagem: lido \"S\", usado \"0\""},
        {"apenasUm=yes\n", 0, "CONFIG/apenasUm: lido \"yes\", usado \"0\""},
        {"usaNotaFiscal=sim\n", 0, "CONFIG/usaNotaFiscal: lido \"sim\", usado \"0\""},
        {"sistemaSiteZarn=2\n", 0, "CONFIG/sistemaSiteZarn: lido \"2\", usado \"0\""},
        {"exibeMensagem=1\napenasUm=0\nsistemaSiteZarn=true\nusaNotaFiscal=\n", 0, ""},
        {"codepageDbf=65001\n", 0, "CONFIG/codepageDbf: lido \"65001\", usado \"1252\""},
        {"codepageDbf=cp850\n", 0, "CONFIG/codepageDbf: lido \"cp850\", usado \"1252\""},
        {"codepageDbf=850\ntamanhoMaxLog=1\narquivosLog=0\n", 0, ""},
        {"tamanhoMaxLog=0\n", 0, "CONFIG/tamanhoMaxLog: lido \"0\", usado \"1\""},
        {"tamanhoMaxLog=dez\n", 0, "CONFIG/tamanhoMaxLog: lido \"dez\", usado \"10\""},
        {"arquivosLog=-1\n", 0, "CONFIG/arquivosLog: lido \"-1\", usado \"0\""},
        {"arquivosLog=1000\n", 0, "CONFIG/arquivosLog: lido \"1000\", usado \"99\""},
        {"tamanhoMaxListaImg=1\n", 0, ""},
        {"tamanhoMaxListaImg=0\n", 0, "CONFIG/tamanhoMaxListaImg: lido \"0\", usado \"1\""},
        {"tamanhoMaxListaImg=muito\n", 0, "CONFIG/tamanhoMaxListaImg: lido \"muito\", usado \"128\""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linhas);
        // A fresh record for each case, so that no setting is carried over from the one before.
        gConfig = {};
        std::vector<std::string> avisos;
        EXPECT_EQ(lerConfig(ini(std::string("[CONFIG]\n") + c.linhas), gConfig, &avisos), c.intervalo);
        if (*c.aviso == '\0') {
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(avisos.empty()) << avisos.front();
            continue;
        }
        // Stops the test here if the count is wrong, since the next lines index avisos[0].
        ASSERT_EQ(avisos.size(), 1u);
        // rfind with position 0 can match only at the start, which makes this a prefix check.
        EXPECT_EQ(avisos[0].rfind(" Erro: valor inválido em monitor.ini, ", 0), 0u) << avisos[0];
        EXPECT_NE(avisos[0].find(c.aviso), std::string::npos) << avisos[0];
    }
}

TEST_F(MonitorConfigTest, CodePageAndLogSizeKeys) {
    lerConfig(ini("[CONFIG]\n"), gConfig);
    EXPECT_EQ(gConfig.codepageDbf, CodePage::Cp1252);
    EXPECT_EQ(gConfig.tamanhoMaxLog, 10);
    EXPECT_EQ(gConfig.arquivosLog, 5);
    // The enum's values are the code page numbers themselves, so the cast can be compared with n.
    for (int n : {437, 850, 852, 1250, 1251, 1252}) {
        lerConfig(ini("[CONFIG]\ncodepageDbf=" + std::to_string(n) + "\ntamanhoMaxLog=3\narquivosLog=2\n"), gConfig);
        EXPECT_EQ(static_cast<int>(gConfig.codepageDbf), n);
        EXPECT_EQ(gConfig.tamanhoMaxLog, 3);
        EXPECT_EQ(gConfig.arquivosLog, 2);
    }
    // The keys are the installation's: a save leaves them as they are in the file.
    IniFile f = ini("[CONFIG]\ncodepageDbf=850\ntamanhoMaxLog=3\n");
    // gConfig still holds the loop's last load, 1252, 3 and 2, while the file says 850 and has no
    // arquivosLog. A save that wrote these keys would therefore change the first and add the
    // other.
    gravarConfig(gConfig, f);
    EXPECT_EQ(f.readString("CONFIG", "codepageDbf"), "850");
    EXPECT_EQ(f.readString("CONFIG", "tamanhoMaxLog"), "3");
    EXPECT_FALSE(f.value("CONFIG", "arquivosLog"));
}

TEST_F(MonitorConfigTest, CompanyTwoOffKeepsItsKeysAndShowsNothing) {
    auto f =
        ini("[DADOS]\ncnpj2=222\n[DADOS2]\npath_import2=/i2\npath_export2=/e2\n[ATUALIZACAO2]\nprodutos2=p\n"
            "[CONFIG]\nusar_2=N\n");
    limparPastas(gConfig);
    // With usar_2=N company 2's folders load as empty although the file names them.
    lerConfig(f, gConfig);
    EXPECT_EQ(gConfig.emp2.path_import, "");
    EXPECT_EQ(gConfig.emp2.path_export, "");
    // The save must ignore this change. cnpj2 is the delicate key, as it sits in DADOS beside
    // company 1's keys, which a save does write.
    gConfig.emp2.cnpj = "changed";
    gravarConfig(gConfig, f);
    EXPECT_EQ(f.readString("DADOS2", "path_import2"), "/i2");
    EXPECT_EQ(f.readString("DADOS", "cnpj2"), "222");
    EXPECT_EQ(f.readString("ATUALIZACAO2", "produtos2"), "p");
}

// Each company's block, key by key: company 1's keys without a number, company 2's ending in "2", both
// CNPJs in DADOS. Read into the company's fields, and written back as the same text.
TEST_F(MonitorConfigTest, EachCompanysBlockHasItsOwnKeys) {
    // Each row pairs a key with two member pointers, one choosing the company and the other its
    // field, so a single expression, lido.*empresa.*campo, reaches them all.
    const struct {
        const char* secao;
        const char* chave;
        TRecEmp TRecConfig::*empresa;
        std::string TRecEmp::*campo;
    } chaves[] = {
        {"DADOS", "path_import", &TRecConfig::emp1, &TRecEmp::path_import},
        {"DADOS", "path_export", &TRecConfig::emp1, &TRecEmp::path_export},
        {"DADOS", "cnpj1", &TRecConfig::emp1, &TRecEmp::cnpj},
        {"ATUALIZACAO", "produtos", &TRecConfig::emp1, &TRecEmp::produtos},
        {"ATUALIZACAO", "clientes", &TRecConfig::emp1, &TRecEmp::clientes},
        {"ATUALIZACAO", "usuarios", &TRecConfig::emp1, &TRecEmp::usuarios},
        {"ATUALIZACAO", "importacao", &TRecConfig::emp1, &TRecEmp::importacao},
        {"DADOS2", "path_import2", &TRecConfig::emp2, &TRecEmp::path_import},
        {"DADOS2", "path_export2", &TRecConfig::emp2, &TRecEmp::path_export},
        {"DADOS", "cnpj2", &TRecConfig::emp2, &TRecEmp::cnpj},
        {"ATUALIZACAO2", "produtos2", &TRecConfig::emp2, &TRecEmp::produtos},
        {"ATUALIZACAO2", "clientes2", &TRecConfig::emp2, &TRecEmp::clientes},
        {"ATUALIZACAO2", "usuarios2", &TRecConfig::emp2, &TRecEmp::usuarios},
        {"ATUALIZACAO2", "importacao2", &TRecConfig::emp2, &TRecEmp::importacao},
    };
    // Company 2 must be on, or its folders would load empty.
    IniFile f = ini("[CONFIG]\nusar_2=S\n");
    // Each value is its own section and key, so a value read into the wrong field shows where it
    // came from.
    for (const auto& c : chaves) f.writeString(c.secao, c.chave, std::string(c.secao) + "/" + c.chave);
    TRecConfig lido;
    lerConfig(f, lido);
    for (const auto& c : chaves)
        EXPECT_EQ(lido.*c.empresa.*c.campo, std::string(c.secao) + "/" + c.chave) << c.secao << "/" << c.chave;

    // Starting from an empty ini, the text shows exactly what a save writes and in what order.
    // usar_2 is not among the keys, although the record was loaded with it on.
    IniFile escrito = ini("");
    gravarConfig(lido, escrito);
    // The companies' keys as the file has always had them, then CONFIG.
    EXPECT_EQ(escrito.text(),
              "[DADOS]\r\npath_import=DADOS/path_import\r\npath_export=DADOS/path_export\r\ncnpj1=DADOS/cnpj1\r\n"
              "cnpj2=DADOS/cnpj2\r\n\r\n"
              "[ATUALIZACAO]\r\nprodutos=ATUALIZACAO/produtos\r\nclientes=ATUALIZACAO/clientes\r\n"
              "usuarios=ATUALIZACAO/usuarios\r\nimportacao=ATUALIZACAO/importacao\r\n\r\n"
              "[DADOS2]\r\npath_import2=DADOS2/path_import2\r\npath_export2=DADOS2/path_export2\r\n\r\n"
              "[ATUALIZACAO2]\r\nprodutos2=ATUALIZACAO2/produtos2\r\nclientes2=ATUALIZACAO2/clientes2\r\n"
              "usuarios2=ATUALIZACAO2/usuarios2\r\nimportacao2=ATUALIZACAO2/importacao2\r\n\r\n"
              "[CONFIG]\r\nexibeMensagem=0\r\napenasUm=0\r\nusaNotaFiscal=0\r\ntempoVerific=60\r\nusaFTP=\r\n"
              "pathFTP=\r\nuserFTP=\r\nsenhaFTP=\r\nftpTLS=N\r\nftpCA=\r\n");
}

TEST_F(MonitorConfigTest, SaveThenLoadGivesTheSameValues) {
    TRecConfig c;
    c.emp1 = {"/i1", "/e1", "111", "p1", "c1", "u1", "m1"};
    c.emp2 = {"/i2", "/e2", "222", "p2", "c2", "u2", "m2"};
    c.usarEmp2 = "S";
    c.exibeMensagem = true;
    c.apenasUm = true;
    c.usaNotaFiscal = true;
    c.tempoVerific = "30";
    c.usaFTP = "S";
    c.pathFTP = "ftp.local";
    c.userFTP = "user";
    c.senhaFTP = "s3nh@";
    c.ftpTLS = "S";
    c.ftpCA = "/etc/ftp-ca.pem";
    IniFile f(dir / "monitor.ini");
    // Without it the load below would find company 2 off.
    f.writeString("CONFIG", "usar_2", "S");  // the configuration window owns this key
    gravarConfig(c, f);
    f.save();
    // Read through a new IniFile, so this is the password as stored on disk, which must not be the
    // plain text.
    std::string primeiro = IniFile(dir / "monitor.ini").readString("CONFIG", "senhaFTP");
    EXPECT_NE(primeiro, "s3nh@");
    // Saving again over a password already stored must not blank it.
    gravarConfig(c, f);
    EXPECT_NE(f.readString("CONFIG", "senhaFTP"), "");

    TRecConfig lido;
    lerConfig(IniFile(dir / "monitor.ini"), lido);
    EXPECT_EQ(lido.emp1.path_import, c.emp1.path_import);
    EXPECT_EQ(lido.emp1.importacao, "m1");
    EXPECT_EQ(lido.emp2.cnpj, "222");
    EXPECT_EQ(lido.emp2.usuarios, "u2");
    EXPECT_EQ(lido.tempoVerific, "30");
    EXPECT_TRUE(lido.exibeMensagem && lido.apenasUm && lido.usaNotaFiscal);
    EXPECT_EQ(lido.senhaFTP, "s3nh@");
    EXPECT_EQ(lido.userFTP, "user");
    EXPECT_TRUE(lido.ftpComTls());
    EXPECT_EQ(lido.ftpCA, "/etc/ftp-ca.pem");
}

TEST_F(MonitorConfigTest, TimeLimitsAndTlsKeysHaveDefaultsAndBadValuesAreReplaced) {
    TRecConfig c;
    lerConfig(ini("[CONFIG]\n"), c);
    EXPECT_EQ(c.limites.conexao, 15);
    EXPECT_EQ(c.limites.ocioso, 60);
    EXPECT_EQ(c.limites.banco, 120);
    EXPECT_EQ(c.limites.total, 3600);
    // maior() is the largest of the connection, idle and database limits: 120 here, although total
    // is 3600.
    EXPECT_EQ(c.limites.maior(), 120);
    EXPECT_EQ(c.tamanhoMaxListaImg, 128);
    EXPECT_FALSE(c.ftpComTls());
    // With no keys given, TLS to the database is off, but verification is already on for when it
    // is enabled.
    EXPECT_EQ(lerTlsBanco(ini("[DADOS]\n")).verificar, true);
    EXPECT_EQ(lerTlsBanco(ini("[DADOS]\n")).ativo, false);

    // Loads into the same record, so each key must replace the default checked above. The padded "
    // 30 " and " S" are trimmed.
    lerConfig(ini("[CONFIG]\ntempoConexao=5\ntempoOcioso= 30 \ntempoBanco=600\ntempoTotal=7200\n"
                  "tamanhoMaxListaImg=16\nftpTLS= S\nsiteCA=/ca.pem\n"),
              c);
    EXPECT_EQ(c.limites.total, 7200);
    EXPECT_EQ(c.tamanhoMaxListaImg, 16);
    EXPECT_EQ(c.limites.conexao, 5);
    EXPECT_EQ(c.limites.ocioso, 30);
    EXPECT_EQ(c.limites.banco, 600);
    EXPECT_TRUE(c.ftpComTls());
    EXPECT_EQ(c.siteCA, "/ca.pem");

    // Values that cannot be used as written are replaced and told, as the other CONFIG numbers are.
    struct Caso {
        const char* linha;
        int LimitesRede::*campo;
        // The nearest limit for a number out of range, so 3601 gives 3600 for tempoBanco, and the
        // default for text, so "abc" gives 60 for tempoOcioso. tempoTotal has a higher ceiling,
        // 86400.
        int usado;
    } casos[] = {{"tempoConexao=0", &LimitesRede::conexao, 1},      {"tempoOcioso=abc", &LimitesRede::ocioso, 60},
                 {"tempoBanco=3601", &LimitesRede::banco, 3600},    {"tempoBanco=-1", &LimitesRede::banco, 1},
                 {"tempoTotal=0", &LimitesRede::total, 1},          {"tempoTotal=86401", &LimitesRede::total, 86400},
                 {"tempoTotal=uma hora", &LimitesRede::total, 3600}};
    for (const auto& caso : casos) {
        std::vector<std::string> avisos;
        TRecConfig r;
        lerConfig(ini(std::string("[CONFIG]\n") + caso.linha + "\n"), r, &avisos);
        EXPECT_EQ(r.limites.*caso.campo, caso.usado) << caso.linha;
        // The key is the part before "=": "tempoBanco=3601" gives "tempoBanco", and the warning
        // must name "CONFIG/tempoBanco".
        const std::string chave = std::string(caso.linha).substr(0, std::string(caso.linha).find('='));
        ASSERT_EQ(avisos.size(), 1u) << caso.linha;
        EXPECT_NE(avisos[0].find("CONFIG/" + chave), std::string::npos) << avisos[0];
        // The connection reads the same file the same way.
        EXPECT_EQ(lerLimitesRede(ini(std::string("[CONFIG]\n") + caso.linha + "\n"), "CONFIG").*caso.campo, caso.usado);
    }
}

}  // namespace
}  // namespace zarn
