// Fixture of the site catalogue sync tests: the shared private MariaDB server with a fresh company prefix
// and its site tables for every test, monitor.ini pointing at it, and an export folder holding a
// retaguarda.db written by the export run from the sample ERP tables (made once per test executable).
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ErpFixtures.h"
#include "MariaDbServer.h"
#include "TempDir.h"
#include "base/Crypt.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"
#include "db/SqliteDb.h"
#include "export/ExportRun.h"
#include "orders/SiteCatalogo.h"
#include "orders/SiteNames.h"
#include "orders/SiteSchema.h"
#include "publish/CopiaBanco.h"
#include "services/MonitorServices.h"
#include "sync/SincronizacaoSite.h"

namespace zarn::test {

using Linhas = std::vector<std::vector<std::optional<std::string>>>;

// The clients' money columns, float on older sites.
inline constexpr const char* kDinheiroClientes[] = {"vencidos",   "a_vencer",     "limite",
                                                    "perc_bonif", "tot_faturado", "tot_bonificado"};

// The catalogue tables as earlier versions made them: narrower text columns, float money columns of the
// clients, no extra product columns, no index on codigo.

inline std::string layoutAntigo(const std::string& prefixo, const char* sufixo) {
    std::string s = criarTabelaCatalogo(prefixo, sufixo);
    auto trocar = [&](const std::string& de, const std::string& para) {
        const size_t i = s.find(de);
        if (i != std::string::npos) s.replace(i, de.size(), para);
    };
    trocar("`codigo` varchar(11)", "`codigo` varchar(7)");
    trocar("`imagem` varchar(60)", "`imagem` varchar(20)");
    trocar("`detalhes_2` varchar(136)", "`detalhes_2` varchar(20)");
    trocar("`nome` varchar(50)", "`nome` varchar(40)");
    trocar("`razao` varchar(50)", "`razao` varchar(40)");
    for (const char* dinheiro : kDinheiroClientes)
        trocar("`" + std::string(dinheiro) + "` double", "`" + std::string(dinheiro) + "` float");
    trocar(",\n  KEY `idx_codigo` (`codigo`)", "");
    const size_t extras = s.find("  `promo`");
    if (extras != std::string::npos) s.erase(extras, s.find("  PRIMARY KEY") - extras);
    return s;
}

class SincronizacaoSiteTest : public ::testing::Test {
protected:
    static MariaDbServer& db() {
        MariaDbServer& s = MariaDbServer::compartilhado();
        if (!s.rodando()) s.start();
        return s;
    }

    // The export folder's tables after the export of the sample ERP tables (once per executable).
    static const std::filesystem::path& modeloExportado() {
        static TempDir pasta;
        static bool feito = false;
        if (!feito) {
            // The run keeps its dates in the program folder's monitor.ini: never the shared working folder.
            gPastaPrograma = pasta.path();
            definirPastaLog(pasta.path());
            exportar(pasta.path(), "--usuarios 6 --produtos 30 --clientes 12 --empresas 1 --parametros 1", false);
            if (!std::filesystem::exists(pasta.path() / "retaguarda.db"))
                throw std::runtime_error("the sample export published nothing; its log:\n" +
                                         lerArquivo(pasta.path() / "log.txt") +
                                         "sai.txt: " + lerArquivo(pasta.path() / "sai.txt"));
            feito = true;
        }
        return pasta.path();
    }

    // A full export run of company 1 in `pasta` (ERP tables generated there), the site sync on or off.
    static void exportar(const std::filesystem::path& pasta, const std::string& opcoes, bool sincronizar) {
        const TRecConfig antes = gConfig;
        gConfig.emp1.path_export = pasta.string();
        gConfig.usaSistemaSite = sincronizar;
        gTmpRetaguarda1 = (pasta / "tmp_retaguarda.db").string();
        gConnStrExport1 =
            "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;"
            "Extended Properties=dBase IV;Mode=Read;Initial Catalog=" +
            pasta.string() + "; OLE DB SERVICES = -1";
        copiarModelo(pasta);
        gerarTabelasErp(pasta, opcoes);
        atualizarAll(pasta, 1);
        if (!sincronizar) gConfig = antes;
    }

