// The import end to end: sartel --headless --once against a private MariaDB server, in trigger mode and
// in invoice mode, and with the server stopped in the middle of an import.
// ZARN_TEST_LOCALE: sartel writes the order files' amounts under its environment's locale.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "DbfreadTable.h"
#include "ProgramSiteSupport.h"
#include "base/Crypt.h"
#include "base/IniFile.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using test::kSartel;

class ImportProgram : public test::ProgramaComSite {
protected:
    ImportProgram() : ProgramaComSite("7") {}
    std::string comando(const std::string& saida) const {
        return "TMPDIR='" + (dir / "lock").string() + "' '" + kSartel + "' --headless --once --home '" +
               (dir / "home").string() + "' >'" + (dir / saida).string() + "' 2>&1";
    }
    int sartel(const std::string& saida = "out.txt") {
        int rc = std::system(comando(saida).c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Tables as the site holds them (the import completes them), with `pedidos` orders of 3 items each
    // and one returned status owed to the ERP.
    void site(int pedidos) {
        db().executar(
            "CREATE TABLE " + t("pedidos") +
            " (id int AUTO_INCREMENT PRIMARY KEY, numero int, vendedor int, codCliente int, nFant varchar(40),"
            " razao varchar(40), cnpj varchar(20), ie varchar(40), fone varchar(20), email varchar(100), data varchar(12),"
            " subTotal double, desconto double, totVenda double, totBonif double, total double, identificacao varchar(40),"
            " usuario varchar(40), obs varchar(320), prazo varchar(100), conPag varchar(100), statusInterno int,"
            " statusRetorno int, dataInsert date) DEFAULT CHARSET=utf8;"
            "CREATE TABLE " +
            t("itens") +
            " (id int AUTO_INCREMENT PRIMARY KEY, numPedido int, codItem int, descricao varchar(100), un varchar(2),"
            " quantidade int, valor double, data varchar(12), subTotal double, identificacao varchar(40),"
            " dataInsert date) DEFAULT CHARSET=utf8");
        for (int n = 1; n <= pedidos; ++n) {
            const std::string s = std::to_string(n);
            db().executar("INSERT INTO " + t("pedidos") +
                          " (numero, codCliente, razao, total, identificacao, statusRetorno)"
                          " VALUES (" +
                          s + ", " + s + ", 'Cliente " + s + "', " + s +
                          ".25, '2', -1);"
                          "INSERT INTO " +
                          t("itens") +
                          " (numPedido, codItem, descricao, quantidade, valor, subTotal,"
                          " identificacao) VALUES (" +
                          s + ", 1, 'Arroz', 1, 5, 5, '2'), (" + s +
                          ", 2, 'Feijão', 2, 7,"
                          " 14, '2'), (" +
                          s + ", 3, 'Óleo', 3, 9, 27, '2')");
        }
        db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno) VALUES (900, '2', 4)");
    }
    void statusDevido() { db().executar("UPDATE " + t("pedidos") + " SET statusTrivo = 1 WHERE numero = 900"); }
};

TEST_F(ImportProgram, TriggerModeWritesEveryOrderAndItem) {
    ini("usaNotaFiscal=0\r\n");
    site(3);
    test::escreverArquivo(i1("import.txt"), "");
    ASSERT_EQ(sartel(), 0) << test::lerArquivo(dir / "out.txt");
    EXPECT_FALSE(fs::exists(i1("import.txt")));
    EXPECT_EQ(sai(), "ok\r\n") << log();
    const auto ped = test::lerComDbfread(i1("pedidos.dbf"));
    ASSERT_EQ(ped.registros.size(), 3u) << log();
    EXPECT_EQ(ped.registros[0].at("COD_PED"), "3");  // newest first
    EXPECT_EQ(ped.registros[0].at("TOTAL"), "3.25");
    EXPECT_EQ(ped.registros[0].at("ROTA"), "2");
    const auto it = test::lerComDbfread(i1("it_ped.dbf"));
    ASSERT_EQ(it.registros.size(), 9u);
    int feijao = 0;
    for (const auto& r : it.registros) feijao += r.at("DESCRICAO") == "'Feijão'";
    EXPECT_EQ(feijao, 3);
    EXPECT_TRUE(test::lerComDbfread(i1("st_ped.dbf")).registros.empty());
    const std::string l = log();
    EXPECT_NE(l.find(" *** Importando dados da empresa 1***"), std::string::npos) << l;
    EXPECT_NE(l.find(" *** Importação finalizada. ***"), std::string::npos);
    // The tables were completed on the way.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = '" + p +
                    "pedidos' AND COLUMN_NAME IN ('statusTrivo', 'sttrivo', 'endereco', 'geraNota')"),
              "4");

    // The status returned since then goes out with the next set of orders, and only then is marked done.
    statusDevido();
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(i1(f));
    test::escreverArquivo(i1("import.txt"), "");
    db().executar("UPDATE " + t("pedidos") + " SET statusRetorno = 1 WHERE numero <= 3");
    ASSERT_EQ(sartel(), 0);
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_FALSE(fs::exists(i1("pedidos.dbf")));
    EXPECT_EQ(valor("SELECT statusTrivo FROM " + t("pedidos") + " WHERE numero = 900"), "1");
    db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno) VALUES (4, '2', -1)");
    test::escreverArquivo(i1("import.txt"), "");
    ASSERT_EQ(sartel(), 0);
    const auto st = test::lerComDbfread(i1("st_ped.dbf"));
    ASSERT_EQ(st.registros.size(), 1u);
    EXPECT_EQ(st.registros[0].at("PEDIDO"), "900");
    EXPECT_EQ(st.registros[0].at("STATUS"), "4");
    EXPECT_EQ(valor("SELECT statusTrivo FROM " + t("pedidos") + " WHERE numero = 900"), "0");
}

