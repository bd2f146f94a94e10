/*
 * Puts generated ERP tables and a work file in a temporary export folder, calls atualizarAll and
 * judges the run by what it leaves there: sai.txt for the ERP, log.txt, the published
 * retaguarda.db and the tables themselves. The run takes its work file and connection string from
 * globals, which the fixture points at the folder before each test. A run that loads the tables
 * and ends well removes them, so a test that runs again with steps has to generate them again.
 * Faults are planted beforehand as triggers, links, torn pages or folders in the way of a file,
 * and the tests then check which of the outputs may change.
 */
#include "export/ExportRun.h"

#include <fstream>
#include <functional>

#include "ExportTestSupport.h"
#include "base/CodePage.h"
#include "base/TextUtil.h"
#include "db/SqliteDb.h"
#include "export/ArquivoTrabalho.h"

namespace zarn {
namespace {

class ExecucaoExportacao : public test::PastaExportacao {
protected:
    void SetUp() override {
        PastaExportacao::SetUp();
        // Set anew for every test, because ConnectionFailures overwrites both globals and leaves
        // them so.
        gTmpRetaguarda1 = (d / "tmp_retaguarda.db").string();
        // The folder is the value of Initial Catalog. The missing-folder case below passes that
        // key alone, and company 2 uses a shorter string with another Mode.
        gConnStrExport1 =
            "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
            "Mode=Read;Initial Catalog=" +
            d.path().string() + "; OLE DB SERVICES = -1";
    }
    // sai.txt as text (the file is in the ERP's code page).
    std::string saiTexto() { return paraUtf8(sai(), CodePage::Cp1252); }
    // Opened for reading only, so the check cannot alter the publication. A query that yields no
    // text gives -1, which no expected count can match.
    long long contarPublicado(const std::string& tabela) {
        SqliteDb db(d / "retaguarda.db", SqliteDb::Modo::Leitura);
        return std::stoll(db.valorTexto("select count(*) from " + tabela).value_or("-1"));
    }
    // Positions of the texts in the log, in order; fails when one is missing or out of order.
    void emOrdem(const std::vector<std::string>& linhas) {
        // The search goes on from the end of the last match, so a text listed twice must occur
        // twice. Other lines may stand between the texts. The ASSERT leaves only this helper: the
        // calling test continues after a failure.
        const std::string l = log();
        size_t pos = 0;
        for (const auto& t : linhas) {
            const size_t p = l.find(t, pos);
            ASSERT_NE(p, std::string::npos) << "missing or out of order: " << t << "\n" << l;
            pos = p + t.size();
        }
    }
};

// 250 products need more than one batch of 200, so the count also covers the change from one batch
// to the next.
TEST_F(ExecucaoExportacao, FullRunPublishesEveryRowAndRemovesTheTables) {
    test::gerarTabelasErp(d.path(), "--usuarios 5 --produtos 250 --clientes 30 --empresas 1 --parametros 1");
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "ok")) << sai();
    EXPECT_EQ(contarPublicado("usuarios"), 5);
    EXPECT_EQ(contarPublicado("produtos"), 250);
    EXPECT_EQ(contarPublicado("clientes"), 30);
    EXPECT_EQ(contarPublicado("empresa"), 1);
    EXPECT_EQ(contarPublicado("parametros"), 1);
    for (const char* f : {"usr.dbf", "prd.dbf", "cli.dbf", "emp.dbf", "par.dbf"}) EXPECT_FALSE(existe(f)) << f;
    // The last text includes its line end and the line with a single space after it, so the
    // closing block is matched whole.
    emOrdem({" *** Atualizando dados da empresa 1 ***", " Inicio de atualização de usuario SQLite",
             " OK: Atualizado usuario SQLite", " Inicio de atualização de produtos SQLite",
             " OK: Atualizado produtos SQLite", " Inicio de atualização de clientes SQLite",
             " OK: Atualizado clientes SQLite", " Inicio de atualização de empresa SQLite",
             " OK: Atualizado empresa SQLite", " Inicio de atualização de parametros SQLite",
             " OK: Atualizado parametros SQLite", " Inicio de Otimização de banco", " OK: Otimizado.",
             " *** Fim de atualização Empresa 1 ***\r\n \r\n"});
    EXPECT_FALSE(contains(log(), "statusPed"));  // usaFTP is not "S"
    // The waits between publication attempts are recorded in sonos; none means that the first
    // attempt succeeded.
    EXPECT_TRUE(sonos.empty());
    // The connection sits in a shared object that outlives the run, so the run has to close it
    // before it returns.
    EXPECT_FALSE(conexoesExportacao().banco.aberto());
    ASSERT_FALSE(visao.mensagens.empty());
    EXPECT_TRUE(startsWith(visao.mensagens.back(), "Atualizado: "));
}

