// The suite as an office installs it: cmake --install into a staging folder (DESTDIR) and the installed
// sartel run on a sandbox export and import with the templates of share/zarn; the Debian package's control
// fields, maintainer scripts, contents and modes, lintian's verdict, and the package unpacked into a
// throwaway root: the service's first export by the README's steps, the programs' homes; the service unit
// as systemd reads it and rates its confinement.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DbfreadTable.h"
#include "ErpFixtures.h"
#include "MariaDbServer.h"
#include "TempDir.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"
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

// The package, made once for the cases below from the build (cpack takes a few seconds once the build is
// done) into the test's folder, and unpacked into a throwaway root as dpkg would lay it out.
class Pacote : public Instalacao {
protected:
    static void SetUpTestSuite() {
        if (!temPrograma("dpkg-deb") || !temPrograma("dpkg-shlibdeps")) return;
        pasta_ = new test::TempDir;
        const fs::path saida = *pasta_ / "cpack.txt";
        auto rodarAqui = [&](const std::string& c) {
            return std::system((c + " >'" + saida.string() + "' 2>&1").c_str()) == 0;
        };
        if (!rodarAqui("cd '" + kBuild.string() + "' && cpack -B '" + (*pasta_ / "pacote").string() + "'")) {
            falha_ = "cpack: " + test::lerArquivo(saida);
            return;
        }
        for (const auto& e : fs::directory_iterator(*pasta_ / "pacote"))
            if (e.path().extension() == ".deb") deb_ = e.path();
        raiz_ = *pasta_ / "raiz";
        if (deb_.empty() || !rodarAqui("dpkg-deb -x '" + deb_.string() + "' '" + raiz_.string() + "'") ||
            !rodarAqui("dpkg-deb -e '" + deb_.string() + "' '" + (*pasta_ / "controle").string() + "'"))
            falha_ = "no package or it does not unpack: " + test::lerArquivo(saida);
    }
    static void TearDownTestSuite() {
        delete pasta_;
        pasta_ = nullptr;
    }
    void SetUp() override {
        if (!pasta_) GTEST_SKIP() << "dpkg-dev is not installed";
        ASSERT_EQ(falha_, "");
    }
    static std::string d() { return "'" + deb_.string() + "'"; }
    // What lies in the root's /usr/bin: the programs, nothing they wrote.
    static std::vector<std::string> programas() {
        std::vector<std::string> nomes;
        for (const auto& e : fs::directory_iterator(raiz_ / "usr" / "bin")) nomes.push_back(e.path().filename());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }

    static inline test::TempDir* pasta_ = nullptr;
    static inline fs::path deb_, raiz_;
    static inline std::string falha_;
};

const std::vector<std::string> kProgramas = {"orvex", "sartel"};