TEST_F(ImportProgram, InvoiceModeMarksWrittenThenTaken) {
    ini("usaNotaFiscal=1\r\ntempoVerific=1\r\n");
    site(2);
    ASSERT_EQ(sartel(), 0) << test::lerArquivo(dir / "out.txt");
    EXPECT_EQ(sai(), "ok\r\n") << log();
    ASSERT_EQ(test::lerComDbfread(i1("pedidos.dbf")).registros.size(), 2u);
    ASSERT_TRUE(fs::exists(i1("stillCommit.xml")));
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM " + t("pedidos") + " WHERE standroid = 'S'"),
              "1,2");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE sttrivo = 'S'"), "0");
    EXPECT_EQ(log().find(" Lendo cabeçalho dos pedidos"), std::string::npos);  // no progress lines

    ASSERT_EQ(sartel(), 0);  // the ERP has not taken the files: nothing happens
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE sttrivo = 'S'"), "0");

    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(i1(f));  // the ERP takes them
    ASSERT_EQ(sartel(), 0);
    EXPECT_FALSE(fs::exists(i1("stillCommit.xml")));
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM " + t("pedidos") + " WHERE sttrivo = 'S'"),
              "1,2");
    EXPECT_FALSE(fs::exists(i1("pedidos.dbf")));  // taken orders are not read again
}

// Killed after stillCommit.xml was in place and before the site's written mark and the moves: the next
// start finishes the set, marking the orders written first.
TEST_F(ImportProgram, AnInterruptedSetIsFinishedAtStartUp) {
    ini("usaNotaFiscal=1\r\ntempoVerific=1\r\n");
    site(2);
    ASSERT_EQ(sartel(), 0) << test::lerArquivo(dir / "out.txt");
    for (auto [final, trabalho] :
         {std::pair{"pedidos.dbf", "ped_tmp.dbf"}, {"it_ped.dbf", "itp_tmp.dbf"}, {"st_ped.dbf", "stp_tmp.dbf"}})
        fs::rename(i1(final), i1(trabalho));
    db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
    ASSERT_EQ(sartel(), 0) << test::lerArquivo(dir / "out.txt");
    EXPECT_NE(log().find(" Arquivos de pedidos interrompidos concluídos em "), std::string::npos) << log();
    EXPECT_EQ(test::lerComDbfread(i1("pedidos.dbf")).registros.size(), 2u);
    EXPECT_EQ(test::lerComDbfread(i1("it_ped.dbf")).registros.size(), 6u);
    EXPECT_FALSE(fs::exists(i1("ped_tmp.dbf")));
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM " + t("pedidos") + " WHERE standroid = 'S'"),
              "1,2");
}