// 450 products make batches of 200, 200 and 50. Codes 200 and 201 lie on the two sides of the
// first boundary and 450 is the last row, so a row lost or doubled at an edge shows.
TEST_F(ExecucaoExportacao, PublishedFileIsWholeInRollbackModeAndTheWorkFileMarkIsGone) {
    test::gerarTabelasErp(d.path(), "--usuarios 3 --produtos 450 --clientes 20 --empresas 1");
    atualizarAll(d.path(), 1);
    ASSERT_TRUE(startsWith(sai(), "ok")) << sai() << log();
    EXPECT_FALSE(std::filesystem::exists(marcaEscrita(d / "tmp_retaguarda.db")));
    SqliteDb pub(d / "retaguarda.db", SqliteDb::Modo::Leitura);
    EXPECT_EQ(pub.valorTexto("PRAGMA integrity_check").value_or(""), "ok");
    // SQLite stores WAL mode in the file itself, so a file published in that mode would answer
    // "wal" here and need companion files beside it.
    EXPECT_EQ(pub.valorTexto("PRAGMA journal_mode").value_or(""), "delete");
    EXPECT_EQ(pub.valorTexto("select count(*) from produtos").value_or(""), "450");
    EXPECT_EQ(
        pub.valorTexto(
               "select group_concat(codigo) from (select codigo from produtos where codigo in (1, 200, 201, 450))")
            .value_or(""),
        "1,200,201,450");
}

// A mark left by a run that did not end: a damaged work file is rebuilt from the template before the steps
// use it; a sound one is kept as it is.
TEST_F(ExecucaoExportacao, WorkFileLeftMarkedIsCheckedAndRebuiltWhenDamaged) {
    definirModeloArquivoTrabalho(test::modeloRetaguarda());
    // The template is a global setting. The destructor resets it even when an exception ends the
    // test early, so later tests do not inherit it.
    struct Restaura {
        ~Restaura() { definirModeloArquivoTrabalho({}); }
    } restaura;
    const auto trabalho = d / "tmp_retaguarda.db";
    // Both passes use the same work file. The sound one comes first; the second sets its rows
    // again before it damages the pages.
    for (const bool danificado : {false, true}) {
        SCOPED_TRACE(danificado ? "damaged" : "sound");
        // Each pass must see only its own log, or a rebuild message from one could satisfy the
        // check of the other.
        std::filesystem::remove(d / "log.txt");
        {
            // The inner block closes the connection before the raw bytes are overwritten and
            // before the run opens the file.
            SqliteDb db(trabalho);
            db.executar("delete from produtos; insert into produtos(codigo) values(77)");
        }
        if (danificado) {
            // Pages torn by a power cut: the middle of the file overwritten.
            std::fstream f(trabalho, std::ios::in | std::ios::out | std::ios::binary);
            // Bytes 4096 to 12287 are overwritten and the file keeps its length. The SQLite header
            // in the first 100 bytes stays intact, so the damage shows only when the pages are
            // checked.
            f.seekp(4096);
            f << std::string(8192, '\x5a');
        }
        test::escreverArquivo(marcaEscrita(trabalho), "");
        test::gerarTabelasErp(d.path(), "--tabelas prd,cli,emp,par");  // no usr.dbf: the file is published as found
        atualizarAll(d.path(), 1);
        EXPECT_TRUE(startsWith(sai(), "ok")) << sai() << log();
        EXPECT_EQ(contains(log(), " ERRO: Arquivo de trabalho danificado, reconstruído a partir do modelo: "),
                  danificado)
            << log();
        // Row 77 tells the two outcomes apart: it is still there when the file was kept (1) and
        // gone when the file came anew from the template (0).
        EXPECT_EQ(contarPublicado("produtos"), danificado ? 0 : 1);
        EXPECT_FALSE(std::filesystem::exists(marcaEscrita(trabalho)));
        SqliteDb db(trabalho, SqliteDb::Modo::Leitura);
        EXPECT_EQ(db.valorTexto("PRAGMA quick_check").value_or(""), "ok");
    }
}

