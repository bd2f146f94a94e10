/*
 * Checks how the site's tables, whose names all begin with a company's prefix, are created and
 * later brought up to date, by reading the database catalogue after each run. criarTabelas makes
 * the tables, triggers and clean-up procedure, and verificarTabelas adds or widens what an older
 * layout lacks. Given nullptr instead of a connection, both open their own from the settings file
 * of the current connection form, so some tests rewrite that file first. A single failed
 * alteration is only logged and the check still returns true, which is why many tests read the log
 * as well as the result.
 */
#include "orders/SiteSchema.h"

#include "SiteOrdersFixture.h"
#include "base/Crypt.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "orders/Pedidos.h"
#include "orders/SiteCatalogo.h"
#include "orders/SiteNames.h"

namespace zarn {
namespace {

using Site = test::SiteOrdersTest;

// Column name -> "type|default" of a table, as the catalogue gives them.
std::map<std::string, std::string> colunas(const test::MariaDbServer& db, const std::string& tabela) {
    // An unknown table gives an empty map. Reading a missing column with [] gives an empty string
    // and adds the key, so tests for absence use count() instead. Text defaults keep their quotes:
    // an empty default reads '' while no default reads NULL.
    std::map<std::string, std::string> r;
    for (auto& l : db.consultar("SELECT COLUMN_NAME, COLUMN_TYPE, COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS "
                                "WHERE TABLE_SCHEMA = 'zarn' AND TABLE_NAME = '" +
                                tabela + "'"))
        r[*l[0]] = *l[1] + "|" + (l[2] ? *l[2] : "NULL");
    return r;
}

std::string tabelaInfo(const test::MariaDbServer& db, const std::string& tabela) {
    // A missing table gives "absent" instead of failing, so a test can also expect that a table
    // was not made.
    auto r = db.consultar(
        "SELECT ENGINE, TABLE_COLLATION FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'zarn' "
        "AND TABLE_NAME = '" +
        tabela + "'");
    return r.empty() ? "absent" : *r[0][0] + "|" + *r[0][1];
}

TEST(SiteNames, PrefixMustBeLettersAndDigits) {
    // The prefix becomes part of table names, which cannot be passed to a statement as bound
    // values, so its characters are restricted instead. Fourteen characters are accepted and
    // fifteen refused, and a letter outside ASCII is refused too.
    for (const char* ok : {"12345678", "1", "12345678000199", "AB12CD34"}) EXPECT_TRUE(prefixoSeguro(ok)) << ok;
    for (const char* ruim :
         {"", "123456780001990", "12.345.678", "1`; drop table x; --", "12 34", "12345678/0001", "caf\xc3\xa9"})
        EXPECT_FALSE(prefixoSeguro(ruim)) << ruim;
    // The prefix and table name share one pair of backquotes, so a name that starts with a digit
    // is read as an identifier.
    EXPECT_EQ(nomeSite("123", "pedidos"), "`123pedidos`");
}

TEST_F(Site, CriarTabelasTwiceKeepsTablesAndReplacesTriggers) {
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr)) << log();
    for (const char* s : {"pedidos", "itens", "produtos", "clientes", "formas", "itensTemp", "usuarios"})
        EXPECT_EQ(tabelaInfo(db(), p + s), "InnoDB|utf8mb3_general_ci") << s;
    auto ped = colunas(db(), p + "pedidos");
    EXPECT_EQ(ped.size(), 34u);
    EXPECT_EQ(ped["numero"], "int(11)|NULL");
    EXPECT_EQ(ped["obs"], "varchar(320)|NULL");
    EXPECT_EQ(ped["dataInsert"], "date|NULL");
    EXPECT_EQ(colunas(db(), p + "itens")["quantidade_f"], "double|NULL");
    EXPECT_EQ(colunas(db(), p + "itensTemp")["descricao"], "varchar(100)|''");
    EXPECT_EQ(colunas(db(), p + "formas")["vezes"], "int(11)|1");
    EXPECT_EQ(colunas(db(), p + "produtos")["unidade"], "varchar(2)|'UN'");
    EXPECT_EQ(colunas(db(), p + "usuarios")["gerente"], "char(1)|'N'");
    // The log must hold both the script that was run and a line naming the company.
    const std::string l = log();
    EXPECT_NE(l.find("CREATE TABLE IF NOT EXISTS `" + p + "pedidos`"), std::string::npos);  // the script, undated
    EXPECT_NE(l.find(" Criando tabelas da empresa 1 - CNPJ: " + p), std::string::npos);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_NAME = 'delete" + p +
                    "pedidos_sem_itens'"),
              "1");

    // This row shows whether the second creation leaves the table and its contents alone.
    db().executar("INSERT INTO " + t("pedidos") + " (numero) VALUES (1)");
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr)) << log();  // the existing procedure's failure is ignored
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos")), "1");
    // Two triggers after two runs means that they were replaced, neither lost nor doubled.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TRIGGERS WHERE TRIGGER_NAME IN ('" + p + "_TG_itens', '" +
                    p + "_TG_Pedidos')"),
              "2");
}

