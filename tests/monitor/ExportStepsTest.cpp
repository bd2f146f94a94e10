// ZARN_TEST_THREADS: the product and client steps read and convert their DBF records on a thread of their own.
// ZARN_TEST_LOCALE: the mobile database's numbers.
#include "export/ExportSteps.h"

#include <cmath>

#include "ExportTestSupport.h"
#include "base/Errors.h"
#include "base/TextUtil.h"
#include "dbf/DbfReader.h"
#include "export/ExportColumns.h"
#include "export/ExportStep.h"
#include "export/SchemaUpkeep.h"

namespace zarn {
namespace {

using test::PastaExportacao;

// Calls the export steps one by one on an open connection, without atualizarAll around them. An
// exception from a step therefore reaches the test, and the tables stay in the folder.
class PassosExportacao : public PastaExportacao {
protected:
    void SetUp() override {
        PastaExportacao::SetUp();
        conectar();
    }
    // The same connection that the steps use, so triggers set here act on their inserts and an
    // open transaction of theirs is visible.
    SqliteDb& db() { return conexoesExportacao().banco; }
    std::vector<std::string> colunas(const std::string& tabela) {
        std::vector<std::string> r;
        // In each row of table_info column 0 is the position and column 1 the name. A table that
        // does not exist gives no rows, hence an empty list and no error.
        SqliteStmt st = db().preparar("PRAGMA table_info('" + tabela + "')");
        while (st.passo()) r.push_back(st.texto(1));
        return r;
    }
    // The stored statements of all tables, indexes and triggers in one text, so any change of the
    // schema changes it. Entries without a statement are skipped by group_concat.
    std::string esquema() { return db().valorTexto("select group_concat(sql, ';') from sqlite_master").value_or(""); }
};

TEST_F(PassosExportacao, SchemaUpkeepAddsTheLaterColumnsOnceAndCreatesParametros) {
    verificarEstruturaUsuarios();
    verificarEstruturaProdutos();
    verificarEstruturaClientes();
    verificarEstruturaParametros();
    EXPECT_EQ(colunas("usuarios").size(), 8u);
    EXPECT_EQ(colunas("produtos").size(), 56u);
    EXPECT_EQ(colunas("clientes").size(), 25u);
    EXPECT_EQ(colunas("parametros").size(), 20u);
    // SQLite gives a default as SQL source, so the quotes belong to the expected value.
    EXPECT_EQ(db().valorTexto("select dflt_value from pragma_table_info('parametros') where name='lib_bloq'"), "'S'");
    const std::string antes = esquema();
    // The second round finds every column present and must leave the schema text exactly as it
    // was.
    verificarEstruturaUsuarios();
    verificarEstruturaProdutos();
    verificarEstruturaClientes();
    verificarEstruturaParametros();
    EXPECT_EQ(esquema(), antes);
}

TEST_F(PassosExportacao, ClientsWithUfButNoBairroKeepGroupOneAndFailOnInsert) {
    // A uf column alone is enough for the upkeep to take its group of columns as done: bairro is
    // not added, and the insert of the client step then fails.
    db().executar("ALTER TABLE clientes ADD uf char(2)");
    verificarEstruturaClientes();
    const auto c = colunas("clientes");
    EXPECT_EQ(std::count(c.begin(), c.end(), "bairro"), 0);
    test::gerarTabelasErp(d.path(), "--tabelas cli --clientes 3");
    atualizarClientes(d.path(), 1);  // the failing batch is reported, the step ends normally
    EXPECT_EQ(contar("clientes"), 0);
    EXPECT_TRUE(startsWith(sai(), "erro"));
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao inserir no banco de dados de clientes"));
    EXPECT_TRUE(contains(log(), "ErroBanco-"));
}

TEST_F(PassosExportacao, UserGroupErrorsAreLoggedAndTheStepGoesOn) {
    // With the table gone its upkeep cannot succeed. The call must return normally all the same
    // and leave the error in the log.
    db().executar("DROP TABLE usuarios");
    verificarEstruturaUsuarios();
    EXPECT_TRUE(contains(log(), "Erro struct usuarios\r\nErroBanco-"));
}

TEST_F(PassosExportacao, ProductBatchesOf0_200_401) {
    // No row at all, exactly one full batch, and two full batches with a single row left over (200
    // + 200 + 1).
    for (int n : {0, 200, 401}) {
        SCOPED_TRACE(n);
        test::gerarTabelasErp(d.path(), "--tabelas prd --produtos " + std::to_string(n));
        atualizarProdutos(d.path(), 1);
        // The table holds n rows after each pass, not the sum of the passes, because the step
        // empties it before it inserts.
        EXPECT_EQ(contar("produtos"), n);
        EXPECT_TRUE(existe("prd.dbf"));  // the run consumes the tables, not the step
        EXPECT_FALSE(gConfig.emp1.produtos.empty());
        EXPECT_FALSE(db().emTransacao());
    }
    SqliteStmt st = db().preparar("select min(codigo), max(codigo), min(rowid) from produtos");
    ASSERT_TRUE(st.passo());
    EXPECT_EQ(st.inteiro(0), 1);
    EXPECT_EQ(st.inteiro(1), 401);
    EXPECT_TRUE(contains(test::lerArquivo(d / "monitor.ini"), "produtos=" + gConfig.emp1.produtos));
    // One refresh of the dates for company 1 in each of the three passes, the one without products
    // included.
    EXPECT_EQ(visao.datas, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(std::find(visao.mensagens.begin(), visao.mensagens.end(), "Lendo DBF de prdodutos") !=
                visao.mensagens.end());
}

TEST_F(PassosExportacao, ProductErrorInTheThirdBatchKeepsTheFirst400) {
    test::gerarTabelasErp(d.path(), "--tabelas prd --produtos 450");
    verificarEstruturaProdutos();
    // 450 products go in as 1-200, 201-400 and 401-450. Code 405 falls in the third batch, so the
    // first two are already committed and 400 rows stay.
    falharNoCodigo(db(), "produtos", 405);
    EXPECT_THROW(atualizarProdutos(d.path(), 1), Erro);
    EXPECT_EQ(contar("produtos"), 400);
    EXPECT_TRUE(existe("prd.dbf"));
    // The date is set only after the whole step, so a step that failed halfway leaves it empty.
    EXPECT_TRUE(gConfig.emp1.produtos.empty());
    EXPECT_FALSE(db().emTransacao());
    const std::string l = log();
    EXPECT_TRUE(contains(
        l, "ERRO: Erro ao atualizar produtos da empresa 1\r\nComando: insert into\r\nErroBanco-falha de teste"))
        << l;
}

TEST_F(PassosExportacao, ProductResetErrorAndMissingTable) {
    // The missing table is noticed before the first insert, so the log names the earlier phase,
    // "delete sequence", and a file error instead of a database error.
    EXPECT_THROW(atualizarProdutos(d.path(), 1), Erro);  // no prd.dbf
    EXPECT_TRUE(
        contains(log(), "ERRO: Erro ao atualizar produtos da empresa 1\r\nComando: delete sequence\r\nErroArquivo-"));
}

TEST_F(PassosExportacao, ClientsFailingSecondBatchOf650AreReportedAndTheRestWritten) {
    test::gerarTabelasErp(d.path(), "--tabelas cli --clientes 650");
    verificarEstruturaClientes();
    // 650 clients make three batches of 200 and one of 50. Code 250 fails the batch 201-400, and
    // 650 - 200 leaves 450. Unlike the product step, this one does not throw and goes on with the
    // next batch.
    falharNoCodigo(db(), "clientes", 250);
    atualizarClientes(d.path(), 1);
    EXPECT_EQ(contar("clientes"), 450);
    EXPECT_EQ(contar("clientes where codigo between 201 and 400"), 0);
    EXPECT_TRUE(startsWith(sai(), "erro"));
    const std::string l = log();
    // The first and the last occurrence are at the same place, so the message is not repeated for
    // the later batches.
    EXPECT_EQ(l.find("Erro ao inserir"), l.rfind("Erro ao inserir"));
    EXPECT_TRUE(existe("cli.dbf"));  // the run consumes the tables, not the step
    // The date is set although a batch was lost: for clients that counts as a finished step.
    EXPECT_FALSE(gConfig.emp1.clientes.empty());
    // COMPLEM never reaches the database.
    const auto c = colunas("clientes");
    EXPECT_EQ(std::count(c.begin(), c.end(), "complem"), 0);
}

TEST_F(PassosExportacao, UsersAllOrNothing) {
    test::gerarTabelasErp(d.path(), "--tabelas usr --usuarios 450");
    atualizarUsuarios(d.path(), 1);
    EXPECT_EQ(contar("usuarios"), 450);
    // The quote inside the password must come back unchanged.
    EXPECT_EQ(db().valorTexto("select senha from usuarios where codigo = 1"), "s0000'x");
    EXPECT_TRUE(existe("usr.dbf"));  // the run consumes the tables, not the step

    test::gerarTabelasErp(d.path(), "--tabelas usr --usuarios 450");
    // Set only now, since the first load had to succeed. Code 449 is close to the end, so nearly
    // all the rows have been inserted when it fails.
    falharNoCodigo(db(), "usuarios", 449);
    EXPECT_THROW(atualizarUsuarios(d.path(), 1), Erro);
    // Neither the 448 rows before the failure nor the 450 of the first load remain: users are not
    // committed in batches, and the emptying of the table is not undone.
    EXPECT_EQ(contar("usuarios"), 0);
    EXPECT_TRUE(existe("usr.dbf"));
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao atualizar usuarios empresa 1\r\nComando: insert into\r\n"));
}

TEST_F(PassosExportacao, CompanyAndParameters) {
    test::gerarTabelasErp(d.path(), "--tabelas emp,par --empresas 2 --parametros 3");
    atualizarEmpresa(d.path(), 1);
    EXPECT_EQ(contar("empresa"), 2);
    EXPECT_EQ(db().valorTexto("select nFant from empresa where rowid = 1"), "Distribuidora Pão & Cia 1");
    atualizarParametros(d.path(), 1);
    // PAR has three records here, yet the table takes a single row.
    EXPECT_EQ(contar("parametros"), 1);
    // In SQLite, joining with NULL gives NULL, so this one text proves that both columns have a
    // value.
    EXPECT_EQ(db().valorTexto("select data_db || nome_tab3 from parametros"), "20240115Tab3ç");
    EXPECT_TRUE(existe("emp.dbf"));  // the run consumes the tables, not the step
    EXPECT_TRUE(existe("par.dbf"));  // the run consumes the tables, not the step

    // An empty PAR still gives one row of empty texts.
    test::gerarTabelasErp(d.path(), "--tabelas par --parametros 0");
    atualizarParametros(d.path(), 1);
    EXPECT_EQ(contar("parametros"), 1);
    // The columns must hold empty text and not NULL: a comparison with NULL would not count the
    // row, and typeof would answer "null".
    EXPECT_EQ(db().valorTexto("select count(*) from parametros where data_db = '' and clonar_ped = '' "
                              "and typeof(lib_bloq) = 'text'"),
              "1");
    // Optimizing the file must not lose rows.
    otimizarBanco();
    EXPECT_EQ(contar("empresa"), 2);
}

// An ERP that writes cp850 and leaves the language byte 0: the setting names the code page; a byte that
// names one still wins over the setting.
TEST_F(PassosExportacao, TablesWithoutLanguageByteAreReadInTheConfiguredCodePage) {
    struct Caso {
        const char* opcoes;
        CodePage ajuste;
        const char* esperado;
    };
    // The first two cases read the same bytes under different settings: 0xC6 is ã in cp850 and Æ
    // in cp1252. In the third the table names cp1252 itself, so the cp850 setting has no effect.
    const Caso casos[] = {
        {"--codepage cp850 --sem-idioma", CodePage::Cp850, "Distribuidora Pão & Cia 1"},
        {"--codepage cp850 --sem-idioma", CodePage::Cp1252, "Distribuidora PÆo & Cia 1"},  // cp850's ã read as cp1252
        {"--codepage cp1252", CodePage::Cp850, "Distribuidora Pão & Cia 1"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.opcoes);
        gConfig.codepageDbf = c.ajuste;
        test::gerarTabelasErp(d.path(), std::string("--tabelas emp --empresas 1 ") + c.opcoes);
        atualizarEmpresa(d.path(), 1);
        EXPECT_EQ(db().valorTexto("select nFant from empresa where rowid = 1"), c.esperado);
    }
}

TEST_F(PassosExportacao, CompanyTwoStampsOnlyItsOwnDates) {
    gConfig.usarEmp2 = "S";
    // Company 2 exports from the same folder as company 1, so only the company number passed to
    // the step can keep the dates apart.
    gConfig.emp2.path_export = d.path().string();
    gConfig.emp1.produtos = "01/01/2020 00:00:00";
    test::gerarTabelasErp(d.path(), "--tabelas prd --produtos 3");
    atualizarProdutos(d.path(), 2);
    EXPECT_EQ(gConfig.emp1.produtos, "01/01/2020 00:00:00");
    EXPECT_FALSE(gConfig.emp2.produtos.empty());
    // The key of company 2 has the suffix 2; company 1 writes plain "produtos=".
    EXPECT_TRUE(contains(test::lerArquivo(d / "monitor.ini"), "produtos2=" + gConfig.emp2.produtos));
    EXPECT_EQ(visao.datas, std::vector<int>{2});
}

// Every row gives a value for every parameter (the texts are bound where the row keeps them, so none may be
// left over from another row): a row with fewer values fails its batch, and the next batch goes on.
TEST_F(PassosExportacao, ARowWithoutAValueForEveryParameterFailsItsBatch) {
    db().executar("create table lote (a integer, b text)");
    LoteInsercao lote(db(), "insert into lote(a, b) values(?,?)");
    lote.iniciar();
    lote.inserir({ValorSql::deInteiro(1), ValorSql::deTexto("um")});
    // The value for b is missing. inserir does not report it: the failure comes out at concluir,
    // after a further complete row has been accepted.
    lote.inserir({ValorSql::deInteiro(2)});
    lote.inserir({ValorSql::deInteiro(3), ValorSql::deTexto("três")});
    EXPECT_THROW(lote.concluir(), ErroBanco);
    // Rows 1 and 3 were complete but share the batch with the faulty one, so they are lost with
    // it.
    EXPECT_EQ(db().valorTexto("select count(*) from lote"), "0");
    // The same object is used again after the failure; iniciar must start clean, with no error or
    // row left from the last batch.
    lote.iniciar();
    lote.inserir({ValorSql::deInteiro(4), ValorSql::deTexto("quatro")});
    lote.inserir({ValorSql::deReal(5.5), ValorSql::deTexto("")});
    lote.concluir();
    // 5.5 stays a real although the column is declared integer, since SQLite converts only when
    // nothing is lost. The empty text is really stored: a NULL would have dropped that row from
    // the list.
    EXPECT_EQ(db().valorTexto("select group_concat(a || '=' || b, ';') from lote"), "4=quatro;5.5=");
}

// The rows hold exactly what the statement texts of the conversion rules would store: the same file is
// loaded both ways and compared value by value, types included.
TEST_F(PassosExportacao, StoredValuesEqualThoseOfTheRulesStatementTexts) {
    test::gerarTabelasErp(d.path(), "--tabelas prd,cli --produtos 300 --clientes 50");
    test::TempDir outra;
    test::copiarModelo(outra.path());
    // A second database from the same template. It is filled by plain SQL text and serves as the
    // reference for the rows the steps bind.
    SqliteDb ref(outra / "tmp_retaguarda.db");
    struct Tabela {
        const char* nome;
        const char* dbf;
        const std::vector<Coluna>& colunas;
    };
    for (const Tabela t :
         {Tabela{"produtos", "prd", colunasProdutos()}, Tabela{"clientes", "cli", colunasClientes()}}) {
        SCOPED_TRACE(t.nome);
        {
            // The upkeep functions work on the shared connection and take no database, so the
            // reference is put in its place while they run. The second swap must follow before the
            // step is called, or the step would fill the reference.
            std::swap(conexoesExportacao().banco, ref);
            std::string nome = t.nome;
            if (nome == "produtos")
                verificarEstruturaProdutos();
            else
                verificarEstruturaClientes();
            std::swap(conexoesExportacao().banco, ref);
            DbfReader r(d.path(), t.dbf);
            std::string script = "BEGIN;";
            // Each record becomes one insert, with names and literals taken from the same column
            // list in the same order. All of them run as one script in one transaction.
            while (r.proximo()) {
                script += " insert into " + nome + "(";
                for (size_t i = 0; i < t.colunas.size(); ++i) script += (i ? ", " : "") + t.colunas[i].nome;
                script += ")  values(";
                for (size_t i = 0; i < t.colunas.size(); ++i)
                    script += (i ? "," : "") + literalDoCampo(r, r.indice(t.colunas[i].campo), t.colunas[i].regra);
                script += ");";
            }
            ref.executar(script + " COMMIT;");
        }
        if (std::string(t.nome) == "produtos")
            atualizarProdutos(d.path(), 1);
        else
            atualizarClientes(d.path(), 1);

        std::string lista;
        // Each column is followed by its typeof, so a number 1 and a text '1' count as different
        // although both read back as "1".
        for (const auto& c : t.colunas) lista += (lista.empty() ? "" : ", ") + c.nome + ", typeof(" + c.nome + ")";
        const std::string sql = "select " + lista + " from " + std::string(t.nome) + " order by rowid";
        // Both sides insert in the order of the file, so ordering by rowid puts the same record
        // side by side.
        SqliteStmt a = db().preparar(sql), b = ref.preparar(sql);
        int linhas = 0;
        while (a.passo()) {
            ASSERT_TRUE(b.passo());
            ++linhas;
            for (int c = 0; c < a.colunas(); ++c) {
                // Reals are compared as numbers and must be equal to the last bit; text could hide
                // a difference in the digits it leaves out.
                if (a.tipo(c) == SqliteStmt::Classe::Real)
                    ASSERT_EQ(a.real(c), b.real(c)) << a.nomeColuna(c);
                else
                    ASSERT_EQ(a.texto(c), b.texto(c)) << a.nomeColuna(c) << " row " << linhas;
            }
        }
        // The ASSERT in the loop catches a reference with fewer rows and this line one with more.
        // The next line keeps two empty tables from passing as equal.
        EXPECT_FALSE(b.passo());
        EXPECT_GT(linhas, 0);
    }
    // Spot checks of the rules on the sample rows.
    EXPECT_EQ(db().valorTexto("select descricao from produtos where codigo = 2"), "Açúcar Pão D'Ávila nº 1");
    EXPECT_EQ(db().valorTexto("select imagem || '|' || data_promo from produtos where codigo = 1"),
              "prod1.jpg|01/01/24");
    EXPECT_EQ(db().valorTexto("select data_promo from produtos where codigo = 2"), "30/12/99");
    EXPECT_EQ(db().valorTexto("select group_concat(qtdmin) from produtos where codigo <= 4"), "0,2,2,4");
    // The zero must be kept with its decimal part; an integer zero would read back as "0".
    EXPECT_EQ(db().valorTexto("select valor_6 from produtos where codigo = 2"), "0.0");
}

}  // namespace
}  // namespace zarn