TEST_F(ExecucaoExportacao, WithoutParOnlyTheParameterStepIsSkipped) {
    test::gerarTabelasErp(d.path(), "--tabelas usr,prd,cli,emp");
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "ok"));
    // emOrdem lets other lines stand between its texts, so it cannot prove that a step was left
    // out. This check does: the log has neither a start nor an error for the parameters.
    EXPECT_FALSE(contains(log(), "parametros"));
    emOrdem({" OK: Atualizado empresa SQLite", " Inicio de Otimização de banco", " OK: Otimizado."});
}

// usr.dbf decides for all the steps: without it none runs, although the other four tables are
// there.
TEST_F(ExecucaoExportacao, WithoutUsrTheWorkFileIsPublishedUnchanged) {
    test::gerarTabelasErp(d.path(), "--tabelas prd,cli,emp,par");
    {
        SqliteDb db(d / "tmp_retaguarda.db");
        // A row that is in no generated table. Finding exactly this one in the publication shows
        // that the products step neither emptied nor filled the table.
        db.executar("insert into produtos(codigo) values(77)");
    }
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "ok"));
    EXPECT_FALSE(contains(log(), "Inicio de atualização"));
    EXPECT_EQ(contarPublicado("produtos"), 1);
    // A table that was not loaded is not removed either, so its data is still there for a later
    // run.
    EXPECT_TRUE(existe("prd.dbf"));
}

TEST_F(ExecucaoExportacao, StepErrorLeavesTheOldPublication) {
    test::gerarTabelasErp(d.path());
    // Plain text instead of a database: if the run replaced or opened this file for writing, the
    // comparison below would show it.
    test::escreverArquivo(d / "retaguarda.db", "publicação anterior");
    {
        SqliteDb db(d / "tmp_retaguarda.db");
        // The trigger makes SQLite refuse the insert, so the step fails inside its batch, after
        // the connection and the users step have gone well.
        db.executar("CREATE TRIGGER f BEFORE INSERT ON produtos BEGIN SELECT RAISE(ABORT, 'disco cheio'); END;");
    }
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "erro"));
    EXPECT_EQ(test::lerArquivo(d / "retaguarda.db"), "publicação anterior");
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao atualizar produtos da empresa 1"));
    // A failed step ends the run before the closing line. A publication that fails does write that
    // line, as PublicationThatKeepsFailingEndsWithErro shows.
    EXPECT_FALSE(contains(log(), "Fim de atualização"));
    // Every table stays for the next run, and the ERP is told so.
    for (const char* f : {"usr.dbf", "prd.dbf", "cli.dbf", "emp.dbf", "par.dbf"}) EXPECT_TRUE(existe(f)) << f;
    EXPECT_TRUE(contains(saiTexto(), "; tabelas do ERP mantidas para a próxima exportação")) << saiTexto();
}

