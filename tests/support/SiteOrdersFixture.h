// Fixture of the site order tests: the shared private MariaDB server, a home folder with monitor.ini
// (and config.ini for the order desk) pointing at it, log.txt there, the installed order file templates,
// one company with export and import folders, and a fresh company prefix for every test.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Conexao.h"
#include "ImportState.h"
#include "IniFile.h"
#include "LogFiles.h"
#include "MariaDbServer.h"
#include "MonitorConfig.h"
#include "OrderFiles.h"
#include "TempDir.h"

namespace zarn::test {

class SiteOrdersTest : public ::testing::Test {
protected:
    static MariaDbServer& db() {
        MariaDbServer& s = MariaDbServer::compartilhado();
        s.start();
        return s;
    }

    void SetUp() override {
        for (const char* d : {"home", "exp", "imp", "trivo"}) std::filesystem::create_directories(tmp / d);
        definirFormaConexao(FormaConexao::Monitor);
        gPastaPrograma = tmp / "home";
        db().escreverIni(tmp / "home" / "monitor.ini");
        definirPastaLog(tmp / "home");
        definirPastaModelos(std::filesystem::path(ZARN_BIN_DIR) / "data");
        gConfig = TRecConfig{};
        gConfig.emp1.path_export = (tmp / "exp").string();
        gConfig.emp1.path_import = (tmp / "imp").string();
        gEmpresaAtual = 1;
        gPathImportAtual = (tmp / "imp").string();
        gImportando = false;
        gImportacaoFinalizada = false;
        liberarEstadoImportacao();
        static int n = 0;
        p = "9" + std::to_string(::getpid() % 100000) + "x" + std::to_string(++n);
    }
    void TearDown() override {
        liberarEstadoImportacao();
        definirFormaConexao(FormaConexao::Monitor);
    }

    // The order desk's config.ini beside its program (the home folder), with this test's prefix.
    void formaBalcao() {
        definirPastaOrderDesk(tmp / "home");
        db().escreverIni(tmp / "home" / "config.ini");
        IniFile ini(tmp / "home" / "config.ini");
        ini.writeString("DADOS", "CNPJ", p);
        ini.writeString("DADOS", "PATH", (tmp / "trivo").string());
        ini.save();
        definirFormaConexao(FormaConexao::OrderDesk);
    }

    // A connection object of the program's form on this test's prefix.
    std::unique_ptr<TConexao> conexao() {
        auto c = std::make_unique<TConexao>();
        c->setCnpj(p);
        return c;
    }

    // `zarn`.`<prefix><suffix>` for statements run as root.
    std::string t(const std::string& sufixo) const { return "zarn.`" + p + sufixo + "`"; }
    std::string log() const { return lerArquivo(tmp / "home" / "log.txt"); }
    std::string sai() const { return lerArquivo(tmp / "exp" / "sai.txt"); }
    std::filesystem::path imp(const char* nome) const { return tmp / "imp" / nome; }
    // One value as root ("NULL" for null).
    std::string valor(const std::string& sql) const {
        auto r = db().consultar(sql);
        if (r.empty() || r[0].empty()) return "<no row>";
        return r[0][0] ? *r[0][0] : "NULL";
    }

    TempDir tmp;
    std::string p;
};

}  // namespace zarn::test
