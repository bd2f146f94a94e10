/*
 * Runs the reading of new orders and their items, and the marking of those orders as taken,
 * against a real database. lerPedidosSite fills a dataset with the new orders, and lerItensSite
 * takes its list of orders from the global gPedidos, so the orders have to be read into that
 * object first. The commits then take id, number and route from the rows read and set standroid or
 * sttrivo to 'S' on just those orders. Depending on the method, a failure comes back as false with
 * a log entry or as an exception, and the tests pin down which.
 */
#include "orders/Pedidos.h"

#include "SiteOrdersFixture.h"
#include "base/Errors.h"

namespace zarn {
namespace {

class Pedidos : public test::SiteOrdersTest {
protected:
    // The check runs after the creation because it alters tables that must already exist. A fatal
    // assertion here keeps the test body from running on half-made tables.
    void SetUp() override {
        SiteOrdersTest::SetUp();
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    }
    // A statusRetorno of -1 is what the read takes as a new order. The route goes into the
    // statement as it stands, so a quote in it must be doubled by the caller, and extra and
    // valores must each start with their own comma.
    void pedido(int numero, const std::string& rota, const std::string& extra = "", const std::string& valores = "") {
        db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno" + extra + ") VALUES (" +
                      std::to_string(numero) + ", '" + rota + "', -1" + valores + ")");
    }
    void item(int numPedido, const std::string& rota, int codItem) {
        db().executar("INSERT INTO " + t("itens") + " (numPedido, identificacao, codItem) VALUES (" +
                      std::to_string(numPedido) + ", '" + rota + "', " + std::to_string(codItem) + ")");
    }
    // The values of a column over the rows of a dataset, joined with ",".
    static std::string coluna(DataSet& ds, const char* nome) {
        std::string r;
        ds.abrir();
        // The separator depends on r being non-empty, so empty values at the start leave no comma.
        // The dataset stays open afterwards.
        for (ds.primeiro(); !ds.eof(); ds.proximo()) r += (r.empty() ? "" : ",") + ds.texto(nome);
        return r;
    }
    std::string marcados(const char* coluna) {
        // Lists the marked orders as number/route in order of id, for example "7/1,7/2".
        // GROUP_CONCAT gives NULL when no row matches, and IFNULL turns that into an empty string.
        return valor("SELECT IFNULL(GROUP_CONCAT(CONCAT(numero, '/', identificacao) ORDER BY id), '') FROM " +
                     t("pedidos") + " WHERE " + coluna + " = 'S'");
    }
    // A connection object whose server is unreachable: any statement through it would raise.
    std::unique_ptr<TConexao> conexaoMorta() {
        auto c = conexao();
        c->setPort("1");
        return c;
    }
};

TEST_F(Pedidos, NoNewOrders) {
    // The order exists but its status is then moved to 2, so the read must succeed and still find
    // nothing new.
    pedido(1, "3", ", statusTrivo", ", 0");
    db().executar("UPDATE " + t("pedidos") + " SET statusRetorno = 2");
    auto con = conexao();
    TPedidos ped;
    ASSERT_TRUE(ped.lerPedidosSite(con.get()));
    // The read leaves its dataset loaded but closed, so a caller opens it before using the rows.
    EXPECT_FALSE(ped.retorno().aberto());
    ped.retorno().abrir();
    EXPECT_EQ(ped.retorno().quantidade(), 0);
    EXPECT_TRUE(ped.retorno().temCampo("identificacao"));
    EXPECT_EQ(ped.dataSource(), &ped.retorno());
    // This object has read no orders. The items read must still succeed and give an empty dataset
    // that has its fields, so that code asking for a column by name keeps working.
    gPedidos = std::make_unique<TPedidos>();
    TItens itens;
    ASSERT_TRUE(itens.lerItensSite(con.get(), true));
    itens.retorno().abrir();
    EXPECT_EQ(itens.retorno().quantidade(), 0);
    EXPECT_TRUE(itens.retorno().temCampo("quantidade_f"));
}

TEST_F(Pedidos, NewOrdersNewestFirstWithTheirItems) {
    pedido(10, "1");
    pedido(11, "1");
    pedido(12, "2");
    db().executar("UPDATE " + t("pedidos") + " SET statusRetorno = 0 WHERE numero = 11");
    item(10, "1", 100);
    item(11, "1", 110);
    item(12, "2", 120);
    item(12, "9", 129);  // another route: not this order's
    auto con = conexao();
    gPedidos = std::make_unique<TPedidos>();
    ASSERT_TRUE(gPedidos->lerPedidosSite(con.get()));
    // Order 11 is left out because its status is 0. The other two come newest first, while their
    // items below come in ascending order.
    EXPECT_EQ(coluna(gPedidos->retorno(), "numero"), "12,10");
    TItens itens;
    ASSERT_TRUE(itens.lerItensSite(con.get(), false));
    EXPECT_EQ(coluna(itens.retorno(), "codItem"), "100,120");
    EXPECT_FALSE(gPedidos->retorno().aberto());  // the list was read and the orders closed again
}

TEST_F(Pedidos, SameNumberOnTwoRoutesEachMarkSelectsOnlyTheOrderRead) {
    pedido(7, "1");
    pedido(7, "2");
    item(7, "1", 71);
    item(7, "2", 72);
    auto con = conexao();
    gPedidos = std::make_unique<TPedidos>();
    ASSERT_TRUE(gPedidos->lerPedidosSite(con.get()));
    // Read for one of them only (the other arrived after the read): its items, its marks, nothing of the other's.
    DataSet& lidos = gPedidos->retorno();
    lidos.abrir();
    lidos.primeiro();
    // Only the row in memory goes. Order 7/2 stays in the table, which is why the later import can
    // still find it.
    lidos.apagar();  // 7/2, the newest
    TItens itens;
    ASSERT_TRUE(itens.lerItensSite(con.get(), false));
    // Matching by order number alone would give "71,72" here.
    EXPECT_EQ(coluna(itens.retorno(), "codItem"), "71");
    lidos.abrir();
    lidos.primeiro();
    EXPECT_TRUE(TPedidos().ComitarAndroidLeu(p, {chaveDaLinha(lidos)}, con.get()));
    EXPECT_EQ(marcados("standroid"), "7/1");
    // The copy holds the same single row, so the second mark must select the same order as the
    // first.
    DataSet still(lidos);
    EXPECT_TRUE(TPedidos().ComitarTrivoLeu(p, still, con.get()));
    EXPECT_EQ(marcados("sttrivo"), "7/1");
    // The next import in invoice mode reads the other one, and only it.
    gConfig.usaNotaFiscal = true;
    // Invoice mode leaves out orders whose sttrivo is 'S'. 7/1 has just been marked, so 7/2 is the
    // only new order left.
    ASSERT_TRUE(gPedidos->lerPedidosSite(con.get()));
    EXPECT_EQ(coluna(gPedidos->retorno(), "identificacao"), "2");
    ASSERT_TRUE(itens.lerItensSite(con.get(), false));
    EXPECT_EQ(coluna(itens.retorno(), "codItem"), "72");
}

TEST_F(Pedidos, StillCommitOfEveryFormSelectsItsOrders) {
    pedido(7, "1");     // id 1
    pedido(7, "2");     // id 2
    pedido(9, "x''y");  // id 3: a route that must reach the statement as a value
    const std::string comId = R"(<FIELD attrname="id" fieldtype="i4"/>)";
    const std::string comRota = R"(<FIELD attrname="identificacao" fieldtype="string" WIDTH="40"/>)";
    // campos holds the field definitions besides numero, linhas the rows, and esperado the orders
    // marked afterwards. A row is matched by its id if it has one, else by number and route, and
    // by number alone when the route field is absent. In the third case the id field is defined
    // but the rows leave it empty, so number and route decide.
    struct Caso {
        std::string campos, linhas, esperado;
    } casos[] = {
        {comId + comRota, R"(<ROW id="2" numero="7" identificacao="1"/>)", "7/2"},  // the id wins
        {comRota, R"(<ROW numero="7" identificacao="2"/>)", "7/2"},
        {comId + comRota, R"(<ROW numero="7" identificacao="1"/><ROW numero="9" identificacao="x'y"/>)", "7/1,9/x'y"},
        {comRota, R"(<ROW numero="9" identificacao="x' or '1'='1"/>)", ""},
        {"", R"(<ROW numero="7"/>)", "7/1,7/2"},  // an earlier installation's rows without the route
    };
    auto con = conexao();
    for (const Caso& c : casos) {
        // Clears the marks of the previous case, since a commit only adds marks.
        db().executar("UPDATE " + t("pedidos") + " SET sttrivo = 'N'");
        DataSet still;
        still.deXml(R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)" + c.campos +
                    R"(<FIELD attrname="numero" fieldtype="i4"/></FIELDS><PARAMS/></METADATA><ROWDATA>)" + c.linhas +
                    "</ROWDATA></DATAPACKET>");
        // True means that the statement ran, not that an order was marked: the fourth case matches
        // no route and still returns true.
        EXPECT_TRUE(TPedidos().ComitarTrivoLeu(p, still, con.get())) << c.linhas;
        EXPECT_EQ(marcados("sttrivo"), c.esperado) << c.linhas;
    }
}

TEST_F(Pedidos, ReadCommits) {
    for (int n : {1, 2, 3}) pedido(n, "1");
    auto morta = conexaoMorta();
    TPedidos ped;
    // An empty list sends nothing (a statement would raise on the unreachable server).
    EXPECT_FALSE(ped.ComitarAndroidLeu(p, {}, morta.get()));
    DataSet vazio;
    // A dataset with its fields defined but no rows must count as empty, just like the empty list
    // above.
    vazio.definirCampos({DefCampo{"numero", TipoCampo::Inteiro}});
    EXPECT_FALSE(ped.ComitarTrivoLeu(p, vazio, morta.get()));
    ChavePedido dois;
    dois.id = 2;
    dois.numero = 2;
    EXPECT_THROW(ped.ComitarAndroidLeu(p, {dois}, morta.get()), Erro);  // the monitor's Conectar raises

    EXPECT_TRUE(ped.ComitarAndroidLeu(p, {dois}, nullptr));  // one order, a connection of its own
    EXPECT_EQ(marcados("standroid"), "2/1");

    // stillCommit.xml as an earlier installation wrote it: numero is an attribute of each row.
    DataSet still;
    still.deXml(R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                R"(<FIELD attrname="id" fieldtype="i4"/><FIELD attrname="numero" fieldtype="i4"/></FIELDS><PARAMS/>)"
                R"(</METADATA><ROWDATA><ROW id="3" numero="3"/></ROWDATA></DATAPACKET>)");
    EXPECT_TRUE(ped.ComitarTrivoLeu(p, still, nullptr));
    EXPECT_EQ(marcados("sttrivo"), "3/1");
    still.abrir();
    // The added row carries a number and no id, so it is matched by number while the first row is
    // still matched by its id.
    still.adicionar();
    still.definirInteiro("numero", 1);
    still.gravar();
    EXPECT_TRUE(ped.ComitarTrivoLeu(p, still, nullptr));
    EXPECT_EQ(marcados("sttrivo"), "1/1,3/1");

    // The site's own record: written and not yet taken.
    db().executar("UPDATE " + t("pedidos") + " SET standroid = 'S', sttrivo = 'N' WHERE numero IN (1, 2)");
    db().executar("UPDATE " + t("pedidos") + " SET statusRetorno = 0 WHERE numero = 1");  // no longer new
    // The result is the number of orders changed. Order 1 is no longer new and order 3 already has
    // sttrivo 'S', so order 2 alone is pending.
    EXPECT_EQ(ped.ComitarTrivoPendentes(p, nullptr), 1);
    EXPECT_EQ(marcados("sttrivo"), "2/1,3/1");
    db().executar("UPDATE " + t("pedidos") + " SET sttrivo = 'N' WHERE numero = 2");
    // Order 2 is again written but not taken, so its standroid mark is withdrawn. Order 1 has the
    // same marks but is not new, and keeps its own.
    EXPECT_EQ(ped.DesfazerAndroidPendentes(p, nullptr), 1);
    EXPECT_EQ(marcados("standroid"), "1/1");
}

TEST_F(Pedidos, InvoiceModeSkipsOrdersTakenByTheErp) {
    pedido(1, "1");
    pedido(2, "1", ", sttrivo", ", 'S'");
    gConfig.usaNotaFiscal = true;
    auto con = conexao();
    TPedidos ped;
    ASSERT_TRUE(ped.lerPedidosSite(con.get()));
    EXPECT_EQ(coluna(ped.retorno(), "numero"), "1");
    gConfig.usaNotaFiscal = false;
    // The same object can read again: the second result replaces the first, and order 2 returns
    // once invoice mode is off.
    ASSERT_TRUE(ped.lerPedidosSite(con.get()));
    EXPECT_EQ(coluna(ped.retorno(), "numero"), "2,1");
}

TEST_F(Pedidos, StatusesOwedToTheErp) {
    pedido(1, "1", ", statusTrivo", ", 1");
    pedido(2, "1", ", statusTrivo", ", 0");
    pedido(3, "4", ", statusTrivo", ", 1");
    auto con = conexao();
    TStatusPedidos st;
    ASSERT_TRUE(st.lerStatusSite(con.get()));
    // A statusTrivo of 1 means the status is still owed. The list covers all routes, so order 3 on
    // route 4 is in it.
    EXPECT_EQ(coluna(st.retorno(), "numero"), "1,3");
    ASSERT_TRUE(st.AlteraStatusTrivo(con.get()));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE statusTrivo = 1"), "0");
    auto morta = conexaoMorta();
    // Unlike lerPedidosSite, this read lets the connection error through, so a caller has to catch
    // it.
    EXPECT_THROW(st.lerStatusSite(morta.get()), Erro);
}

TEST_F(Pedidos, ReadErrorsAreLogged) {
    auto con = conexao();
    // The longer prefix is still letters and digits, so it passes the prefix check and the failure
    // comes from the server, which has no such tables.
    con->setCnpj(p + "z");  // no tables
    gPedidos = std::make_unique<TPedidos>();
    EXPECT_FALSE(gPedidos->lerPedidosSite(con.get()));
    TItens itens;
    EXPECT_FALSE(itens.lerItensSite(con.get(), true));
    const std::string l = log();
    EXPECT_NE(l.find(" ERRO: Realizando consulta dos \"pedidos\" no servidor MySQL da empresa 1 - CNPJ: " + p + "z"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find(" ERRO: Realizando consulta dos \"itens de pedido\" no servidor MySQL da empresa 1 - CNPJ: "),
              std::string::npos);
    EXPECT_NE(l.find(" MSG_ERRO: "), std::string::npos);
}

TEST_F(Pedidos, Deletes) {
    pedido(1, "1");
    item(1, "1", 5);
    auto con = conexao();
    EXPECT_TRUE(TItens().deleteItensSite(con.get()));
    EXPECT_TRUE(TPedidos().deletePedidosSite(con.get()));
    // The two counts are joined as text, so "00" means that both tables are empty.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos")) + valor("SELECT COUNT(*) FROM " + t("itens")), "00");
}

struct GradeDeTeste : GradePedidos {
    int mostrada = 0, aberta = 0;
    void mostrarLista(DataSet&) override { ++mostrada; }
    // Opens the dataset as well as counting, so the rows can be used after the call.
    void abrirLista(DataSet& d) override {
        ++aberta;
        d.abrir();
    }
};

TEST_F(Pedidos, OrderDeskForms) {
    pedido(5, "1", ", data", ", '2024-02-01'");
    pedido(6, "1", ", data", ", '2024-01-01'");
    item(5, "1", 50);
    item(6, "1", 60);
    // The tables were made in SetUp, before this switch, so the order desk's reads run here on the
    // monitor's layout.
    formaBalcao();
    auto con = conexao();
    gPedidos = std::make_unique<TPedidos>();
    GradeDeTeste grade;
    ASSERT_TRUE(gPedidos->lerPedidosSite(&grade, con.get()));
    EXPECT_EQ(grade.mostrada, 1);
    EXPECT_EQ(coluna(gPedidos->retorno(), "numero"), "6,5");  // by date
    TItens itens;
    ASSERT_TRUE(itens.lerItensSite(con.get()));
    // Two codes of two digits and a comma make five characters, so this holds whichever item comes
    // first.
    EXPECT_EQ(coluna(itens.retorno(), "codItem").size(), 5u);
    TStatusPedidos st;
    EXPECT_FALSE(st.lerStatusSite(con.get()));  // its status table is not created by either program
    con->setCnpj(p + "z");
    EXPECT_FALSE(gPedidos->lerPedidosSite(&grade, con.get()));
    // The count stays at 1 because a failed read does not show the grid again.
    EXPECT_EQ(grade.mostrada, 1);
    con->setPort("1");
    // Disconnecting makes the next read connect anew, now to the unreachable port, and that
    // failure also comes back as false.
    con->DesConectar();
    EXPECT_FALSE(gPedidos->lerPedidosSite(&grade, con.get()));
}

}  // namespace
}  // namespace zarn