// The export folder is shared: a link planted there during an export reaches no file of someone else. A
// table under a link fails its step with the reason; a link at a name the run writes is replaced; a link
// at a name temporaries used to take is never used.
TEST_F(ExecucaoExportacao, PlantedLinksReachNoVictim) {
    test::TempDir fora;
    struct Caso {
        const char* nome;
        std::vector<const char*> links;
        std::string sai;  // sai.txt as the run leaves it begins so
        std::string log;  // the reason in log.txt
    };
    const Caso casos[] = {
        {"a DBF table",
         {"prd.dbf"},
         "erro\r\nErro ao atualizar produtos: prd.dbf: cannot be opened (é um link simbólico)",
         "prd.dbf: cannot be opened (é um link simbólico)"},
        {"the final names", {"retaguarda.db", "sai.txt"}, "ok\r\n", ""},
        {"the names temporaries used to take",
         {"sai.txt.tmp", "retaguarda.db.tmp", "tmp_retaguarda.db.tmp"},
         "ok\r\n",
         ""},
        {"the work file",
         {"tmp_retaguarda.db"},
         "erro\r\n",
         "é um link simbólico: " + (d / "tmp_retaguarda.db").string()},
        {"the work file's journal", {"tmp_retaguarda.db-journal"}, "erro\r\n", "unable to open database file"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Made again for each case, because a run that ends with ok has removed the tables and one
        // that fails has left them.
        test::gerarTabelasErp(d.path());
        // One entry for each link: where it leads, what that file held before the run, and whether
        // the file has to go back into the folder afterwards.
        struct Vitima {
            const char* link;
            std::filesystem::path caminho;
            std::string antes;
            bool movida;  // a file of the folder moved out, the link put in its place
        };
        std::vector<Vitima> vitimas;
        for (const char* l : c.links) {
            // The victims' folder serves all the cases, so the case name is part of the file name
            // and keeps them apart.
            const std::filesystem::path vitima = fora / (std::string(c.nome) + "-" + l);
            // A file already in the folder is moved out and linked back, so the link leads to
            // usable content, such as a readable prd.dbf, and only its being a link can stop the
            // run. In the second case sai.txt is such a file, left by the first; retaguarda.db
            // does not exist yet and goes through plantarLink.
            const bool movida = existe(l);
            if (movida) {
                std::filesystem::rename(d / l, vitima);
                std::filesystem::create_symlink(vitima, d / l);
            } else {
                test::plantarLink(d / l, vitima);
            }
            // Read before the run starts, so the later comparison shows any write that went
            // through the link.
            vitimas.push_back({l, vitima, test::lerArquivo(vitima), movida});
        }
        atualizarAll(d.path(), 1);
        EXPECT_TRUE(startsWith(saiTexto(), c.sai)) << saiTexto() << log();
        EXPECT_TRUE(contains(log(), c.log)) << log();
        std::filesystem::remove(d / "log.txt");
        for (const Vitima& v : vitimas) {
            EXPECT_EQ(test::lerArquivo(v.caminho), v.antes) << v.link;
            // Whatever now has the link's name is removed first, be it the link or the file that
            // replaced it. A moved file then returns, so the next case again finds the work file
            // and the tables at their own names.
            std::filesystem::remove(d / v.link);
            if (v.movida) std::filesystem::rename(v.caminho, d / v.link);
        }
        // symlink_status looks at the name itself and does not follow it. A file that was never
        // written also passes, as retaguarda.db does in the failing cases.
        for (const char* f : {"sai.txt", "retaguarda.db"})
            EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(d / f))) << f;
    }
}

// retaguarda.db takes its mode from the umask, never from the work file's (here 0600).
TEST_F(ExecucaoExportacao, ThePublicationTakesItsModeFromTheUmask) {
    // A publication that inherited this mode would be 0600 in both passes, which matches neither
    // expected value.
    std::filesystem::permissions(d / "tmp_retaguarda.db", static_cast<std::filesystem::perms>(0600));
    for (unsigned int umask : {0007u, 0022u}) {
        SCOPED_TRACE(umask);
        test::UmaskDoTeste u(umask);
        test::gerarTabelasErp(d.path());
        atualizarAll(d.path(), 1);
        ASSERT_EQ(sai(), "ok\r\n") << log();
        // 0666 under umask 0007 gives 0660, and under 0022 gives 0644. The second pass replaces
        // the files of the first, so it also shows that the old file's mode is not carried over.
        EXPECT_EQ(test::modoDe(d / "retaguarda.db"), 0666u & ~umask);
        EXPECT_EQ(test::modoDe(d / "sai.txt"), 0666u & ~umask);
    }
}