// Each catalogue text column against the ERP field its value comes from: as wide at least.
TEST_F(Site, CatalogueColumnsAreAsWideAsTheirErpFieldsOnCreationAndAfterTheCheck) {
    // A null antigo stands for a column the older layout did not have: the test drops it instead
    // of narrowing it.
    struct Par {
        const char* tabela;
        const char* coluna;
        const char* tipo;  // as created and after the check widened an older, narrower one
        const char* antigo;
    } pares[] = {
        {"produtos", "codigo", "varchar(11)|NULL", "varchar(7)"},      // COD_RED, a number (int(11) in the items)
        {"produtos", "imagem", "varchar(60)|NULL", "varchar(20)"},     // IMAGEM 60
        {"produtos", "detalhes_2", "varchar(136)|''", "varchar(20)"},  // DETALHES_2 136
        {"clientes", "nome", "varchar(50)|''", "varchar(40)"},         // N_FANT 50
        {"clientes", "razao", "varchar(50)|''", "varchar(40)"},        // RAZAO 50
        {"produtos", "marca", "varchar(50)|NULL", nullptr},            // written by the full load
    };
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr)) << log();
    for (const Par& c : pares) EXPECT_EQ(colunas(db(), p + c.tabela)[c.coluna], c.tipo) << c.coluna;
    EXPECT_EQ(colunas(db(), p + "produtos").size(), 57u);  // id and the 56 columns the full load writes

    // An older layout: narrower columns, no extra product columns, no index. The check brings it up.
    for (const Par& c : pares)
        db().executar("ALTER TABLE " + t(c.tabela) +
                      (c.antigo ? std::string(" MODIFY `") + c.coluna + "` " + c.antigo
                                : std::string(" DROP `") + c.coluna + "`"));
    db().executar("ALTER TABLE " + t("produtos") + " DROP INDEX idx_codigo");
    // Data stored before the check must survive the widening of its column.
    db().executar("INSERT INTO " + t("clientes") + " (codigo, nome) VALUES (1, 'Padaria')");
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    for (const Par& c : pares) EXPECT_EQ(colunas(db(), p + c.tabela)[c.coluna], c.tipo) << c.coluna;
    EXPECT_EQ(valor("SELECT nome FROM " + t("clientes")), "Padaria");
    // The index on codigo was dropped above, so a count of 1 means the check made it again, and
    // only once.
    EXPECT_EQ(
        valor("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = 'zarn' AND TABLE_NAME = '" + p +
              "produtos' AND COLUMN_NAME = 'codigo'"),
        "1");
    // The check returns true even when one of its alterations fails, so the log is what shows that
    // all of them worked.
    EXPECT_EQ(log().find("ERRO: Atualizando"), std::string::npos) << log();
}

TEST(SiteCatalogo, TextsAreCutByCharactersNeverInsideOne) {
    // The width counts characters: "ação" has four in six bytes and is cut to three, while "çç"
    // takes four bytes yet fits a width of 2.
    struct Caso {
        std::string texto;
        long long largura;
        std::string cortado;
        bool cortou;
    } casos[] = {{"abc", 3, "abc", false},
                 {"abcd", 3, "abc", true},
                 {"a\xc3\xa7\xc3\xa3o", 3, "a\xc3\xa7\xc3\xa3", true},
                 {"\xc3\xa7\xc3\xa7", 2, "\xc3\xa7\xc3\xa7", false},
                 {"x", 0, "", true}};
    // Each case is taken by value because cortarTexto shortens the text in place. Its result says
    // whether anything was cut.
    for (auto c : casos) {
        EXPECT_EQ(cortarTexto(c.texto, c.largura), c.cortou) << c.cortado;
        EXPECT_EQ(c.texto, c.cortado);
    }
}

