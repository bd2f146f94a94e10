// TLS to the site database: a private mariadbd that serves TLS with a CA of the test's own and refuses
// clear text (require_secure_transport=ON). Every kind of site connection honours DADOS SSL, SSL_CA and
// SSL_VERIFICAR: the data access layer of both programs, the sync connection, sartel --criar-tabelas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "MariaDbServer.h"
#include "TempDir.h"
#include "base/CodePage.h"
#include "base/FormaPrograma.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "sync/ConexaoSync.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using test::MariaDbServer;

const std::string kSartel = std::string(ZARN_BIN_DIR) + "/sartel";

class SiteTls : public ::testing::Test {
protected:
    static MariaDbServer& srv() {
        static std::unique_ptr<MariaDbServer> s = [] {
            auto m = std::make_unique<MariaDbServer>();
            m->ativarTls(true);
            m->start();
            return m;
        }();
        return *s;
    }
    static const fs::path& outraCa() {
        static test::TempDir pasta;
        static const fs::path ca = test::gerarOutraCa(pasta.path());
        return ca;
    }

    void SetUp() override {
        fs::create_directories(home());
        fs::create_directories(desk());
        gPastaPrograma = home();
        definirPastaLog(home());
        definirPastaOrderDesk(desk());
        static int n = 0;
        cnpj_ = "T" + std::to_string(::getpid() % 100000) + "x" + std::to_string(++n);
        for (const fs::path& f : {home() / "monitor.ini", desk() / "config.ini"}) {
            srv().escreverIni(f);
            IniFile ini(f);
            ini.writeString("DADOS", "cnpj1", cnpj_);
            ini.writeString("DADOS", "CNPJ", cnpj_);
            ini.save();
        }
        tls(true, srv().tls()->ca.string());
    }

    // DADOS SSL, SSL_CA and SSL_VERIFICAR of both programs' files.
    void tls(bool ligado, const std::string& ca, bool verificar = true) {
        for (const fs::path& f : {home() / "monitor.ini", desk() / "config.ini"}) {
            IniFile ini(f);
            ini.writeBool("DADOS", "SSL", ligado);
            ini.writeString("DADOS", "SSL_CA", ca);
            ini.writeBool("DADOS", "SSL_VERIFICAR", verificar);
            ini.save();
        }
    }

    static std::string versaoTls(TConexao& c) {
        DataSet ds;
        EXPECT_TRUE(c.ExeSQLProvider("show status like 'Ssl_version'", ds));
        return ds.quantidade() == 1 ? ds.texto(1) : std::string("<no row>");
    }

