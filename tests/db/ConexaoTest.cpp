/*
 * Runs TConexao against a real MariaDB server and checks connecting, single statements, batches,
 * scripts, blobs, row copies and generated inserts and updates. The fixture gives each of its
 * tests an empty zarn database and two ini files, one for the Monitor form and one for the
 * OrderDesk form, so a test that changes a setting does it before it builds the object. The forms
 * differ mainly in how they fail: where the Monitor throws, the OrderDesk mostly returns false,
 * and several tests run the same text through both. Results are read back through a DataSet or
 * through servidor(), one server shared by the tests, so a test that stops it has to start it
 * again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MariaDbServer.h"
#include "TempDir.h"
#include "base/Errors.h"
#include "base/FormaPrograma.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"

namespace zarn {
namespace {

using test::MariaDbServer;
namespace fs = std::filesystem;

// The database, the folder globals and the ini files are set up again before each test, so no test
// depends on rows or settings left by another. The order in SetUp matters: the desk folder must
// exist before config.ini is written into it, and the CNPJ is added to a file that escreverIni has
// already produced.
class ConexaoTest : public testing::Test {
protected:
    // The drop comes first because the server outlives the test and may still hold the zarn
    // database of the one before.
    void SetUp() override {
        servidor().executar("DROP DATABASE IF EXISTS zarn; CREATE DATABASE zarn CHARACTER SET utf8mb4;");
        gPastaPrograma = dir_.path();
        definirPastaLog(dir_.path());
        servidor().escreverIni(dir_ / "monitor.ini");
        fs::create_directories(dir_ / "desk");
        definirPastaOrderDesk(dir_ / "desk");
        servidor().escreverIni(dir_ / "desk" / "config.ini");
        // The file is loaded, given one more key and saved, so the connection settings already in
        // it stay beside the CNPJ.
        IniFile ini(dir_ / "desk" / "config.ini");
        ini.writeString("DADOS", "CNPJ", "1234");
        ini.save();
    }
    static MariaDbServer& servidor() { return MariaDbServer::compartilhado(); }
    // Rewrites only the PORT key of an existing ini file. It affects a TConexao built afterwards,
    // which is why callers use it before they create their objects.
    void apontarPara(const fs::path& ini, int porta) {
        IniFile f(ini);
        f.writeString("DADOS", "PORT", std::to_string(porta));
        f.save();
    }
    test::TempDir dir_;
};

// The decision is made on the text and not on the grammar: "select" or "returning" anywhere in it,
// in either case, is enough. So the literal 'preselected' counts as a query, while "selecao" does
// not, because its letters part from "select" after "selec". Opening a statement that gives no
// rows as a query is harmless here; a later test shows that such an update is still carried out.
TEST(ConexaoDecisao, SelectOrReturningOpensAQuery) {
    struct {
        const char* sql;
        bool consulta;
    } casos[] = {{"select 1", true},
                 {"insert into a select * from b", true},
                 {"update a set x = (SELECT max(y) from b)", true},
                 {"insert into a values ('preselected')", true},
                 {"delete from a returning id", true},
                 {"update a set x = 1", false},
                 {"create table selecao (x int)", false},
                 {"", false}};
    for (auto& c : casos) EXPECT_EQ(abreComoConsulta(c.sql), c.consulta) << c.sql;
}

// No server is needed: each error is thrown and caught locally and only its translation is
// compared. The form is set first because the object is built without one and takes the current
// default. The program folder is an empty temporary one, which the Monitor form accepts at
// construction, unlike the OrderDesk form without its config.ini.
TEST(ConexaoMensagens, TranslatesErrors) {
    definirFormaConexao(FormaConexao::Monitor);
    test::TempDir d;
    gPastaPrograma = d.path();
    TConexao c;
    EXPECT_EQ(c.Msg(), "Criando componente de conexão");
    // The translation depends on both the type and the text of the error. An ErroBanco with a
    // known phrase gets its own message, in English or Portuguese wording, and any other one is
    // shown after "Erro encontrado:". An ErroMySQL keeps the server's words after "Erro de
    // sistema:", as a plain runtime_error does.
    struct {
        std::function<void()> lancar;
        std::string msg;
    } casos[] = {
        {[] { throw ErroBanco("FATAL: postgres password authentication failed"); },
         "Usuário / Senha Postgres Invalido"},
        {[] { throw ErroBanco("could not translate host name \"x\""); }, "HostName não encontrado\rHost: "},
        {[] { throw ErroBanco("o banco de dados \"x\" não existe"); }, "DataBase Name não Existe"},
        {[] { throw ErroBanco("other"); }, "Erro encontrado: \rother"},
        {[] { throw ErroMySQL("Can't connect to server on 'x'", 2002); },
         "Erro de sistema: Can't connect to server on 'x'"},
        {[] { throw ErroArquivo("x"); },
         "O arquivo de configuração não pode ser criado/acessado na pasta do aplicativo."},
        {[] { throw std::runtime_error("boom"); }, "Erro de sistema: boom"},
    };
    for (auto& caso : casos) {
        try {
            caso.lancar();
        } catch (const std::exception& e) {
            // The error is caught as std::exception but by reference, so its real type is still
            // there for TrataMsgException to tell apart. Catching by value would cut it down to
            // the base class.
            c.TrataMsgException(e);
        }
        EXPECT_EQ(c.Msg(), caso.msg);
    }
}

TEST_F(ConexaoTest, ConnectsOnceAndDisconnects) {
    // Both forms must behave alike when the server answers, so the same steps run for each.
    for (FormaConexao forma : {FormaConexao::Monitor, FormaConexao::OrderDesk}) {
        TConexao c(forma);
        EXPECT_EQ(c.DBName(), "zarn");
        EXPECT_EQ(c.DriverId(), "MySQL");
        // Disconnecting an object that has no open connection reports false and is not an error.
        EXPECT_FALSE(c.DesConectar());
        ASSERT_TRUE(c.Conectar());
        // Host and port are joined without a separator, so port 3307 would read "127.0.0.13307".
        EXPECT_EQ(c.Msg(), "Conectado ao Servidor: 127.0.0.1" + std::to_string(servidor().porta()));
        // A marker text shows that the second Conectar returns early: a new connection would have
        // replaced it with the "Conectado" message. The disconnections below must leave it alone
        // as well.
        c.setMsg("unchanged");
        EXPECT_TRUE(c.Conectar());
        EXPECT_EQ(c.Msg(), "unchanged");
        EXPECT_TRUE(c.DesConectar());
        EXPECT_FALSE(c.DesConectar());
        EXPECT_EQ(c.Msg(), "unchanged");
    }
    TConexao desk(FormaConexao::OrderDesk);
    EXPECT_EQ(desk.Cnpj(), "1234");
    EXPECT_EQ(desk.Password(), MariaDbServer::kSenha);
}

// Port 1 on the local machine has no server, so the connection fails in both forms. The Monitor
// passes the error on after storing its translation in Msg, and the OrderDesk turns the same
// failure into false.
TEST_F(ConexaoTest, UnreachableServerRaisesInTheMonitorAndReturnsFalseInTheOrderDesk) {
    apontarPara(dir_ / "monitor.ini", 1);
    apontarPara(dir_ / "desk" / "config.ini", 1);
    TConexao monitor(FormaConexao::Monitor);
    try {
        monitor.Conectar();
        FAIL() << "no error";
    } catch (const ErroMySQL& e) {
        // Only a part of the text is compared, because the rest of the client library's message
        // names the host and the error code.
        EXPECT_NE(std::string(e.what()).find("Can't connect"), std::string::npos) << e.what();
        EXPECT_EQ(monitor.Msg(), std::string("Erro de sistema: ") + e.what());
    }
    EXPECT_FALSE(monitor.conectado());
    TConexao desk(FormaConexao::OrderDesk);
    EXPECT_FALSE(desk.Conectar());
    // Neither call is preceded by a successful Conectar: the statement operations try to connect
    // by themselves, and the failure comes back in the manner of the form, false here and
    // ErroMySQL for the Monitor below.
    EXPECT_FALSE(desk.ExeSQLQuery("select 1"));
    DataSet ds;
    EXPECT_FALSE(desk.ExeSQLProvider("select 1", ds));
    EXPECT_THROW(monitor.ExeSQLQuery("select 1"), ErroMySQL);
}

// The missing file is found in the constructor, so no OrderDesk object can exist without its
// settings. This is one case where that form throws instead of returning false.
TEST_F(ConexaoTest, OrderDeskWithoutConfigIni) {
    fs::remove(dir_ / "desk" / "config.ini");
    try {
        TConexao c(FormaConexao::OrderDesk);
        FAIL() << "created";
    } catch (const ErroArquivo& e) {
        EXPECT_STREQ(e.what(), "Arquivo de configuração nao encontrado");
    }
}

TEST_F(ConexaoTest, ProviderHoldsTypedRowsAndKeepsColumnsOfAnEmptySelect) {
    TConexao c(FormaConexao::Monitor);
    c.Conectar();
    // One column for each kind of type that the reading has to tell apart. The expected types
    // further down follow this column order, so a column added here needs its entry there.
    ASSERT_TRUE(c.ExeSQLQuery(
        "create table p (id int auto_increment primary key, numero int, razao varchar(60), total decimal(12,2), "
        "data datetime, dia date, obs text, peso double, grande bigint)"));
    ASSERT_TRUE(
        c.ExeSQLQuery("insert into p (numero, razao, total, data, dia, obs, peso, grande) values "
                      "(12, 'São João', 1234.5, '2023-12-31 10:15:00', '2024-02-29', 'a\\nb', 0.125, "
                      "9000000000), (9, null, null, null, null, null, null, null)"));
    DataSet ds;
    // The dataset starts with a column of its own, so that the count of nine below also proves
    // that a read replaces earlier columns and does not add to them.
    ds.definirCampos({{"velho"}});
    ASSERT_TRUE(c.ExeSQLProvider("select * from p order by id", ds));
    ASSERT_EQ(ds.quantidade(), 2);
    ASSERT_EQ(ds.numCampos(), 9);
    EXPECT_TRUE(ds.aberto());
    std::vector<TipoCampo> tipos = {TipoCampo::Inteiro, TipoCampo::Inteiro,  TipoCampo::Texto,
                                    TipoCampo::Decimal, TipoCampo::DataHora, TipoCampo::Data,
                                    TipoCampo::Memo,    TipoCampo::Real,     TipoCampo::InteiroLongo};
    for (size_t i = 0; i < tipos.size(); ++i) EXPECT_EQ(ds.campos()[i].tipo, tipos[i]) << ds.campos()[i].nome;
    // The size of a varchar is counted in characters: 60, although utf8mb4 may take up to four
    // bytes for each. For decimal(12,2) it is the 12 digits of the precision, without room for
    // sign or point.
    EXPECT_EQ(ds.campos()[2].tamanho, 60);
    EXPECT_EQ(ds.campos()[3].tamanho, 12);
    EXPECT_EQ(ds.campos()[3].decimais, 2);
    EXPECT_EQ(ds.texto("razao"), "São João");
    // The server sends 1234.50; texto shows a decimal comma and drops the closing zero, giving
    // "1234,5".
    EXPECT_EQ(ds.texto("total"), "1234,5");
    EXPECT_EQ(ds.texto("data"), "31/12/2023 10:15:00");
    EXPECT_EQ(ds.texto("dia"), "29/02/2024");
    EXPECT_EQ(ds.texto("obs"), "a\nb");
    // 9000000000 does not fit in 32 bits, so this fails if the value passes through a plain int on
    // its way.
    EXPECT_EQ(ds.inteiro("grande"), 9000000000LL);
    ds.proximo();
    EXPECT_TRUE(ds.nulo("razao"));
    EXPECT_TRUE(ds.nulo("data"));

    // No row has numero -1. The columns must still come from the result's description, because
    // they cannot be worked out from rows that are not there.
    ASSERT_TRUE(c.ExeSQLProvider("select * from p where numero = -1", ds));
    EXPECT_EQ(ds.quantidade(), 0);
    EXPECT_EQ(ds.numCampos(), 9);
    EXPECT_TRUE(ds.temCampo("razao"));

    // An update fed by a select is opened as a query, and is still carried out.
    ASSERT_TRUE(c.ExeSQLQuery("update p set numero = (select 77) where id = 2"));
    ASSERT_TRUE(c.ExeSQLProvider("select numero from p where id = 2", ds));
    EXPECT_EQ(ds.inteiro("numero"), 77);
    DataSet qry;
    // With a DataSet as second argument, ExeSQLQuery hands back the rows that the statement
    // returns, here those of the returning clause.
    ASSERT_TRUE(c.ExeSQLQuery("insert into p (numero) values (5) returning id, numero", qry));
    EXPECT_EQ(qry.inteiro("numero"), 5);
}

// The first value of each pair is valid and the second repeats its key, so a row left in the table
// would show that half a statement was kept.
TEST_F(ConexaoTest, FailedStatementRollsBack) {
    TConexao m(FormaConexao::Monitor);
    ASSERT_TRUE(m.ExeSQLQuery("create table t (x int primary key)"));
    EXPECT_THROW(m.ExeSQLQuery("insert into t values (1), (1)"), ErroMySQL);
    EXPECT_NE(m.Msg().find("Duplicate entry"), std::string::npos);
    EXPECT_TRUE(servidor().consultar("select * from zarn.t").empty());
    DataSet ds;
    // Tells apart the operations that throw in the Monitor, ExeSQLProvider and the plain
    // ExeSQLQuery, from ExeSQLCloneCds and the ExeSQLQuery that fills a DataSet, which return
    // false even there.
    EXPECT_THROW(m.ExeSQLProvider("select * from nada", ds), ErroMySQL);
    TConexao d(FormaConexao::OrderDesk);
    EXPECT_FALSE(d.ExeSQLQuery("insert into t values (2), (2)"));
    EXPECT_FALSE(d.ExeSQLProvider("select * from nada", ds));
    EXPECT_FALSE(m.ExeSQLCloneCds("select * from nada", ds));
    DataSet q;
    EXPECT_FALSE(m.ExeSQLQuery("select * from nada", q));
    ASSERT_TRUE(d.ExeSQLQuery("insert into t values (3)"));
    // Only the row with 3 is counted; the refused pairs of 1 and of 2 have left nothing behind.
    EXPECT_EQ(servidor().consultar("select x from zarn.t").size(), 1u);
}

// A transaction and its statements cross the line as one text: what each changed comes back; a statement
// the server refuses stops the text there, nothing of the transaction stays, and the server's reason
// is the error; the connection is then clean for the next one (nothing left open to be committed).
TEST_F(ConexaoTest, StatementsOfABatchAreOneTransaction) {
    TConexao m(FormaConexao::Monitor);
    ASSERT_TRUE(m.ExeSQLQuery("create table b (x int primary key)"));
    // The result holds one count of changed rows for each statement, in order: the insert adds 2
    // rows and the update changes 1, turning 2 into 12. The table then holds 1 and 12, the two
    // rows that every refused batch below must leave as they are.
    EXPECT_EQ(m.executarLote({"insert into b values (1), (2)", "update b set x = x + 10 where x = 2"}),
              (std::vector<unsigned long long>{2, 1}));
    // Each batch begins with a valid insert of 3, which has to disappear when a later part is
    // refused. The refusals come from a repeated key, a missing table and a value that is not a
    // number.
    struct Caso {
        std::vector<std::string> comandos;
        const char* motivo;
    } casos[] = {
        {{"insert into b values (3)", "insert into b values (1)", "insert into b values (4)"}, "Duplicate entry"},
        {{"insert into b values (3)", "insert into nada values (1)"}, "nada"},
        {{"insert into b values (3)", "update b set x = 'x' where x = 3"}, "Incorrect integer value"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.motivo);
        try {
            m.executarLote(c.comandos);
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases,
            // while FAIL would leave the test.
            ADD_FAILURE() << "the batch ran";
        } catch (const ErroMySQL& e) {
            EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << e.what();
        }
        EXPECT_EQ(servidor().consultar("select x from zarn.b order by x").size(), 2u);
    }
    // Starting this statement's transaction would commit one left open by a refused batch, and the
    // 3 would then show up as a fourth row. The count is taken after the disconnection, when only
    // committed rows remain: 1, 5 and 12.
    ASSERT_TRUE(m.ExeSQLQuery("insert into b values (5)"));
    m.DesConectar();
    EXPECT_EQ(servidor().consultar("select x from zarn.b order by x").size(), 3u);
}

// Each part of a batch, and the text of each statement operation, is one statement: a text that holds
// another one after it is refused before anything reaches the server, in both programs' forms.
TEST_F(ConexaoTest, AStatementTextWithAnotherStatementIsRefusedUnsent) {
    TConexao m(FormaConexao::Monitor);
    ASSERT_TRUE(m.ExeSQLQuery("create table u (x int)"));
    // The second statement comes after a space, after a line break, after a select and after a
    // quoted value, so neither the first word nor a quote earlier in the text may hide it.
    const char* textos[] = {"insert into u values (1); drop table u", "insert into u values (1);\ndrop table u;",
                            "select 1; insert into u values (2)", "insert into u values ('1'); delete from u"};
    for (const char* t : textos) {
        SCOPED_TRACE(t);
        EXPECT_THROW(m.ExeSQLQuery(t), ErroBanco);
        DataSet ds;
        EXPECT_THROW(m.ExeSQLProvider(t, ds), ErroBanco);
        // The first part is valid alone, yet it must not be sent: all the parts are checked before
        // the batch starts.
        EXPECT_THROW(m.executarLote({"insert into u values (3)", t}), ErroBanco);
        TConexao d(FormaConexao::OrderDesk);
        EXPECT_FALSE(d.ExeSQLQuery(t));
        EXPECT_FALSE(d.ExeSQLProvider(t, ds));
    }
    // A refused text that continues a transaction begun by an earlier one undoes that one too.
    m.enviarComandos({"insert into u values (4)"}, true, false);
    EXPECT_THROW(m.enviarComandos({"insert into u values (5); drop table u"}, false, true), ErroBanco);
    ASSERT_TRUE(m.ExeSQLQuery("insert into u values (6)"));  // its START TRANSACTION would commit one left open
    EXPECT_EQ(servidor().consultar("select x from zarn.u"),
              (std::vector<std::vector<std::optional<std::string>>>{{"6"}}));
    // One statement with its own delimiter, or quotes holding one, is one statement.
    ASSERT_TRUE(m.ExeSQLQuery("insert into u values (7);"));
    // The quoted text is 15 characters long, so this inserts 15 and the table ends with 6, 7 and
    // 15.
    ASSERT_TRUE(m.ExeSQLQuery("insert into u select length('a; drop table u')"));
    EXPECT_EQ(servidor().consultar("select x from zarn.u order by x").size(), 3u);
}

// A script goes on after a statement that the server rejects. The DELIMITER lines only steer the
// splitting and are not counted, which leaves five statements: two creates, two inserts and the
// call. The rejected insert counts as executed and also as an error.
TEST_F(ConexaoTest, ScriptsCountRejectedStatements) {
    const char* script =
        "create table s (x int);\n"
        "insert into nao_existe values (1);\n"
        "insert into s values (1);\n"
        "DELIMITER $$\n"
        "CREATE PROCEDURE dobra(IN v INT) BEGIN insert into s values (v); insert into s values (v * 2); END$$\n"
        "DELIMITER ;\n"
        "call dobra(5);\n";
    TConexao m(FormaConexao::Monitor);
    // One rejected statement makes the result false in the Monitor, while the OrderDesk below
    // returns true for the same script and the same error count.
    EXPECT_FALSE(m.ExeSQLScript(script));
    EXPECT_EQ(m.ultimoScript().executados, 5);
    EXPECT_EQ(m.ultimoScript().erros, 1);
    auto linhas = servidor().consultar("select x from zarn.s order by x");
    ASSERT_EQ(linhas.size(), 3u);
    // The rows are 1 from the plain insert and 5 and 10 from dobra(5), so the procedure's body,
    // with its own semicolons, was sent whole.
    EXPECT_EQ(linhas[2][0], "10");

    // Both objects must go before the second run; otherwise the script's create statements would
    // be rejected too and the error count would no longer be 1.
    servidor().executar("drop table zarn.s; drop procedure zarn.dobra;");
    TConexao d(FormaConexao::OrderDesk);
    EXPECT_TRUE(d.ExeSQLScript(script));
    EXPECT_EQ(d.ultimoScript().erros, 1);
    EXPECT_EQ(servidor().consultar("select x from zarn.s").size(), 3u);

    // The quote is never closed, so the text cannot be split into statements. Nothing of it runs,
    // not even the complete insert before the quote, and dividido tells this apart from a script
    // with rejected statements.
    EXPECT_FALSE(d.ExeSQLScript("insert into s values (99); select 'open"));
    EXPECT_FALSE(d.ultimoScript().dividido);
    EXPECT_EQ(servidor().consultar("select x from zarn.s where x = 99").size(), 0u);
    // The object's own statements still run in their transaction after a script.
    ASSERT_TRUE(d.ExeSQLQuery("insert into s values (42)"));
    d.DesConectar();
    EXPECT_EQ(servidor().consultar("select x from zarn.s where x = 42").size(), 1u);
}

TEST_F(ConexaoTest, BlobRoundTripByteForByte) {
    TConexao c(FormaConexao::Monitor);
    ASSERT_TRUE(c.ExeSQLQuery("create table b (id int, dado longblob)"));
    // All 256 byte values, then zeros, a quote and a backslash, which would cut short or break a
    // value pasted into the SQL text or handled as a C string.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    bytes.insert(bytes.end(), {0, 0, '\'', '\\', 0});
    ASSERT_TRUE(c.ExeSQLQueryBlob("insert into b values (1, :pDado)", bytes));
    // An empty vector is a legal value for the parameter and is read back as an empty one.
    ASSERT_TRUE(c.ExeSQLQueryBlob("insert into b values (2, :pDado)", std::vector<std::uint8_t>{}));
    DataSet ds;
    ASSERT_TRUE(c.ExeSQLProvider("select dado from b order by id", ds));
    EXPECT_EQ(ds.campos()[0].tipo, TipoCampo::Binario);
    EXPECT_EQ(ds.valor("dado"), std::string(bytes.begin(), bytes.end()));
    ds.proximo();
    EXPECT_EQ(ds.valor("dado"), std::string());
    EXPECT_THROW(c.ExeSQLQueryBlob("insert into nada values (:pDado)", bytes), ErroMySQL);
}

TEST_F(ConexaoTest, CopiesRowsAsText) {
    TConexao c(FormaConexao::Monitor);
    ASSERT_TRUE(c.ExeSQLQuery("create table r (n int, v decimal(10,2), d date, t varchar(10))"));
    ASSERT_TRUE(c.ExeSQLQuery("insert into r values (1, 2.5, '2024-01-31', 'x'), (2, null, null, null)"));
    DataSet clone;
    // Decimals and dates arrive already in their display form, 2.5 as "2,5" and 2024-01-31 as
    // "31/01/2024", and nulls stay null.
    ASSERT_TRUE(c.ExeSQLCloneCds("select * from r order by n", clone));
    ASSERT_EQ(clone.quantidade(), 2);
    EXPECT_EQ(clone.texto("v"), "2,5");
    EXPECT_EQ(clone.texto("d"), "31/01/2024");
    clone.proximo();
    EXPECT_TRUE(clone.nulo("d"));

    // The source has a column but was never opened. Copying from it must leave the target as it
    // was, with its two rows and four columns, and not replace them with the single column.
    DataSet fechado;
    fechado.definirCampos({{"a"}});
    DataSet destino = clone;
    TConexao::TransfereDadosCDS(fechado, destino);
    EXPECT_EQ(destino.quantidade(), 2);
    EXPECT_EQ(destino.numCampos(), 4);
}

TEST_F(ConexaoTest, GeneratorExecutorsBindValues) {
    TConexao c(FormaConexao::OrderDesk);
    ASSERT_TRUE(c.ExeSQLQuery("create table g (id int primary key, nome varchar(40), valor decimal(10,2), dia date)"));
    DataSet ds;
    // The column xxTemp does not exist in table g, so the insert can work only if the generator
    // leaves it out.
    ds.definirCampos({{"id"}, {"nome"}, {"valor"}, {"dia"}, {"xxTemp"}});
    ds.abrir();
    // An open dataset without rows gives nothing to insert, and the result is false.
    EXPECT_FALSE(c.ExeSQL_InsertMulti(ds, "g"));
    // The values are typed as a user would write them. "R$ 1.234,56" is stored as 1234.56 and the
    // date as 2023-12-31, while the impossible date 99/99/99 becomes null. An apostrophe is stored
    // as a double quote, so O'Brien comes back as O"Brien, and the second name stays one plain
    // value although it contains SQL.
    for (auto [id, nome, valor, dia] : {std::tuple{"1", "O'Brien", "R$ 1.234,56", "31/12/2023"},
                                        std::tuple{"2", "x'); drop table g; --", "", "99/99/99"}}) {
        ds.adicionar();
        ds.definirTexto("id", id);
        ds.definirTexto("nome", nome);
        ds.definirTexto("valor", valor);
        ds.definirTexto("dia", dia);
        ds.gravar();
    }
    ASSERT_TRUE(c.ExeSQL_InsertMulti(ds, "g"));
    auto linhas = servidor().consultar("select id, nome, valor, dia from zarn.g order by id");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0][1], "O\"Brien");
    EXPECT_EQ(linhas[0][2], "1234.56");
    EXPECT_EQ(linhas[0][3], "2023-12-31");
    EXPECT_EQ(linhas[1][1], "x\"); drop table g; --");
    EXPECT_EQ(linhas[1][2], std::nullopt);
    EXPECT_EQ(linhas[1][3], std::nullopt);

    ds.primeiro();
    // The copy keeps the values from before the edit. The update compares the two datasets, so
    // orig must not follow changes made to ds.
    DataSet orig = ds;
    // Without a difference nothing is updated and the result is false. The cursor stays on the
    // first row, which is why the edit that follows lands on id 1.
    EXPECT_FALSE(c.ExeSQL_Update(ds, orig, "g", "id"));
    ds.editar();
    ds.definirTexto("nome", "Ana");
    ds.gravar();
    EXPECT_TRUE(c.ExeSQL_Update(ds, orig, "g", "id"));
    // After an update that was carried out, the cursor has moved from row 1 to row 2.
    EXPECT_EQ(ds.registroAtual(), 2);
    EXPECT_EQ(servidor().consultar("select nome from zarn.g where id = 1")[0][0], "Ana");
    ds.definirCampos({{"id"}, {"nome"}, {"valor"}, {"dia"}, {"xxTemp"}});
}

// The server is really stopped here, and the tests share it, so start() has to be reached before
// the next one runs. For that reason the checks made while it is down are EXPECT and not ASSERT,
// which would leave the test early.
TEST_F(ConexaoTest, PortTestAndServerRestart) {
    EXPECT_TRUE(TConexao::PortTCP_IsOpen(static_cast<std::uint16_t>(servidor().porta()), "127.0.0.1"));
    EXPECT_FALSE(TConexao::PortTCP_IsOpen(1, "127.0.0.1"));
    // A text that is not an address gives false, just as a closed port does, and no exception.
    EXPECT_FALSE(TConexao::PortTCP_IsOpen(80, "not an address"));

    TConexao c(FormaConexao::OrderDesk);
    ASSERT_TRUE(c.Conectar());
    servidor().stop();
    EXPECT_FALSE(TConexao(FormaConexao::OrderDesk).Conectar());
    EXPECT_FALSE(c.ExeSQLQuery("select 1"));
    servidor().start();
    // The object still holds the connection of the stopped server, and Conectar keeps a connection
    // it takes for open. Disconnecting first makes it open a new one.
    c.DesConectar();
    EXPECT_TRUE(c.Conectar());
    EXPECT_TRUE(c.ExeSQLQuery("select 1"));
    EXPECT_TRUE(c.suportaExecucaoEmArray());
}

}  // namespace
}  // namespace zarn
