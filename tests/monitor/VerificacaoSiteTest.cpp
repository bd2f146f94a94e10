// sartel --verificar-site: what a company's jobs find on the site and what they miss.
#include <cstdlib>

#include "SyncTestSupport.h"
#include "base/TextUtil.h"
#include "sync/VerificacaoSite.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Inherits the test server, the fresh table prefix p and a monitor.ini pointing at the server, so
// each test starts with the company's site tables complete.
class VerificacaoSiteTest : public test::SincronizacaoSiteTest {
protected:
    // Checks company 1, whose CNPJ SetUp set to p. Returns the report's text and puts the verdict
    // in `completo`: a "[falta]" line goes with false, while "[aviso]" lines alone leave it true.
    std::string relatorio(bool& completo) {
        std::string texto;
        completo = relatorioVerificacao(verificarSite(1), texto);
        return texto;
    }
};

// Each case alters the tables or the account and lists lines that the report must contain. The
// same defect can change rank with the account: a narrow column is a warning while the monitor may
// alter it, and a failure once the ALTER right is missing.
TEST_F(VerificacaoSiteTest, ReportsEachCheckAndFailsWhenTheJobsMissSomething) {
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        bool completo;
        std::vector<std::string> linhas;  // each is in the report
    };
    const std::string P = p;
    const Caso casos[] = {
        {"tables as created, full account",
         [] {},
         true,
         {"[ok] conexão com o site\n", "[ok] tabela " + P + "produtos\n", "[ok] direito DELETE em " + P + "produtos\n",
          "[ok] colunas de " + P + "produtos (56)\n", "[ok] índice em " + P + "usuarios(codigo)\n",
          "[ok] direito UPDATE em " + P + "pedidos\n", "[aviso] tabela " + P + "notas: não existe\n"}},
        {"older tables, full account",
         [this] { tabelasAntigas(); },
         true,
         {"[aviso] coluna " + P + "produtos.imagem varchar(20), precisa de 60 (o monitor a ajusta)\n",
          "[aviso] coluna " + P + "produtos.marca ausente (o monitor a ajusta)\n",
          "[aviso] coluna " + P + "clientes.tot_faturado float, precisa de double (o monitor a ajusta)\n",
          "[aviso] índice em " + P + "clientes(codigo): ausente"}},
        {"older tables, account without ALTER",
         [this] {
             tabelasAntigas();
             contaSemAlter();
         },
         false,
         {"[falta] coluna " + P + "clientes.nome varchar(40), precisa de 50 (sem o direito ALTER)\n",
          "[ok] direito INSERT em " + P + "usuarios\n", "[aviso] direito ALTER em " + P + "produtos: ausente"}},
        {"float money columns, account without ALTER",
         [this] {
             // Only the money columns are changed, to float. Without ALTER this stays a warning,
             // since the jobs still work and only precision is lost, unlike a text column that is
             // too narrow.
             for (const char* c : test::kDinheiroClientes)
                 db().executar("alter table " + tabela("clientes") + " modify column `" + c + "` float DEFAULT 0");
             contaSemAlter();
         },
         true,
         {"[aviso] coluna " + P +
              "clientes.limite float, precisa de double (sem o direito ALTER: os valores guardam só cerca de 7 "
              "dígitos)\n",
          "[aviso] coluna " + P + "clientes.perc_bonif float, precisa de double (sem o direito ALTER: ",
          "[ok] colunas de " + P + "produtos (56)\n"}},
        {"account that may not delete",
         [this] { contaSemAlter("SELECT, INSERT, UPDATE"); },
         false,
         {"[falta] direito DELETE em " + P + "clientes: ", "[ok] colunas de " + P + "clientes (25)\n"}},
        {"no tables",
         [this] { db().executar("drop table " + tabela("usuarios")); },
         false,
         {"[falta] tabela " + P + "usuarios: não existe\n"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // An earlier case may have put the restricted account in monitor.ini, so the full one is
        // written back before each case.
        db().escreverIni(home() / "monitor.ini");
        // Undoes the table changes of the case before. "if exists" allows for a table that was
        // already dropped.
        db().executar("use zarn; drop table if exists " + tabela("produtos") + ", " + tabela("clientes") + ", " +
                      tabela("usuarios") + ";" + scriptTabelas(p));
        c.preparar();
        bool completo = false;
        const std::string r = relatorio(completo);
        EXPECT_EQ(completo, c.completo) << r;
        for (const std::string& l : c.linhas) EXPECT_TRUE(contains(r, l)) << l << "\n" << r;
    }
}

// The program runs as a separate process and sees only what is on disk, so the CNPJ and export
// folder that SetUp put in gConfig have to be written to monitor.ini too.
TEST_F(VerificacaoSiteTest, ProgramPrintsTheReportAndExitsNonZeroWhenSomethingIsMissing) {
    IniFile ini(home() / "monitor.ini");
    ini.writeString("DADOS", "cnpj1", p);
    ini.writeString("DADOS", "path_export", exp().string());
    ini.save();
    // Runs the program and returns its exit code. Both output streams go to saida.txt, which is
    // overwritten by each run.
    auto sartel = [&] {
        const std::string cmd = "'" + std::string(ZARN_BIN_DIR) + "/sartel' --verificar-site 1 --home '" +
                                home().string() + "' >'" + (tmp / "saida.txt").string() + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        // A program ended by a signal gives -1, so a crash can't pass for either of the expected
        // codes 0 and 1.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(sartel(), 0) << test::lerArquivo(tmp / "saida.txt");
    EXPECT_TRUE(contains(test::lerArquivo(tmp / "saida.txt"), "[ok] tabela " + p + "produtos\n"));
    // The first run found everything; with one table gone, the same command must exit with 1 and
    // name that table.
    db().executar("drop table " + tabela("clientes"));
    EXPECT_EQ(sartel(), 1);
    EXPECT_TRUE(contains(test::lerArquivo(tmp / "saida.txt"), "[falta] tabela " + p + "clientes: não existe\n"));
}

}  // namespace
}  // namespace zarn