TEST_F(Site, TriggersSetDataInsertAndProcedureDeletesOrdersWithoutItems) {
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    // One row brings an old date and the other none. The triggers must replace both with the
    // current date, whatever the insert supplied.
    db().executar("INSERT INTO " + t("pedidos") +
                  " (numero, dataInsert) VALUES (1, '2001-01-01'), (2, NULL);"
                  "INSERT INTO " +
                  t("itens") + " (numPedido, dataInsert) VALUES (1, '2001-01-01')");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE dataInsert = CURDATE()"), "2");
    EXPECT_EQ(valor("SELECT dataInsert = CURDATE() FROM " + t("itens")), "1");
    auto con = conexao();
    EXPECT_TRUE(TPedidos().deletePedidosSemItens(con.get()));
    // Order 2 has no item and is deleted, while order 1 keeps its row because of its one item.
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero) FROM " + t("pedidos")), "1");
}

TEST_F(Site, VerificarTabelasCompletesTheOrderDesksOlderLayout) {
    // The order desk's form creates a smaller layout, with no products table and fewer order and
    // item columns, which serves here as the older layout to complete.
    formaBalcao();
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    EXPECT_EQ(tabelaInfo(db(), p + "produtos"), "absent");
    auto antes = colunas(db(), p + "pedidos");
    // Adding the two counts gives zero only if both columns are absent.
    EXPECT_EQ(antes.count("statusTrivo") + antes.count("contato"), 0u);
    EXPECT_EQ(colunas(db(), p + "itens").count("quantidade_f"), 0u);

    // The form is a setting outside the call and decides which layout and settings file apply, so
    // it has to be switched back before the monitor's check runs.
    definirFormaConexao(FormaConexao::Monitor);
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr)) << log();
    auto ped = colunas(db(), p + "pedidos");
    EXPECT_EQ(ped["statusTrivo"], "int(11)|0");
    EXPECT_EQ(ped["obsRetorno"], "varchar(50)|NULL");
    EXPECT_EQ(ped["stnf"], "char(1)|''");
    EXPECT_EQ(ped["sttrivo"], "char(1)|'N'");
    EXPECT_EQ(ped["standroid"], "char(1)|'N'");
    EXPECT_EQ(ped["geraNota"], "char(1)|'N'");
    EXPECT_EQ(ped["numeroCli"], "varchar(10)|NULL");
    EXPECT_EQ(colunas(db(), p + "itens")["quantidade_f"], "double|NULL");
    // The invoice documents table has a different character set from the tables made by the
    // creation.
    EXPECT_EQ(tabelaInfo(db(), p + "notas"), "InnoDB|latin1_swedish_ci");
    EXPECT_EQ(colunas(db(), p + "notas")["dadosNota"], "mediumblob|NULL");
    EXPECT_NE(log().find(" Verificando/criando tabelas da empresa 1 - CNPJ: " + p), std::string::npos);

    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr));  // idempotent on the current layout
    // Comparing the whole map catches a change to any column's type or default, not just to those
    // listed above.
    EXPECT_EQ(colunas(db(), p + "pedidos"), ped);
}

TEST_F(Site, InvoiceDocumentsLargerThanABlobAreKeptWhole) {
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    EXPECT_EQ(colunas(db(), p + "notas")["dadosNota"], "mediumblob|NULL");
    // A table of an earlier installation, made with BLOB, is widened by the check.
    db().executar("ALTER TABLE zarn.`" + p + "notas` MODIFY `dadosNota` BLOB");
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr)) << log();
    EXPECT_EQ(colunas(db(), p + "notas")["dadosNota"], "mediumblob|NULL");
    // 200 * 1024 is 204800 bytes, well over the 65535 that a BLOB can hold and within the limit of
    // a MEDIUMBLOB.
    const std::string doc(200 * 1024, 'x');
    TConexao con;
    con.setCnpj(p);
    con.Conectar();
    // The document is passed as a bound value for :pDado, so its bytes never become part of the
    // statement's text.
    ASSERT_TRUE(con.ExeSQLQueryBlob("insert into `" + p + "notas` (dadosNota, numPedido, rota) values (:pDado, 1, '7')",
                                    std::vector<unsigned char>(doc.begin(), doc.end())));
    // LENGTH counts the bytes stored, so a document cut short would show here.
    EXPECT_EQ(db().consultar("SELECT LENGTH(dadosNota) FROM zarn.`" + p + "notas`")[0][0].value(), "204800");
}