TEST_F(ExecucaoExportacao, ConnectionFailures) {
    struct Caso {
        const char* nome;
        std::string work;
        std::string conn;
    };
    // The values are copied here, before the loop overwrites the globals, so the second case gets
    // the real work file path back after the first has replaced it.
    const Caso casos[] = {
        {"no work file", "", gConnStrExport1},
        {"missing folder", gTmpRetaguarda1, "Initial Catalog=" + (d / "nada").string()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        gTmpRetaguarda1 = c.work;
        gConnStrExport1 = c.conn;
        std::filesystem::remove(d / "log.txt");
        // No tables are generated: the run must stop at the connection, before it looks for any
        // step to do.
        atualizarAll(d.path(), 1);
        EXPECT_TRUE(startsWith(sai(), "erro"));
        emOrdem({" ERRO: Erro ao conectar ao banco de dados (Exportar) - Empresa:1", " Mensagem de erro:"});
        EXPECT_FALSE(contains(log(), "Atualizando dados"));
        EXPECT_FALSE(existe("retaguarda.db"));
    }
}

TEST_F(ExecucaoExportacao, PublicationThatKeepsFailingEndsWithErro) {
    // A folder in the way of retaguarda.db can be neither deleted nor copied over.
    std::filesystem::create_directories(d / "retaguarda.db" / "x");
    // Without tables no step runs, so the publication is the only thing that can fail.
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "erro"));
    // There is a wait between attempts but none after the last, hence one fewer than the attempts:
    // three attempts would give two waits.
    EXPECT_EQ(sonos, std::vector<int>(static_cast<size_t>(kTentativasPublicacao - 1), 60000));
    emOrdem({" ERRO: Erro ao publicar retaguarda.db - Empresa:1",
             " Mensagem de erro:", " *** Fim de atualização Empresa 1 ***"});
}

TEST_F(ExecucaoExportacao, CompanyTwoReportsInItsOwnFolder) {
    test::TempDir pasta2;
    // Company 2 needs a work file of its own in its own folder; the fixture's SetUp names only the
    // one of company 1.
    test::copiarModelo(pasta2.path());
    gConfig.usarEmp2 = "S";
    gConfig.emp2.path_export = pasta2.path().string();
    gTmpRetaguarda2 = (pasta2 / "tmp_retaguarda.db").string();
    gConnStrExport2 = "Mode=ReadWrite;Initial Catalog=" + pasta2.path().string();
    test::gerarTabelasErp(pasta2.path(), "--produtos 3");
    atualizarAll(pasta2.path(), 2);
    EXPECT_TRUE(startsWith(test::lerArquivo(pasta2 / "sai.txt"), "ok"));
    EXPECT_FALSE(existe("sai.txt"));
    EXPECT_TRUE(std::filesystem::exists(pasta2 / "retaguarda.db"));
    // The log stays in the fixture's folder for both companies; only sai.txt and the publication
    // follow the company's own folder.
    EXPECT_TRUE(contains(log(), " *** Atualizando dados da empresa 2 ***"));
    EXPECT_FALSE(gConfig.emp2.produtos.empty());
    EXPECT_TRUE(gConfig.emp1.produtos.empty());
}