    int criarTabelas() {
        const std::string cmd = "TMPDIR='" + tmp_.path().string() + "' '" + kSartel + "' --criar-tabelas 1 --home '" +
                                home().string() + "' >'" + (tmp_ / "out.txt").string() + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    bool tabelasCriadas() { return !srv().consultar("show tables from zarn like '" + cnpj_ + "pedidos'").empty(); }

    fs::path home() const { return tmp_ / "home"; }
    fs::path desk() const { return tmp_ / "desk"; }
    std::string log() const {
        std::error_code ec;
        return fs::exists(home() / "log.txt", ec) ? test::lerArquivo(home() / "log.txt") : std::string();
    }

    test::TempDir tmp_;
    std::string cnpj_;
};

TEST_F(SiteTls, EveryKindOfSiteConnectionTravelsEncrypted) {
    TConexao monitor(FormaConexao::Monitor);
    ASSERT_TRUE(monitor.Conectar());
    EXPECT_TRUE(startsWith(versaoTls(monitor), "TLSv1")) << versaoTls(monitor);

    TConexao balcao(FormaConexao::OrderDesk);
    ASSERT_TRUE(balcao.Conectar()) << balcao.Msg();
    EXPECT_TRUE(startsWith(versaoTls(balcao), "TLSv1"));

    ConexaoSync sync;
    auto r = sync.consultar("show status like 'Ssl_version'");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(startsWith(r[0][1].value_or(""), "TLSv1"));

    EXPECT_EQ(criarTabelas(), 0) << test::lerArquivo(tmp_ / "out.txt") << log();
    EXPECT_TRUE(tabelasCriadas());
}

TEST_F(SiteTls, ACertificateFromAnotherCaIsRefusedWithAClearLogLine) {
    tls(true, outraCa().string());
    EXPECT_EQ(criarTabelas(), 1);
    EXPECT_FALSE(tabelasCriadas());
    const std::string l = log();
    EXPECT_TRUE(contains(l, "TLS/SSL error")) << l;
    EXPECT_TRUE(contains(
        l, "(servidor 127.0.0.1:" + std::to_string(srv().porta()) + ", TLS ligado (CA " + outraCa().string() + ")"))
        << l;

    TConexao balcao(FormaConexao::OrderDesk);
    EXPECT_FALSE(balcao.Conectar());
    EXPECT_FALSE(balcao.conectado());

    // With verification switched off the same CA connects (still encrypted): the switch is honoured.
    tls(true, outraCa().string(), false);
    TConexao sem(FormaConexao::Monitor);
    ASSERT_TRUE(sem.Conectar());
    EXPECT_TRUE(startsWith(versaoTls(sem), "TLSv1"));
}

// Clear text refused by the server reads as what it is, with the setting that fixes it, not as a wrong
// password: in the log, on the console, in an import's sai.txt and in the order desk's message.
TEST_F(SiteTls, WithTlsOffTheServerRefusesAndTheMonitorReportsIt) {
    tls(false, "");
    const std::string exige = "o servidor exige TLS: SSL=1 em monitor.ini, seção DADOS";
    EXPECT_EQ(criarTabelas(), 1);
    EXPECT_FALSE(tabelasCriadas());
    const std::string l = log();
    EXPECT_TRUE(contains(l, "(servidor 127.0.0.1:" + std::to_string(srv().porta()) + ", TLS desligado;")) << l;
    EXPECT_TRUE(contains(l, exige)) << l;
    EXPECT_TRUE(contains(test::lerArquivo(tmp_ / "out.txt"), exige)) << test::lerArquivo(tmp_ / "out.txt");
    TConexao monitor(FormaConexao::Monitor);
    try {
        monitor.Conectar();
        ADD_FAILURE() << "connected in clear text";
    } catch (const ErroMySQL& e) {
        EXPECT_TRUE(contains(e.what(), exige)) << e.what();
    }
    TConexao balcao(FormaConexao::OrderDesk);
    EXPECT_FALSE(balcao.Conectar());
    EXPECT_TRUE(contains(balcao.Msg(), "o servidor exige TLS: SSL=1 em config.ini, seção DADOS")) << balcao.Msg();

    // An import asked for by the ERP: sai.txt's second line gives the reason, --once ends with 1.
    for (const char* d : {"i1", "e1", "lock"}) fs::create_directories(tmp_ / d);
    IniFile ini(home() / "monitor.ini");
    ini.writeString("DADOS", "path_import", (tmp_ / "i1").string());
    ini.writeString("DADOS", "path_export", (tmp_ / "e1").string());
    ini.save();
    test::escreverArquivo(tmp_ / "i1" / "import.txt", "");
    const std::string cmd = "TMPDIR='" + (tmp_ / "lock").string() + "' '" + kSartel + "' --headless --once --home '" +
                            home().string() + "' >'" + (tmp_ / "out.txt").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1) << test::lerArquivo(tmp_ / "out.txt");
    const std::string sai = paraUtf8(test::lerArquivo(tmp_ / "e1" / "sai.txt"), CodePage::Cp1252);
    EXPECT_TRUE(startsWith(sai, "erro\r\nErro ao ler os pedidos do site: " + exige)) << sai;
}

}  // namespace
}  // namespace zarn