unsigned modo(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(Pacote, TheDebianPackageHoldsAndDeclaresWhatTheOfficeNeeds) {
    ASSERT_EQ(rodar("dpkg-deb --field " + d() + " Package Version Architecture Maintainer Depends"), 0) << textoSaida();
    const std::string campos = textoSaida();
    EXPECT_NE(campos.find("Package: zarn\n"), std::string::npos) << campos;
    EXPECT_NE(campos.find("Version: " ZARN_VERSAO "\n"), std::string::npos) << campos;
    EXPECT_TRUE(std::regex_search(campos, std::regex("\nMaintainer: [^<\n]+ <[^@> ]+@[^> ]+>\n"))) << campos;
    // Named ones and those dpkg-shlibdeps found in the programs.
    for (const char* dep :
         {"adduser", "init-system-helpers", "qt6-qpa-plugins", "qt6-translations-l10n", "libqt6widgets6", "libqt6core6",
          "libmariadb3", "libcurl4", "libsqlite3-0", "libssl3", "libpugixml1v5"})
        EXPECT_NE(campos.find(dep), std::string::npos) << dep << "\n" << campos;

    ASSERT_EQ(rodar("dpkg-deb --contents " + d()), 0);
    const std::string conteudo = textoSaida();
    for (const char* f :
         {"./usr/bin/sartel", "./usr/bin/orvex", "./usr/share/zarn/tmp_retaguarda.db",
          "./usr/share/zarn/data/pedidos_tmp.dbf", "./usr/share/zarn/data/it_ped_tmp.dbf",
          "./usr/share/zarn/data/st_ped_tmp.dbf", "./usr/lib/systemd/system/sartel@.service",
          "./usr/share/applications/sartel.desktop", "./usr/share/applications/orvex.desktop",
          "./etc/xdg/autostart/sartel.desktop", "./usr/share/doc/zarn/README.md", "./usr/share/doc/zarn/monitor.ini",
          "./usr/share/doc/zarn/copyright", "./usr/share/doc/zarn/changelog.gz", "./usr/share/man/man1/sartel.1.gz",
          "./usr/share/man/man1/orvex.1.gz"})
        EXPECT_NE(conteudo.find(std::string(f) + "\n"), std::string::npos) << f << "\n" << conteudo;
    // Modes and owners as dpkg installs them: root's, the programs and folders 0755, every other file 0644.
    std::istringstream linhas(conteudo);
    for (std::string linha; std::getline(linhas, linha);) {
        std::istringstream campo(linha);
        std::string permissoes, dono, tamanho, data, hora, nome;
        campo >> permissoes >> dono >> tamanho >> data >> hora >> nome;
        EXPECT_EQ(dono, "root/root") << linha;
        if (permissoes[0] == 'd' || nome.rfind("./usr/bin/", 0) == 0)
            EXPECT_EQ(permissoes.substr(1), "rwxr-xr-x") << linha;
        else
            EXPECT_EQ(permissoes, "-rw-r--r--") << linha;
    }
    for (const char* script : {"postinst", "prerm", "postrm"})
        EXPECT_EQ(modo(*pasta_ / "controle" / script), 0755u) << script;
    EXPECT_EQ(test::lerArquivo(raiz_ / "usr/lib/systemd/system/sartel@.service"),
              test::lerArquivo(kFontes / "packaging" / "sartel@.service"));

    // The service user and its folder are made on configure; units are started and stopped through the
    // Debian helpers, which ask policy-rc.d; the autostart entry is a conffile.
    const std::string postinst = test::lerArquivo(*pasta_ / "controle" / "postinst");
    EXPECT_NE(postinst.find("adduser --quiet --system --group --home /var/lib/sartel"), std::string::npos) << postinst;
    EXPECT_NE(postinst.find("install -d -o sartel -g sartel"), std::string::npos) << postinst;
    EXPECT_NE(postinst.find("deb-systemd-invoke try-restart 'sartel@*.service'"), std::string::npos) << postinst;
    EXPECT_NE(test::lerArquivo(*pasta_ / "controle" / "prerm").find("deb-systemd-invoke stop 'sartel@*.service'"),
              std::string::npos);
    EXPECT_EQ(test::lerArquivo(*pasta_ / "controle" / "conffiles"), "/etc/xdg/autostart/sartel.desktop\n");
}

// lintian, Debian's package checker, finds nothing to warn about, and none of its hardening remarks (given
// at its lowest level, information) in a build with the distribution's flags.
TEST_F(Pacote, LintianFindsNoErrorOrWarning) {
    if (!temPrograma("lintian")) GTEST_SKIP() << "lintian is not installed";
    const int rc = rodar("lintian --display-info --tag-display-limit 0 " + d());
    const std::string texto = textoSaida();
    EXPECT_EQ(rc, 0) << texto;
    std::istringstream linhas(texto);
    for (std::string linha; std::getline(linhas, linha);) {
        EXPECT_NE(linha.rfind("E: ", 0), 0u) << linha;
        EXPECT_NE(linha.rfind("W: ", 0), 0u) << linha;
        if (ZARN_BUILD_HARDENED) {
            EXPECT_EQ(linha.find("hardening-"), std::string::npos) << linha;
        }
    }
}

// The README's steps for the service, in the throwaway root that stands for /: the site's folder with the
// sample monitor.ini, its folders filled in, and the installed sartel run as the unit runs it (its state
// folder in STATE_DIRECTORY, no --home, the unit's umask, a /tmp of its own) on an export folder that holds
// the ERP's tables and no work file. The first export says "ok".
TEST_F(Pacote, TheServiceFirstExportFollowingTheReadmeSaysOk) {
    const fs::path estado = raiz_ / "var/lib/sartel/loja", ini = estado / "monitor.ini";
    fs::create_directories(estado);
    fs::permissions(estado, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::copy_file(raiz_ / "usr/share/doc/zarn/monitor.ini", ini);
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const char* p : {"erp/import", "erp/export", "tmp"}) fs::create_directories(dir / p);
    {
        IniFile config(ini);
        config.writeString("DADOS", "path_import", (dir / "erp/import").string());
        config.writeString("DADOS", "path_export", (dir / "erp/export").string());
        config.writeString("DADOS", "cnpj1", "12345678000190");
        // The site's server: a closed port here (the export of the sample's settings needs none).
        config.writeString("DADOS", "SERVER", "127.0.0.1");
        config.writeString("DADOS", "PORT", "1");
        config.save();
    }
    test::gerarTabelasErp(dir / "erp/export", "--produtos 7 --clientes 3");
    test::escreverArquivo(dir / "erp/export/export.txt", "EXPORTAR DADOS\r\n");
    ASSERT_FALSE(fs::exists(dir / "erp/export/tmp_retaguarda.db"));

    const std::string unidade = "cd / && env -u XDG_DATA_HOME HOME='" + (dir / "semcasa").string() +
                                "' STATE_DIRECTORY='" + estado.string() + "' TMPDIR='" + (dir / "tmp").string() +
                                "' sh -c 'umask 0007 && exec \"$0\" --headless --once' '" +
                                (raiz_ / "usr/bin/sartel").string() + "'";
    ASSERT_EQ(rodar(unidade), 0) << textoSaida();
    const std::string log = test::lerArquivo(estado / "log.txt");
    EXPECT_EQ(test::lerArquivo(dir / "erp/export/sai.txt"), "ok\r\n") << log;
    const fs::path trabalho = dir / "erp/export/tmp_retaguarda.db";
    EXPECT_NE(log.find(" OK: Arquivo de trabalho criado a partir do modelo: " + trabalho.string()), std::string::npos)
        << log;
    SqliteDb publicado(dir / "erp/export/retaguarda.db", SqliteDb::Modo::Leitura);
    EXPECT_EQ(publicado.valorTexto("select count(*) from produtos"), "7") << log;
    // What it made takes the unit's umask: the ERP's group may read and write it, others nothing.
    EXPECT_EQ(modo(trabalho), 0660u);
    EXPECT_EQ(modo(estado / "log.txt"), 0660u);
    // Its home is the state folder: nothing beside the program, nothing in HOME.
    EXPECT_EQ(programas(), kProgramas);
    EXPECT_FALSE(fs::exists(dir / "semcasa"));
}

// Started without --home and outside a service, each program's home is the user's data folder (made 0700),
// never the program's folder; --version says which program and version.
TEST_F(Pacote, WithoutHomeTheInstalledProgramsUseTheUsersDataFolder) {
    const std::string sartel = "'" + (raiz_ / "usr/bin/sartel").string() + "'",
                      orvex = "'" + (raiz_ / "usr/bin/orvex").string() + "'";
    ASSERT_EQ(rodar(sartel + " --version"), 0);
    EXPECT_EQ(textoSaida(), "sartel " ZARN_VERSAO "\n");
    ASSERT_EQ(rodar(orvex + " --version"), 0);
    EXPECT_EQ(textoSaida(), "orvex " ZARN_VERSAO "\n");

    fs::create_directories(dir / "tmp");
    const std::string ambiente = "env -u STATE_DIRECTORY -u XDG_DATA_HOME TMPDIR='" + (dir / "tmp").string() +
                                 "' QT_QPA_PLATFORM=offscreen HOME='" + (dir / "ana").string() + "' ";
    // A new data folder holds no settings yet: the monitor says where it looked for them (EX_CONFIG).
    EXPECT_EQ(rodar("cd / && " + ambiente + sartel + " --headless --once"), 78) << textoSaida();
    const fs::path dados = dir / "ana/.local/share/zarn";
    const std::string falta = " ERRO: o arquivo de configuração " + (dados / "monitor.ini").string() + " não existe";
    EXPECT_NE(test::lerArquivo(dados / "log.txt").find(falta), std::string::npos);
    EXPECT_NE(textoSaida().find(falta.substr(7)), std::string::npos) << textoSaida();
    EXPECT_EQ(modo(dados), 0700u);
    EXPECT_EQ(rodar("cd / && " + ambiente + "XDG_DATA_HOME='" + (dir / "xdg").string() + "' " + sartel +
                    " --headless --once"),
              78);
    EXPECT_TRUE(fs::exists(dir / "xdg/zarn/log.txt"));

    // The order desk opens its window (and the message that config.ini is missing) once its home is made.
    const std::string semConsole = " </dev/null >/dev/null 2>&1 & echo $! >'" + (dir / "pid").string() + "'";
    ASSERT_EQ(std::system((ambiente + "HOME='" + (dir / "bia").string() + "' " + orvex + semConsole).c_str()), 0);
    const fs::path dadosOrvex = dir / "bia/.local/share/zarn";
    for (int i = 0; i < 200 && !fs::exists(dadosOrvex); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(std::stoi(test::lerArquivo(dir / "pid")), SIGKILL);
    EXPECT_EQ(modo(dadosOrvex), 0700u);
    EXPECT_EQ(programas(), kProgramas);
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
        // The home is the state folder systemd makes and names in STATE_DIRECTORY; a reload is SIGHUP.
        for (const char* linha : {"ExecStart=/usr/bin/sartel --headless\n", "StateDirectory=sartel/%i\n",
                                  "ExecReload=/bin/kill -HUP $MAINPID\n", "UMask=0007\n"})
            EXPECT_NE(unidade.find(linha), std::string::npos) << linha;
        unidade.replace(pos, exec.size(), "ExecStart=" + (fs::path(ZARN_BIN_DIR) / "sartel").string() + " ");
        const fs::path arquivo = dir / "sartel@loja.service";
        test::escreverArquivo(arquivo, unidade);
        EXPECT_EQ(rodar("systemd-analyze verify --man=no '" + arquivo.string() + "'"), 0);
        EXPECT_EQ(textoSaida(), "");  // unknown keys are only warned about
        // The confinement as systemd rates it (0 shut tight, 10 wide open): held at 2.0 or less, "OK".
        ASSERT_EQ(rodar("systemd-analyze security --offline=yes --no-pager '" + arquivo.string() + "'"), 0)
            << textoSaida();
        std::smatch m;
        const std::string relatorio = textoSaida();
        ASSERT_TRUE(std::regex_search(relatorio, m, std::regex("Overall exposure level for [^:]+: ([0-9.]+)")))
            << relatorio;
        const std::optional<double> exposicao = lerReal(m[1].str());
        ASSERT_TRUE(exposicao.has_value()) << relatorio;
        EXPECT_LE(*exposicao, 2.0) << relatorio;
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