// Three runs on one work file: a step fails, then no step runs, then all succeed. What the first
// run leaves in the file decides the outcome of the second.
TEST_F(ExecucaoExportacao, HalfFilledWorkFileIsNeverPublishedAndTheRunSaysWhy) {
    test::escreverArquivo(d / "retaguarda.db", "publicação anterior");
    {
        SqliteDb db(d / "tmp_retaguarda.db");
        db.executar("CREATE TRIGGER f BEFORE INSERT ON produtos BEGIN SELECT RAISE(ABORT, 'disco cheio'); END;");
    }
    test::gerarTabelasErp(d.path());
    atualizarAll(d.path(), 1);
    EXPECT_EQ(saiTexto(),
              "erro\r\nErro ao atualizar produtos: disco cheio; tabelas do ERP mantidas para a próxima exportação\r\n");
    emOrdem({"ERRO: Erro ao atualizar produtos da empresa 1", " ERRO: Exportação interrompida em produtos - Empresa:1",
             "\r\nErro-disco cheio\r\n"});

    // The ERP then asks for an export without the tables: the half-filled file stays unpublished.
    for (const char* f : {"usr.dbf", "prd.dbf", "cli.dbf", "emp.dbf", "par.dbf"}) std::filesystem::remove(d / f);
    // Without usr.dbf the work file would normally be published as it stands. The failure noted by
    // the earlier run stops that, and its reason is quoted again in sai.txt.
    atualizarAll(d.path(), 1);
    EXPECT_EQ(saiTexto(),
              "erro\r\ntmp_retaguarda.db incompleto, não publicado (Erro ao atualizar produtos: disco cheio)\r\n");
    EXPECT_EQ(test::lerArquivo(d / "retaguarda.db"), "publicação anterior");

    // A run whose steps all end well clears the mark and publishes.
    {
        SqliteDb db(d / "tmp_retaguarda.db");
        // The trigger is stored in the work file, so it would fail every later run until it is
        // dropped.
        db.executar("DROP TRIGGER f");
    }
    test::gerarTabelasErp(d.path());
    atualizarAll(d.path(), 1);
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(contarPublicado("produtos"), 20);
    SqliteDb publicado(d / "retaguarda.db", SqliteDb::Modo::Leitura);
    // The mark is an object inside the database and would travel with the published copy. No row
    // means an empty optional, which counts as false.
    EXPECT_FALSE(publicado.valorTexto("select name from sqlite_master where name = 'exportacao_incompleta'"));
}

TEST_F(ExecucaoExportacao, EveryFailedRunSaysWhyInSaiAndTheLog) {
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::string sai;  // the second line of sai.txt begins so
        std::string log;  // a line of log.txt
        bool publicado;
    };
    const Caso casos[] = {
        {"schema upkeep fails", [&] { SqliteDb(d / "tmp_retaguarda.db").executar("DROP TABLE produtos"); },
         "Erro ao atualizar produtos: ", " ERRO: Exportação interrompida em produtos - Empresa:1", false},
        {"a client batch fails",
         [&] {
             SqliteDb db(d / "tmp_retaguarda.db");
             // One refused code loses its whole batch: the run generates 10 clients, all in one
             // batch, so all 10 are reported. The run still goes on to publish.
             falharNoCodigo(db, "clientes", 3);
         },
         "10 clientes não gravados", " ERRO: 10 clientes não gravados - Empresa:1", true},
        {"matriz.txt cannot be written",
         [&] {
             gConfig.usaFTP = "S";
             // A folder of that name keeps the file from being written. The FTP part comes after
             // the publication, so retaguarda.db is already in place when it fails.
             std::filesystem::create_directories(d / "matriz.txt");
         },
         "envioFtp() -> ", " ERRO: Erro ao enviar retaguarda.db para o FTP", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The fixture is ended and started by hand to give each case an empty folder. TearDown
        // comes before the deletion and SetUp after the folder exists again; the framework's own
        // calls still pair up with these.
        TearDown();
        std::filesystem::remove_all(d.path());
        std::filesystem::create_directories(d.path());
        SetUp();
        test::gerarTabelasErp(d.path());
        // This must follow SetUp, which renews the folder's contents and settings, and come before
        // the run.
        c.preparar();
        atualizarAll(d.path(), 1);
        EXPECT_TRUE(startsWith(saiTexto(), "erro\r\n" + c.sai)) << saiTexto();
        EXPECT_TRUE(contains(log(), c.log)) << log();
        EXPECT_EQ(existe("retaguarda.db"), c.publicado);
        EXPECT_TRUE(contains(log(), " *** Fim de atualização Empresa 1 ***") == c.publicado) << log();
    }
}

}  // namespace
}  // namespace zarn