    void SetUp() override {
        modeloExportado();
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(exp());
        definirFormaConexao(FormaConexao::Monitor);
        gPastaPrograma = home();
        definirPastaLog(home());
        definirDormir([](int) {});
        gConfig = TRecConfig{};
        db().escreverIni(home() / "monitor.ini");
        std::filesystem::copy_file(modeloExportado() / "retaguarda.db", exp() / "retaguarda.db");
        gConfig = TRecConfig{};
        gConfig.emp1.path_export = exp().string();
        static int n = 0;
        p = "S" + std::to_string(::getpid() % 100000) + "x" + std::to_string(++n);
        gConfig.emp1.cnpj = p;
        criarTabelasSite(p);
    }
    void TearDown() override {
        definirDormir({});
        definirVisao(nullptr);
    }

    // The company's catalogue tables in the layout of earlier versions.
    void tabelasAntigas() {
        for (const char* t : {"produtos", "clientes", "usuarios"})
            db().executar("drop table " + tabela(t) + "; use zarn; " + layoutAntigo(p, t));
    }
    // An account that may only read and write rows.
    void contaSemAlter(const std::string& direitos = "SELECT, INSERT, UPDATE, DELETE") {
        db().executar(
            "CREATE USER IF NOT EXISTS 'restrito'@'%' IDENTIFIED BY 'Restrito-1';"
            "CREATE USER IF NOT EXISTS 'restrito'@'localhost' IDENTIFIED BY 'Restrito-1';"
            "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'restrito'@'%', 'restrito'@'localhost';"
            "GRANT " +
            direitos +
            " ON zarn.* TO 'restrito'@'%';"
            "GRANT " +
            direitos + " ON zarn.* TO 'restrito'@'localhost';");
        IniFile ini(home() / "monitor.ini");
        ini.writeString("DADOS", "USER", "restrito");
        ini.writeString("DADOS", "SENHA", Crypt("C", "Restrito-1"));
        ini.save();
    }
    static void criarTabelasSite(const std::string& prefixo) { db().executar("use zarn;\n" + scriptTabelas(prefixo)); }

    std::filesystem::path home() const { return tmp / "home"; }
    std::filesystem::path exp() const { return tmp / "exp"; }
    std::string tabela(const std::string& sufixo, const std::string& prefixo = {}) const {
        return "zarn." + nomeSite(prefixo.empty() ? p : prefixo, sufixo);
    }

    struct Resultado {
        bool vpStop, vpErro, vpCriarOld;
        std::string vpMotivo;
    };
    // The worker on this thread, for company `emp`: the run record's flags as it leaves them.
    Resultado sincronizar(int emp = 1) {
        TRecExportacao run;
        run.pIDEmp = emp;
        executarSincronizacaoSite(run);
        return {run.vpStop, run.vpErro, run.vpCriarOld, run.vpMotivo};
    }

    // The export's next publication: retaguarda.db changed by `sql`, made as the export makes it (the work
    // file changed, then copied whole to a temporary name and renamed over retaguarda.db).
    void local(const std::string& sql) {
        const std::filesystem::path trabalho = exp() / "tmp_retaguarda.db";
        std::filesystem::copy_file(exp() / "retaguarda.db", trabalho,
                                   std::filesystem::copy_options::overwrite_existing);
        {
            SqliteDb banco(trabalho);
            banco.executar(sql);
        }
        copiarBancoInteiro(trabalho, exp() / "retaguarda.db");
    }
    // The model's export published as it was made, with no old copy and the site table `sufixo` emptied:
    // the next run is that table's first sync.
    void recomecar(const std::string& sufixo) {
        std::filesystem::copy_file(modeloExportado() / "retaguarda.db", exp() / "retaguarda.db",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(exp() / "retaguarda.db.old");
        db().executar("delete from " + tabela(sufixo));
    }
    // The export's next publication of the same rows (the old copy is then a file of its own again).
    void publicar() { local("select 1"); }
    // retaguarda.db written in place, as nothing of the system does.
    void gravarNoLugar(const std::string& sql) {
        SqliteDb banco(exp() / "retaguarda.db");
        banco.executar(sql);
    }
    Linhas site(const std::string& sql) const { return db().consultar(sql); }
    long long contar(const std::string& sufixo, const std::string& prefixo = {}) const {
        return std::stoll(*site("select count(*) from " + tabela(sufixo, prefixo))[0][0]);
    }
    std::optional<std::string> valorSite(const std::string& sufixo, const std::string& coluna,
                                         const std::string& codigo) {
        auto r = site("select " + coluna + " from " + tabela(sufixo) + " where codigo = '" + codigo + "'");
        if (r.empty()) return std::string("<sem linha>");
        return r[0][0];
    }
    std::string log() const { return lerArquivo(home() / "log.txt"); }

    TempDir tmp;
    std::string p;
};

}  // namespace zarn::test