// A failed import tells the ERP its reason on sai.txt's second line, in words for a person (no class
// names), and --once ends with 1.
TEST_F(ImportProgram, AFailedImportTellsItsReason) {
    struct Caso {
        const char* nome;
        const char* chave;  // DADOS key changed after the server's keys
        std::string valor;
        const char* motivo;
    };
    const Caso casos[] = {
        {"wrong password", "SENHA", Crypt("C", "nao-e-esta"), "Access denied"},
        {"nothing listening", "PORT", "1", "Can't connect"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ini("usaNotaFiscal=0\r\n");
        IniFile f(dir / "home" / "monitor.ini");
        f.writeString("DADOS", c.chave, c.valor);
        f.save();
        test::escreverArquivo(i1("import.txt"), "");
        EXPECT_EQ(sartel(), 1) << test::lerArquivo(dir / "out.txt");
        const std::string s = sai();
        EXPECT_TRUE(s.rfind("erro\r\nErro ao ler os pedidos do site: ", 0) == 0) << s;
        EXPECT_NE(s.find(c.motivo), std::string::npos) << s;
        EXPECT_NE(s.find("(servidor 127.0.0.1:"), std::string::npos) << s;
        EXPECT_EQ(s.find("ErroMySQL"), std::string::npos) << s;
        EXPECT_EQ(s.find("time limit"), std::string::npos) << s;
        // The same reason is on the console, for the journal.
        EXPECT_NE(test::lerArquivo(dir / "out.txt").find(c.motivo), std::string::npos);
    }
}

// A root session of the mariadb client that holds a table lock until the server stops.
void bloquear(const test::MariaDbServer& s, const std::string& tabela, const fs::path& saida) {
    const std::string cmd = "mariadb -u root -S '" + s.socket().string() + "' -e 'LOCK TABLES " + tabela +
                            " WRITE; SELECT SLEEP(120);' >'" + saida.string() + "' 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(ImportProgram, ServerStoppedMidImport) {
    ini("usaNotaFiscal=1\r\ntempoVerific=1\r\n");
    site(2);
    // Bring the tables up to date first, so that the import below stops at its item read.
    ASSERT_EQ(sartel("first.txt"), 0);
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml"}) fs::remove(i1(f));
    db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
    statusDevido();
    fs::remove(dir / "home" / "log.txt");

    int rc = -1;
    bloquear(db(), t("itens"), dir / "lock.txt");
    for (int i = 0;
         i < 100 && valor("SELECT COUNT(*) FROM INFORMATION_SCHEMA.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'") == "0";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::thread programa([&] { rc = std::system(comando("out.txt").c_str()); });
        // Wait until the import is blocked reading the items, after reading the orders.
        bool bloqueado = false;
        for (int i = 0; i < 300 && !bloqueado; ++i) {
            bloqueado = valor(
                            "SELECT COUNT(*) FROM INFORMATION_SCHEMA.PROCESSLIST WHERE USER = 'zarn' AND INFO LIKE "
                            "'%inner join%'") != "0";
            if (!bloqueado) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(bloqueado);
        db().stop();
        programa.join();
    }
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << test::lerArquivo(dir / "out.txt");
    // The ERP is told why, on the second line; the first stays "erro".
    EXPECT_TRUE(sai().rfind("erro\r\nErro ao ler os pedidos do site: ", 0) == 0) << sai();
    const std::string l = log();
    EXPECT_NE(l.find(" Erro: Lendo pedidos no site"), std::string::npos) << l;
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml", "ped_tmp.dbf"})
        EXPECT_FALSE(fs::exists(i1(f))) << f;
    db().start();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE standroid = 'S' OR sttrivo = 'S'"), "0");
    EXPECT_EQ(valor("SELECT statusTrivo FROM " + t("pedidos") + " WHERE numero = 900"), "1");
}

}  // namespace
}  // namespace zarn