TEST_F(Site, VerificarTabelasCountsObsRetornoAsTheFirstGroup) {
    // The orders table has obsRetorno but none of the columns that go with it.
    db().executar("CREATE TABLE " + t("pedidos") +
                  " (id int PRIMARY KEY, numero int, obsRetorno varchar(50));"
                  "CREATE TABLE " +
                  t("itens") + " (id int PRIMARY KEY, numPedido int)");
    auto con = conexao();
    EXPECT_TRUE(TPedidos::verificarTabelas(p, con.get()));
    auto ped = colunas(db(), p + "pedidos");
    // The presence of obsRetorno alone makes the check treat that group as done, so statusTrivo
    // and valorRetorno are not added. stnf belongs to a later group, which is tested separately
    // and still gets added.
    EXPECT_EQ(ped.count("statusTrivo"), 0u);
    EXPECT_EQ(ped.count("valorRetorno"), 0u);
    EXPECT_EQ(ped.count("stnf"), 1u);
    // Check 3 fails on an orders table that has some address columns but not endereco; the rest go on.
    const std::string q = p + "q";
    db().executar("CREATE TABLE zarn.`" + q +
                  "pedidos` (id int PRIMARY KEY, cep varchar(20));"
                  "CREATE TABLE zarn.`" +
                  q + "itens` (id int PRIMARY KEY)");
    // The result is still true although one step fails. The missing endereco and the log entry are
    // the only signs of it, and geraNota shows that later steps ran.
    EXPECT_TRUE(TPedidos::verificarTabelas(q, nullptr));
    auto qp = colunas(db(), q + "pedidos");
    EXPECT_EQ(qp.count("endereco"), 0u);
    EXPECT_EQ(qp.count("geraNota"), 1u);
    EXPECT_NE(log().find(" ERRO: Atualizando a tabela " + q + "pedidos"), std::string::npos);
}

TEST_F(Site, VerificarTabelasLooksOnlyAtTheConnectionsDatabase) {
    // An items table without quantidade_f and no invoice documents table in the site's database, and
    // both complete under the same names in another database of the server: they are still made here.
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    db().executar("ALTER TABLE " + t("itens") + " DROP COLUMN quantidade_f");
    // The other database carries the prefix in its name, so it does not collide with one made for
    // a different prefix.
    const std::string outra = "outra" + p;
    db().executar("CREATE DATABASE `" + outra +
                  "`;"
                  "CREATE TABLE `" +
                  outra + "`.`" + p +
                  "itens` (id int PRIMARY KEY, quantidade_f double);"
                  "CREATE TABLE `" +
                  outra + "`.`" + p + "notas` (id int PRIMARY KEY, dadosNota blob)");
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr)) << log();
    // Dropped right after the check, so that it does not stay behind on the server.
    db().executar("DROP DATABASE `" + outra + "`");
    EXPECT_EQ(colunas(db(), p + "itens").count("quantidade_f"), 1u);
    // Six characters cover the engine's name and leave the collation out of the comparison.
    EXPECT_EQ(tabelaInfo(db(), p + "notas").substr(0, 6), "InnoDB");
}

// The columns of the items table's index that begins with the order number, in their order.
std::string indicePedido(const test::MariaDbServer& db, const std::string& tabela) {
    // GROUP_CONCAT without GROUP BY returns one row even when nothing matches, with NULL in it, so
    // "none" normally comes from the null test. Two indexes starting with numPedido would both be
    // listed, giving "numPedido,numPedido,identificacao,identificacao", so a duplicate makes the
    // comparison fail.
    auto r = db.consultar(
        "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM INFORMATION_SCHEMA.STATISTICS "
        "WHERE TABLE_SCHEMA = 'zarn' AND TABLE_NAME = '" +
        tabela +
        "' AND INDEX_NAME IN "
        "(SELECT INDEX_NAME FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = 'zarn' AND "
        "TABLE_NAME = '" +
        tabela + "' AND COLUMN_NAME = 'numPedido' AND SEQ_IN_INDEX = 1)");
    return r.empty() || !r[0][0] ? "none" : *r[0][0];
}

