// The suite as an office installs it: cmake --install into a staging folder (DESTDIR) and the installed
// sartel run on a sandbox export and import with the templates of share/zarn; the Debian package's control
// fields, maintainer scripts and contents; the service unit as systemd reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DbfreadTable.h"
#include "ErpFixtures.h"
#include "MariaDbServer.h"
#include "TempDir.h"
#include "db/SqliteDb.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

const fs::path kBuild = fs::path(ZARN_BIN_DIR).parent_path();
const fs::path kFontes = ZARN_SOURCE_DIR;

bool temPrograma(const char* nome) {
    return std::system(("command -v " + std::string(nome) + " >/dev/null 2>&1").c_str()) == 0;
}

class Instalacao : public ::testing::Test {
protected:
    // Runs a shell command with its output in `saida`; returns the exit status.
    int rodar(const std::string& comando) {
        int rc = std::system((comando + " >'" + saida.string() + "' 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string textoSaida() const { return test::lerArquivo(saida); }

    test::TempDir dir;
    fs::path saida = dir / "saida.txt";
};

TEST_F(Instalacao, TheInstalledProgramRunsAnExportAndAnImport) {
    const fs::path raiz = dir / "raiz", prefixo = raiz / "usr" / "local";
    ASSERT_EQ(rodar("DESTDIR='" + raiz.string() + "' cmake --install '" + kBuild.string() + "' --prefix /usr/local"), 0)
        << textoSaida();
    for (const char* f :
         {"bin/sartel", "bin/orvex", "share/zarn/tmp_retaguarda.db", "share/zarn/data/pedidos_tmp.dbf",
          "share/zarn/data/it_ped_tmp.dbf", "share/zarn/data/st_ped_tmp.dbf", "share/doc/zarn/README.md",
          "share/doc/zarn/monitor.ini", "share/applications/sartel.desktop", "share/applications/orvex.desktop"})
        EXPECT_TRUE(fs::is_regular_file(prefixo / f)) << f;
    // The service unit and the autostart entry name /usr and /etc: only the package holds them.
    EXPECT_FALSE(fs::exists(prefixo / "lib" / "systemd"));
    EXPECT_FALSE(fs::exists(raiz / "etc"));

    // A sandbox office: the ERP's tables and the installed work file in the export folder, a site server.
    for (const char* d : {"home", "e1", "i1", "lock"}) fs::create_directories(dir / d);
    test::gerarTabelasErp(dir / "e1", "--produtos 7 --clientes 3");
    fs::copy_file(prefixo / "share/zarn/tmp_retaguarda.db", dir / "e1" / "tmp_retaguarda.db");
    auto& db = test::MariaDbServer::compartilhado();
    db.start();
    const std::string p = "6" + std::to_string(::getpid() % 100000) + "i";
    test::escreverArquivo(dir / "home" / "monitor.ini",
                          "[DADOS]\r\npath_import=" + (dir / "i1").string() +
                              "\r\npath_export=" + (dir / "e1").string() + "\r\ncnpj1=" + p +
                              "\r\n[CONFIG]\r\napenasUm=0\r\nusaFTP=N\r\nsistemaSiteZarn=0\r\n");
    db.escreverIni(dir / "home" / "monitor.ini");
    const std::string sartel = "TMPDIR='" + (dir / "lock").string() + "' '" + (prefixo / "bin" / "sartel").string() +
                               "' --home '" + (dir / "home").string() + "' ";
    ASSERT_EQ(rodar(sartel + "--criar-tabelas 1"), 0) << textoSaida();
    db.executar("INSERT INTO zarn.`" + p +
                "pedidos` (numero, codCliente, razao, total, identificacao, statusRetorno)"
                " VALUES (41, 5, 'Cliente São João', 12.5, '2', -1);"
                "INSERT INTO zarn.`" +
                p +
                "itens` (numPedido, codItem, descricao, quantidade, valor, subTotal,"
                " identificacao) VALUES (41, 1, 'Açúcar', 2, 6.25, 12.5, '2')");

    test::escreverArquivo(dir / "e1" / "export.txt", "EXPORTAR DADOS\r\n");
    test::escreverArquivo(dir / "i1" / "import.txt", "");
    ASSERT_EQ(rodar(sartel + "--headless --once"), 0) << textoSaida();
    const std::string log = test::lerArquivo(dir / "home" / "log.txt");
    SqliteDb publicado(dir / "e1" / "retaguarda.db", SqliteDb::Modo::Leitura);
    EXPECT_EQ(publicado.valorTexto("select count(*) from produtos"), "7") << log;
    // The order files come from the templates of share/zarn/data: nothing lies beside the installed program.
    const auto ped = test::lerComDbfread(dir / "i1" / "pedidos.dbf");
    ASSERT_EQ(ped.registros.size(), 1u) << log;
    EXPECT_EQ(ped.registros[0].at("COD_PED"), "41");
    EXPECT_EQ(test::lerComDbfread(dir / "i1" / "it_ped.dbf").registros.size(), 1u);
    EXPECT_EQ(test::lerArquivo(dir / "e1" / "sai.txt"), "ok\r\n") << log;
}

// The package is made here (cpack takes a few seconds once the build is done) into the test's folder.
TEST_F(Instalacao, TheDebianPackageHoldsAndDeclaresWhatTheOfficeNeeds) {
    if (!temPrograma("dpkg-deb") || !temPrograma("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev is not installed";
    ASSERT_EQ(rodar("cd '" + kBuild.string() + "' && cpack -B '" + (dir / "pacote").string() + "'"), 0) << textoSaida();
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir / "pacote"))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << textoSaida();
    const std::string d = "'" + deb.string() + "'";

    ASSERT_EQ(rodar("dpkg-deb --field " + d + " Package Version Architecture Depends"), 0) << textoSaida();
    const std::string campos = textoSaida();
    EXPECT_NE(campos.find("Package: zarn\n"), std::string::npos) << campos;
    EXPECT_NE(campos.find("Version: 2018.143\n"), std::string::npos) << campos;
    // Named ones and those dpkg-shlibdeps found in the programs.
    for (const char* dep : {"adduser", "qt6-qpa-plugins", "qt6-translations-l10n", "libqt6widgets6", "libqt6core6",
                            "libmariadb3", "libcurl4", "libsqlite3-0", "libssl3", "libpugixml1v5"})
        EXPECT_NE(campos.find(dep), std::string::npos) << dep << "\n" << campos;

    ASSERT_EQ(rodar("dpkg-deb --contents " + d), 0);
    const std::string conteudo = textoSaida();
    for (const char* f :
         {"./usr/bin/sartel", "./usr/bin/orvex", "./usr/share/zarn/tmp_retaguarda.db",
          "./usr/share/zarn/data/pedidos_tmp.dbf", "./usr/share/zarn/data/it_ped_tmp.dbf",
          "./usr/share/zarn/data/st_ped_tmp.dbf", "./usr/lib/systemd/system/sartel@.service",
          "./usr/share/applications/sartel.desktop", "./usr/share/applications/orvex.desktop",
          "./etc/xdg/autostart/sartel.desktop", "./usr/share/doc/zarn/README.md", "./usr/share/doc/zarn/monitor.ini"})
        EXPECT_NE(conteudo.find(std::string(f) + "\n"), std::string::npos) << f << "\n" << conteudo;

    // The service user and its folder are made on configure; the autostart entry is a conffile.
    ASSERT_EQ(rodar("dpkg-deb --info " + d + " postinst"), 0);
    const std::string postinst = textoSaida();
    EXPECT_NE(postinst.find("adduser --quiet --system --group --home /var/lib/sartel"), std::string::npos) << postinst;
    EXPECT_NE(postinst.find("install -d -o sartel -g sartel"), std::string::npos) << postinst;
    ASSERT_EQ(rodar("dpkg-deb --info " + d + " conffiles"), 0);
    EXPECT_EQ(textoSaida(), "/etc/xdg/autostart/sartel.desktop\n");
}

// The unit checked as systemd reads it, with the program it starts pointed at the build's (the only change:
// verify insists that the program exists); the desktop entries and the maintainer scripts as their readers
// parse them.
TEST_F(Instalacao, ThePackagingFilesAreValid) {
    for (const char* f : {"postinst", "prerm", "postrm"})
        EXPECT_EQ(rodar("sh -n '" + (kFontes / "packaging" / "debian" / f).string() + "'"), 0) << f << textoSaida();
    if (temPrograma("systemd-analyze")) {
        std::string unidade = test::lerArquivo(kFontes / "packaging" / "sartel@.service");
        const std::string exec = "ExecStart=/usr/bin/sartel ";
        const size_t pos = unidade.find(exec);
        ASSERT_NE(pos, std::string::npos);
        EXPECT_NE(unidade.find("ExecStart=/usr/bin/sartel --headless --home /var/lib/sartel/%i\n"), std::string::npos);
        unidade.replace(pos, exec.size(), "ExecStart=" + (fs::path(ZARN_BIN_DIR) / "sartel").string() + " ");
        test::escreverArquivo(dir / "sartel@loja.service", unidade);
        EXPECT_EQ(rodar("systemd-analyze verify --man=no '" + (dir / "sartel@loja.service").string() + "'"), 0);
        EXPECT_EQ(textoSaida(), "");  // unknown keys are only warned about
    } else {
        std::puts("systemd-analyze is not installed: the unit is not verified here");
    }
    if (temPrograma("desktop-file-validate")) {
        for (const char* f : {"sartel.desktop", "orvex.desktop", "sartel-autostart.desktop"}) {
            EXPECT_EQ(rodar("desktop-file-validate '" + (kFontes / "packaging" / f).string() + "'"), 0) << f;
            EXPECT_EQ(textoSaida(), "") << f;
        }
    } else {
        std::puts("desktop-file-validate is not installed: the desktop entries are not checked here");
    }
}

}  // namespace
}  // namespace zarn