// Without an index on the order's number and route the items read makes the server compare every order
// read with every item stored: the creation makes it, the check adds it to older tables, and an account
// that may not alter the table is told once while the check goes on.
TEST_F(Site, ItemsTableHasItsOrderIndexFromCreationOrFromTheCheck) {
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr)) << log();
    EXPECT_EQ(indicePedido(db(), p + "itens"), "numPedido,identificacao");
    db().executar("ALTER TABLE " + t("itens") + " DROP INDEX idx_pedido");
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr)) << log();
    EXPECT_EQ(indicePedido(db(), p + "itens"), "numPedido,identificacao");
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr));  // found: nothing is added twice

    // Dropped once more, so that the restricted account meets a table that needs the index.
    db().executar("ALTER TABLE " + t("itens") + " DROP INDEX idx_pedido");
    const std::string conta = "r" + p;
    // The account may read and write rows but has no right to alter or index a table. It is made
    // for both hosts because the server picks an account by the client's host as well as its name.
    db().executar("CREATE USER '" + conta +
                  "'@'%' IDENTIFIED BY 'Restrito-1';"
                  "CREATE USER '" +
                  conta +
                  "'@'localhost' IDENTIFIED BY 'Restrito-1';"
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON zarn.* TO '" +
                  conta +
                  "'@'%';"
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON zarn.* TO '" +
                  conta + "'@'localhost';");
    IniFile ini(tmp / "home" / "monitor.ini");
    ini.writeString("DADOS", "USER", conta);
    // The settings file holds the password in encrypted form, so it is written through Crypt.
    ini.writeString("DADOS", "SENHA", Crypt("C", "Restrito-1"));
    ini.save();
    // Two checks with the restricted account both succeed although neither can add the index. The
    // second one shows whether the error is repeated in the log.
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr)) << log();
    EXPECT_TRUE(TPedidos::verificarTabelas(p, nullptr)) << log();
    db().executar("DROP USER '" + conta + "'@'%', '" + conta + "'@'localhost'");
    EXPECT_EQ(indicePedido(db(), p + "itens"), "none");
    const std::string l = log(), erro = " ERRO: Atualizando a tabela " + p + "itens da empresa 1";
    ASSERT_NE(l.find(erro), std::string::npos) << l;
    // The search resumes one character after the first hit, so finding nothing means that the
    // message was written once over both checks.
    EXPECT_EQ(l.find(erro, l.find(erro) + 1), std::string::npos) << l;
}

TEST_F(Site, RefusedPrefixRunsNothingAndIsLogged) {
    // The backquote would end the quoted table name and turn the rest into statements of their
    // own, so the prefix must be refused before any SQL is built from it.
    const std::string ruim = "1`pedidos; DROP TABLE x; -- ";
    EXPECT_FALSE(TPedidos::criarTabelas(ruim, nullptr));
    EXPECT_FALSE(TPedidos::verificarTabelas(ruim, nullptr));
    auto con = conexao();
    con->setCnpj("12.345");
    // A prefix that arrives through the connection is checked as well. The orders read reports the
    // refusal as false and the status read raises it.
    EXPECT_FALSE(TPedidos().lerPedidosSite(con.get()));
    EXPECT_THROW(TStatusPedidos().lerStatusSite(con.get()), Erro);
    EXPECT_NE(log().find(" ERRO: CNPJ recusado como prefixo das tabelas do site: \"12.345\""), std::string::npos);
    // The log quotes the refused prefix exactly as it was given.
    EXPECT_NE(log().find("CNPJ recusado como prefixo das tabelas do site: \"" + ruim + "\""), std::string::npos);
}

TEST_F(Site, NoServer) {
    IniFile ini(tmp / "home" / "monitor.ini");
    ini.writeString("DADOS", "PORT", "1");  // nothing listens there
    // The file has to be saved before the calls, because each of them reads its connection
    // settings from it when given no connection.
    ini.save();
    EXPECT_FALSE(TPedidos::criarTabelas(p, nullptr));
    EXPECT_FALSE(TPedidos::verificarTabelas(p, nullptr));
    const std::string l = log();
    EXPECT_NE(l.find(" ERRO: Criando tabelas da empresa 1 - CNPJ: " + p), std::string::npos) << l;
    EXPECT_NE(l.find(" ERRO: Verificando/criando tabelas da empresa 1 - CNPJ: " + p), std::string::npos) << l;
    EXPECT_NE(l.find(" MSG_ERRO: "), std::string::npos);
    // The order desk's form takes its port from config.ini instead, so the unreachable port has to
    // be written there too for this creation to fail.
    formaBalcao();
    IniFile cfg(tmp / "home" / "config.ini");
    cfg.writeString("DADOS", "PORT", "1");
    cfg.save();
    EXPECT_FALSE(TPedidos::criarTabelas(p, nullptr));
}

}  // namespace
}  // namespace zarn
