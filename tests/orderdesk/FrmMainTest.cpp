// ZARN_TEST_THREADS: the listing worker runs on a thread of its own and calls back into the window
// (through PonteGrade).
// ZARN_TEST_LOCALE: the order grid's amounts, to the cent.
#include "FrmMain.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <set>
#include <thread>

#include "ConfigBalcao.h"
#include "DbfreadTable.h"
#include "FrmItens.h"
#include "ModeloDataSet.h"
#include "OrderDeskFixture.h"
#include "db/DataSet.h"
#include "orders/Pedidos.h"

namespace zarn {
namespace {

using test::AoAbrirModal;

// One row for inserir(). Tests fill it by position, so the field order matters to every brace
// list. A statusRetorno of -1 makes the order pending; 0 marks one the listing must leave out.
struct Pedido {
    int numero;
    std::string razao;
    std::string nfant;
    std::string data;
    std::string usuario = "ana";
    std::string rota = "3";
    int statusRetorno = -1;
    std::string prazo = "30 dias";
};

// Gives each test a config.ini and empty order tables under the prefix p. The rows are written
// straight to the server, so a test decides exactly what the listing finds.
class FrmMainTest : public test::OrderDeskTest {
protected:
    void SetUp() override {
        OrderDeskTest::SetUp();
        escreverConfig();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // tables.
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    }

    // Several values follow from the number, so a test can tell rows apart: order 11 gets client
    // 10011, total 110.25 and the note "obs 11".
    void inserir(const Pedido& o) {
        db().executar(
            "insert into " + t("pedidos") +
            " (numero, vendedor, codCliente, nFant, razao, cnpj, ie, fone, email, data, subTotal, desconto,"
            " totVenda, totBonif, total, identificacao, usuario, obs, prazo, conPag, statusRetorno) values (" +
            std::to_string(o.numero) + ", 7, 100" + std::to_string(o.numero) + ", '" + o.nfant + "', '" + o.razao +
            "', '123', 'ISENTO', '5511', 'c@x', '" + o.data + "', 100.5, 0, 100.5, 0, " +
            std::to_string(o.numero * 10) + ".25, '" + o.rota + "', '" + o.usuario + "', 'obs " +
            std::to_string(o.numero) + "', '" + o.prazo + "', 'Boleto', " + std::to_string(o.statusRetorno) + ")");
    }
    // Quantity 2 at 1.5 gives the subTotal 3. The route goes to identificacao, and the tests pass
    // the same route as the item's order has.
    void item(int pedido, int cod, const std::string& descricao, const std::string& rota = "3") {
        db().executar(
            "insert into " + t("itens") +
            " (numPedido, codItem, descricao, un, quantidade, valor, data, subTotal, identificacao) values (" +
            std::to_string(pedido) + ", " + std::to_string(cod) + ", '" + descricao +
            "', 'UN', 2, 1.5, '2025-01-01', 3, '" + rota + "')");
    }

    // The grid's rows as the text of one column.
    static QStringList coluna(TfrmMain& w, int c) {
        // Reads the default display role, so amounts come formatted ("110,25"), and it counts only
        // the rows the current filter leaves visible.
        auto* m = w.modeloPedidos();
        QStringList r;
        for (int i = 0; i < m->rowCount(); ++i) r << m->data(m->index(i, c)).toString();
        return r;
    }
    static QString rotulo(QWidget& w, const char* nome) { return w.findChild<QLabel*>(nome)->text(); }
    static QTableView* grade(QWidget& w) { return w.findChild<QTableView*>("dbgPedidos"); }
    std::filesystem::path trivo(const char* nome) const { return tmp / "trivo" / nome; }

public:
    // Public because listagemAbandonada() is a free function and cannot reach the protected t()
    // and db().
    std::string tabela(const std::string& sufixo) const { return t(sufixo); }
    static test::MariaDbServer& servidor() { return db(); }
};

TEST_F(FrmMainTest, F12ListsTheCompanysPendingOrdersInDateOrder) {
    // Inserted out of date order: the expected 11, 12, 10 matches neither the insertion order nor
    // the order numbers.
    inserir({10, "ALFA", "Alfa Fant", "2025-03-02"});
    inserir({11, "BETA", "Beta Fant", "2025-01-15", "bruno", "4", -1, "a vista"});
    inserir({12, "GAMA", "Gama Fant", "2025-02-10"});
    // Has the earliest date, so it would head the list if its status did not keep it out.
    inserir({13, "DELTA", "Delta Fant", "2025-01-01", "ana", "3", 0});  // already in the ERP
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    EXPECT_EQ(w.width(), 885);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.conversaoPermitida());

    // The key press returns only when the listing has ended, so the checks can follow without
    // waiting.
    QTest::keyClick(&w, Qt::Key_F12);
    EXPECT_FALSE(w.lendo());
    EXPECT_FALSE(w.findChild<QWidget*>("pnlAguarde")->isVisible());
    EXPECT_EQ(coluna(w, 0), (QStringList{"11", "12", "10"}));
    EXPECT_EQ(coluna(w, 1), (QStringList{"BETA", "GAMA", "ALFA"}));
    // Two decimals after a comma, taken from number times ten plus .25.
    EXPECT_EQ(coluna(w, 2), (QStringList{"110,25", "120,25", "100,25"}));
    EXPECT_EQ(coluna(w, 3), (QStringList{"2025-01-15", "2025-02-10", "2025-03-02"}));
    EXPECT_EQ(coluna(w, 4), (QStringList{"4", "3", "3"}));
    EXPECT_EQ(coluna(w, 5), (QStringList{"bruno", "ana", "ana"}));
    QStringList titulos;
    for (int c = 0; c < 6; ++c) titulos << w.modeloPedidos()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titulos, (QStringList{"Pedido", "Cliente", "Valor", "Data", "Rota", "Vendedor"}));
    const int larguras[] = {64, 300, 150, 150, 50, 80};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(grade(w)->columnWidth(c), larguras[c]) << c;
    // The alignment value can also carry vertical bits; the mask leaves the horizontal ones to
    // compare. The client name is left-aligned, the order number centred.
    EXPECT_EQ(w.modeloPedidos()->data(w.modeloPedidos()->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    EXPECT_EQ(w.modeloPedidos()->data(w.modeloPedidos()->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    // The details follow the current order.
    EXPECT_EQ(rotulo(w, "lblPrazo"), QString("a vista"));
    EXPECT_EQ(rotulo(w, "lblPagamento"), QString("Boleto"));
    EXPECT_EQ(rotulo(w, "lblObs"), QString("obs 11"));
    // Row 2 is order 10, the last by date; moving the current row is enough to change the labels.
    grade(w)->setCurrentIndex(w.modeloPedidos()->index(2, 0));
    EXPECT_EQ(rotulo(w, "lblObs"), QString("obs 10"));

    EXPECT_TRUE(w.conversaoPermitida());
    // The connection object outlives the listing but is closed by then. Its Cnpj() is the prefix
    // that names the tables.
    ASSERT_TRUE(gConexao);
    EXPECT_FALSE(gConexao->conectado());
    EXPECT_EQ(gConexao->Cnpj(), p);
}

TEST_F(FrmMainTest, NfantBindsTheClientColumnToTheTradeName) {
    inserir({10, "ALFA LTDA", "Alfa Fant", "2025-03-02"});
    definirChave("NFANT", "1");
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.verificarPedidos();
    EXPECT_EQ(coluna(w, 1), QStringList{"Alfa Fant"});
    // Checks the binding itself as well as the text shown, since the column keeps its place and
    // only its field changes.
    EXPECT_EQ(w.modeloPedidos()->colunas()[1].campo, "nFant");
}

TEST_F(FrmMainTest, SearchFiltersByNameOrUserAndClearingShowsAllAgain) {
    inserir({10, "ALFA COMERCIO", "x", "2025-01-01", "ana"});
    inserir({11, "alvorada mercado", "x", "2025-01-02", "bruno"});
    // Found through the user alone, as the name does not begin with AL.
    inserir({12, "BETA", "x", "2025-01-03", "ALINE"});
    // Must stay hidden for "al": usuario is compared as stored, so lower-case "aldo" does not
    // match 'AL%', while razao goes through upper().
    inserir({13, "GAMA", "x", "2025-01-04", "aldo"});
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.verificarPedidos();
    auto* busca = w.findChild<QLineEdit*>("edtPesquisar");
    ASSERT_EQ(coluna(w, 0).size(), 4);

    QTest::keyClicks(busca, "al");  // upper-cased: razao "AL..." in upper case, or usuario "AL..." as stored
    EXPECT_EQ(coluna(w, 0), (QStringList{"10", "11", "12"}));
    EXPECT_EQ(w.modeloPedidos()->dados()->expressaoFiltro(), " upper(razao) like 'AL%' or usuario like 'AL%'");

    busca->setText("GAMA");  // the order whose razao equals the text becomes the current one
    EXPECT_EQ(coluna(w, 0), QStringList{"13"});
    EXPECT_EQ(rotulo(w, "lblObs"), QString("obs 13"));

    busca->setText("o'neil");  // hides every order; the quote stays inside the text
    EXPECT_EQ(coluna(w, 0).size(), 0);
    busca->setText("o'neilx");  // with nothing visible, a non-empty text changes nothing
    EXPECT_EQ(w.modeloPedidos()->dados()->expressaoFiltro(),
              " upper(razao) like 'O''NEIL%' or usuario like 'O''NEIL%'");
    // Blanks alone count as an empty text: the filter goes, even though the previous one had left
    // no row visible.
    busca->setText("  ");
    EXPECT_EQ(coluna(w, 0).size(), 4);
}

TEST_F(FrmMainTest, EmptyListOpensNothingAndF11DoesNothing) {
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    // Closes any modal window that opens, so a wrong opening shows up in visto() instead of
    // blocking the test.
    AoAbrirModal modal(nullptr);
    // No list yet.
    QTest::keyClick(grade(w), Qt::Key_Return);
    w.abrirItens();  // what a double click does
    QTest::keyClick(&w, Qt::Key_F11);
    // A listing without orders.
    QTest::keyClick(&w, Qt::Key_F12);
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 0);
    EXPECT_FALSE(w.conversaoPermitida());
    // Key_Enter is the keypad's key and Key_Return the main one; both are tried in this test.
    QTest::keyClick(grade(w), Qt::Key_Enter);
    QTest::keyClick(&w, Qt::Key_F11);
    // Runs the event loop for a moment, so that a window opened late would still be seen.
    QTest::qWait(60);
    EXPECT_FALSE(modal.visto());
    EXPECT_TRUE(mensagens.isEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "trivo"));
}

TEST_F(FrmMainTest, F11WritesTheOrderFilesAndRefusesWhileTheErpHoldsThem) {
    inserir({21, "ALFA", "Alfa F", "2025-01-01", "ana", "5"});
    // The empty route must arrive in the file as 0, checked below.
    inserir({22, "BETA", "Beta F", "2025-01-02", "ana", ""});
    item(21, 501, "CAFE", "5");
    item(21, 502, "ACUCAR", "5");
    item(22, 503, "SAL", "");
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    ASSERT_TRUE(w.conversaoPermitida());
    // Leaves one row visible, yet both orders must be in the files: the filter narrows the view,
    // not the conversion.
    w.findChild<QLineEdit*>("edtPesquisar")->setText("ALFA");  // the conversion takes every listed order
    ASSERT_EQ(coluna(w, 0), QStringList{"21"});

    QTest::keyClick(&w, Qt::Key_F11);
    EXPECT_EQ(mensagens, QStringList{"Importado com sucesso."});
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 0);  // the list is closed
    EXPECT_FALSE(w.conversaoPermitida());
    EXPECT_FALSE(gConexao->conectado());

    // Character fields come back in quotes and numeric ones bare, hence "'ALFA'" beside "21".
    test::TabelaDbfread ped = test::lerComDbfread(trivo("pedidos.dbf"));
    ASSERT_EQ(ped.registros.size(), 2u);
    EXPECT_EQ(ped.registros[0].at("COD_PED"), "21");
    EXPECT_EQ(ped.registros[0].at("RAZAO"), "'ALFA'");
    EXPECT_EQ(ped.registros[0].at("ROTA"), "5");
    EXPECT_EQ(ped.registros[1].at("COD_PED"), "22");
    EXPECT_EQ(ped.registros[1].at("ROTA"), "0");  // an empty route
    test::TabelaDbfread itens = test::lerComDbfread(trivo("it_ped.dbf"));
    ASSERT_EQ(itens.registros.size(), 3u);
    // A multiset, because the order of the item records does not matter here but a record written
    // twice must still fail the comparison.
    std::multiset<std::string> codigos;
    for (auto& r : itens.registros) codigos.insert(r.at("COD_ITEM"));
    EXPECT_EQ(codigos, (std::multiset<std::string>{"'501'", "'502'", "'503'"}));
    // The status table must exist with no records, while the temporary order table must be gone.
    EXPECT_TRUE(test::lerComDbfread(trivo("st_ped.dbf")).registros.empty());
    EXPECT_FALSE(std::filesystem::exists(trivo("ped_tmp.dbf")));

    // F11 after the conversion: the list is closed, nothing happens.
    mensagens.clear();
    QTest::keyClick(&w, Qt::Key_F11);
    EXPECT_TRUE(mensagens.isEmpty());

    // Listed again while the ERP has not taken the files yet.
    const std::string antes = test::lerArquivo(trivo("pedidos.dbf"));
    // The conversion left both orders pending on the site, so the new listing finds them again.
    // The order files still in the folder make the next F11 refuse and leave them as they are.
    w.verificarPedidos();
    QTest::keyClick(&w, Qt::Key_F11);
    EXPECT_EQ(mensagens, QStringList{"Existem pedidos a serem importados"});
    EXPECT_EQ(test::lerArquivo(trivo("pedidos.dbf")), antes);
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 2);  // the list stays
}

TEST_F(FrmMainTest, F11ThatFailsShowsWhyAndLeavesNoFile) {
    inserir({41, "ALFA", "Alfa F", "2025-01-01"});
    inserir({42, "BETA", "Beta F", "2025-01-02"});
    item(41, 601, "CAFE");
    item(42, 602, "SAL");
    // 1e20 has 21 digits before the decimal point. Order 41 comes first by date and is fine, so
    // the failure at 42 has to undo work already begun.
    db().executar("update " + t("pedidos") + " set total = 1e20 where numero = 42");  // too wide for its field
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    ASSERT_TRUE(w.conversaoPermitida());
    QTest::keyClick(&w, Qt::Key_F11);
    ASSERT_EQ(mensagens.size(), 1);
    // Only the fixed start is compared: order, route and column. The reason after it is free text.
    EXPECT_TRUE(mensagens[0].startsWith(
        QString::fromUtf8("Erro ao converter os pedidos: Pedido 42 rota 3 não gravado: coluna total: ")))
        << mensagens[0].toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "trivo"));
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 2);  // the list stays for another try
    EXPECT_TRUE(w.conversaoPermitida());
}

TEST_F(FrmMainTest, ItemsWindowShowsTheOrdersItemsWithSearchAndTotal) {
    inserir({31, "ALFA", "x", "2025-01-01"});
    inserir({32, "BETA", "x", "2025-01-02"});
    item(31, 1, "CAFE TORRADO");
    item(31, 2, "ACUCAR");
    // Lower case on purpose: the search for "caf" must find it together with "CAFE TORRADO".
    item(31, 3, "cafe solúvel");
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    ASSERT_EQ(coluna(w, 0), (QStringList{"31", "32"}));

    QString titulo, total;
    QStringList achados, todos;
    {  // the first order, by Enter
        // The callback runs while keyClick() below is still inside the modal window, so it copies
        // the texts into outer variables for the checks made after closing. The block ends this
        // helper's life before the second one is set up.
        AoAbrirModal modal([&](QWidget* m) {
            titulo = m->findChild<QLabel*>("lblTitulo")->text();
            total = m->findChild<QLabel*>("lblTotal")->text();
            EXPECT_EQ(m->size(), QSize(877, 564));
            auto* g = m->findChild<QTableView*>("dbgItens");
            // Column 1 holds the description. It is read from the view's model, so it follows the
            // search.
            auto linhas = [g] {
                QStringList r;
                for (int i = 0; i < g->model()->rowCount(); ++i) r << g->model()->index(i, 1).data().toString();
                return r;
            };
            todos = linhas();
            m->findChild<QLineEdit*>("edtPesquisar")->setText("caf");
            achados = linhas();
            EXPECT_EQ(m->findChild<QLabel*>("lblTotal")->text(), total);  // not recounted by the search
            m->findChild<QLineEdit*>("edtPesquisar")->clear();
            EXPECT_EQ(linhas(), todos);
            EXPECT_EQ(g->columnWidth(1), 330);
        });
        grade(w)->setFocus();
        QTest::keyClick(grade(w), Qt::Key_Return);
        ASSERT_TRUE(modal.visto());
        EXPECT_EQ(titulo, QString::fromUtf8("Pedido nº 31"));
        // Counts items: three of them, whose subtotals of 3 would add up to 9.
        EXPECT_EQ(total, QString("3"));
        EXPECT_EQ(todos.size(), 3);
        EXPECT_EQ(achados, (QStringList{"CAFE TORRADO", QString::fromUtf8("cafe solúvel")}));
    }

    // An order without items, by double click.
    AoAbrirModal vazio([&](QWidget* m) {
        titulo = m->findChild<QLabel*>("lblTitulo")->text();
        total = m->findChild<QLabel*>("lblTotal")->text();
        todos.clear();
        auto* g = m->findChild<QTableView*>("dbgItens");
        EXPECT_EQ(g->model()->rowCount(), 0);
    });
    // visualRect() is given in the viewport's coordinates, so the clicks go to the viewport and
    // not to the view. The single click comes first, as in a real double click, and makes order 32
    // the current one.
    const QRect r = grade(w)->visualRect(w.modeloPedidos()->index(1, 0));
    QTest::mouseClick(grade(w)->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(grade(w)->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(vazio.visto());
    EXPECT_EQ(titulo, QString::fromUtf8("Pedido nº 32"));
    EXPECT_EQ(total, QString("0"));
}

TEST_F(FrmMainTest, CompanyChoiceNamesTheTablesAndAChangeEmptiesTheList) {
    // A second prefix, and so a second set of tables, on the same server.
    const std::string p2 = p + "b";
    escreverConfig(false, "Empresa Dois", p2);
    ASSERT_TRUE(TPedidos::criarTabelas(p2, nullptr));
    inserir({41, "DA UM", "x", "2025-01-01"});
    db().executar("insert into zarn.`" + p2 +
                  "pedidos` (numero, razao, data, total, statusRetorno) values (42, 'DA DOIS', '2025-01-01', 1, -1)");
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    auto* empresas = w.findChild<QComboBox*>("cbxEmpresa");
    ASSERT_EQ(empresas->count(), 2);
    w.verificarPedidos();
    EXPECT_EQ(coluna(w, 1), QStringList{"DA UM"});
    // The change must empty the list at once and block the conversion, so that orders of the first
    // company never stay listed under the second one's name.
    empresas->setCurrentIndex(1);
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 0);
    EXPECT_FALSE(w.conversaoPermitida());
    w.verificarPedidos();
    EXPECT_EQ(coluna(w, 1), QStringList{"DA DOIS"});
    // The new connection carries the second prefix, the one its tables are named with.
    EXPECT_EQ(gConexao->Cnpj(), p2);
}

TEST_F(FrmMainTest, UnreachableServerLeavesNoListAndSaysWhy) {
    // With an order in the table, an empty grid can only mean that the listing failed.
    inserir({51, "ALFA", "x", "2025-01-01"});
    definirChave("PORT", "1");
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.verificarPedidos();
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 0);
    EXPECT_FALSE(w.conversaoPermitida());
    EXPECT_FALSE(w.listagemEmAndamento());
    // Not an empty list: a message with the server's name and the connection's own words.
    ASSERT_EQ(mensagens.size(), 1);
    const QStringList linhas = mensagens[0].split(u'\n');
    EXPECT_EQ(linhas[0], QString::fromUtf8("Não foi possível consultar os pedidos no servidor \"%1\".")
                             .arg(QString::fromStdString(w.config().SERVER)));
    // ASSERT, because the next checks read the second line.
    ASSERT_EQ(linhas.size(), 2) << mensagens[0].toStdString();
    // Only the prefix and the server name are compared; the rest is the connection's own wording.
    EXPECT_TRUE(linhas[1].startsWith("Erro de sistema: ")) << linhas[1].toStdString();
    EXPECT_TRUE(linhas[1].contains(QString::fromStdString(w.config().SERVER))) << linhas[1].toStdString();

    // The same settings without the wrong port: a listing without orders says nothing.
    definirChave("PORT", std::to_string(db().porta()));
    // The listing now works but finds nothing, so the grid is as empty as after the failure and
    // only the absence of a message tells the two apart. The window is not started again: the
    // listing has to pick up the corrected port by itself.
    db().executar("delete from " + t("pedidos"));
    mensagens.clear();
    w.verificarPedidos();
    EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join("|").toStdString();
}

TEST_F(FrmMainTest, MoneyColumnsShowTwoDecimalsWithBrazilianSeparators) {
    inserir({123, "ALFA", "x", "2025-01-01"});  // total 1230.25
    inserir({124, "BETA", "x", "2025-01-02"});
    db().executar("update " + t("pedidos") + " set total = 100 where numero = 124");
    item(123, 1, "CAFE");
    // 2 times 1234.5 is 2469, so both item amounts need the thousands separator.
    db().executar("update " + t("itens") + " set valor = 1234.5, subTotal = 2469 where codItem = 1");
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    EXPECT_EQ(coluna(w, 2), (QStringList{"1.230,25", "100,00"}));
    // The edit role gives the stored value without formatting; only the display role adds
    // separators and decimals.
    EXPECT_EQ(w.modeloPedidos()->data(w.modeloPedidos()->index(1, 2), Qt::EditRole).toString(), "100");  // as stored
    QStringList valores;
    AoAbrirModal itens([&](QWidget* m) {
        auto* g = m->findChild<QTableView*>("dbgItens");
        // Columns 3, 4 and 6 are quantity, price and subtotal.
        for (int c : {3, 4, 6}) valores << g->model()->index(0, c).data().toString();
    });
    // Opens the current order, here the first row, and returns when the window has closed, so the
    // callback must already be in place.
    w.abrirItens();
    ASSERT_TRUE(itens.visto());
    EXPECT_EQ(valores, (QStringList{"2", "1.234,50", "2.469,00"}));  // the quantity is not money
}

TEST_F(FrmMainTest, F12ClearsTheSearchThatFilteredThePreviousList) {
    inserir({81, "ALFA", "x", "2025-01-01"});
    inserir({82, "BETA", "x", "2025-01-02"});
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.verificarPedidos();
    auto* busca = w.findChild<QLineEdit*>("edtPesquisar");
    busca->setText("BE");
    ASSERT_EQ(coluna(w, 0), QStringList{"82"});
    // Without clearing, the box would still say "BE" above a list that shows both orders.
    w.verificarPedidos();
    EXPECT_EQ(busca->text(), QString());
    EXPECT_EQ(coluna(w, 0), (QStringList{"81", "82"}));
}

TEST_F(FrmMainTest, F10WithoutTheSitesAddressSaysSoAndOpensNothing) {
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    QTest::keyClick(&w, Qt::Key_F10);
    EXPECT_EQ(mensagens, QStringList{QString::fromUtf8(kSemEnderecoSite)});
    // Searches all descendants, so a window created but left hidden would be found too.
    EXPECT_TRUE(w.findChildren<QWidget*>("frmBaseDados").isEmpty());
}

TEST_F(FrmMainTest, FirstStartMessageOpensOverTheConfigurationWindow) {
    // Takes away the file that SetUp wrote, to get a first start.
    std::filesystem::remove(ini());
    MessageBox::pararDeObservar();  // the real message box, to see where it opens
    QRect caixa, janela;
    // iniciar() blocks in the event loops of the modal windows, so only something driven by
    // events, such as this timer, can look at them and close them.
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // Gives the topmost modal window: the message box while it is open, then the configuration
        // window beneath it. Closing one on each tick lets iniciar() return.
        QWidget* m = QApplication::activeModalWidget();
        if (!m) return;
        if (m->objectName() == "caixaMensagem") {
            caixa = m->frameGeometry();
            janela = m->parentWidget()->window()->frameGeometry();
        }
        m->close();
    });
    vigia.start(20);
    TfrmMain w;
    EXPECT_FALSE(w.iniciar());  // still no config.ini: the program ends
    // Null rectangles would mean that the box never came up, and the comparisons below would say
    // nothing.
    ASSERT_FALSE(caixa.isNull());
    // The size of the configuration window, which proves that it is the box's parent.
    EXPECT_EQ(janela.size(), QSize(350, 442));
    // Two pixels of slack, since the centre of a rectangle is rounded to whole pixels.
    EXPECT_LE((caixa.center() - janela.center()).manhattanLength(), 2)
        << caixa.center().x() << "," << caixa.center().y();
    EXPECT_NE(janela.topLeft(), QPoint(0, 0));
}

// Holds a write lock on the company's orders table for `segundos`, so that a listing waits for it.
class Trava {
public:
    // Returns once the lock is held, or after the polling below gives up. The server object is
    // captured by reference and must outlive the thread; the name and the time are copied, because
    // the constructor returns while the thread still runs.
    Trava(test::MariaDbServer& db, const std::string& tabela, int segundos) {
        t_ = std::thread([&db, tabela, segundos] {
            db.executar("LOCK TABLES " + tabela + " WRITE; DO SLEEP(" + std::to_string(segundos) + "); UNLOCK TABLES;");
        });
        // Up to 200 rounds of 25 ms, five seconds. The statements run in order, so a visible DO
        // SLEEP means that the lock before it was taken; without this wait the listing could get
        // in first. The query does not count itself, as its own text begins with "select".
        for (int i = 0; i < 200; ++i) {
            auto r = db.consultar("select count(*) from information_schema.processlist where info like 'DO SLEEP%'");
            if (!r.empty() && r[0][0] && *r[0][0] != "0") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // Waits out the rest of the sleep. Destroying a thread that was not joined would end the
    // program.
    ~Trava() { t_.join(); }

private:
    std::thread t_;
};

TEST_F(FrmMainTest, CancelStopsWaitingAndTheWorkerStillFillsTheGrid) {
    inserir({61, "ALFA", "x", "2025-01-01"});
    inserir({62, "BETA", "x", "2025-01-02"});
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    Trava trava(db(), t("pedidos"), 1);
    // While the text blinks, "Cancelar" stays where it is.
    std::set<int> posicoes;
    // Collects the states seen: both values in the set mean that the label was visible at some
    // samples and hidden at others.
    std::set<bool> texto;
    QTimer olhar;
    QObject::connect(&olhar, &QTimer::timeout, [&] {
        if (!w.findChild<QWidget*>("pnlAguarde")->isVisible()) return;
        posicoes.insert(w.findChild<QPushButton*>("btnCancelar")->y());
        texto.insert(w.findChild<QLabel*>("lblAguarde")->isVisible());
    });
    olhar.start(30);
    // 450 ms falls well inside the one-second lock, and by then the 30 ms samples have had time to
    // see the label both ways.
    QTimer::singleShot(450, &w, [&] {
        EXPECT_TRUE(w.findChild<QWidget*>("pnlAguarde")->isVisible());
        QTest::mouseClick(w.findChild<QPushButton*>("btnCancelar"), Qt::LeftButton);
    });
    // Keeps handling events while it waits, which is how both timers fire before it returns.
    w.verificarPedidos();
    olhar.stop();
    EXPECT_EQ(texto, (std::set<bool>{false, true}));  // it blinked
    // A single height over all samples: hiding the label must not shift the button.
    EXPECT_EQ(posicoes.size(), 1u);
    EXPECT_FALSE(w.lendo());
    EXPECT_FALSE(w.findChild<QWidget*>("pnlAguarde")->isVisible());
    // Cancelling ends the wait, not the worker, which is still held by the lock. The grid stays
    // empty and the conversion blocked until it finishes.
    EXPECT_TRUE(w.listagemEmAndamento());
    EXPECT_EQ(w.modeloPedidos()->rowCount(), 0);
    EXPECT_FALSE(w.conversaoPermitida());
    EXPECT_TRUE(test::esperarAte(
        [&] {
            return coluna(w, 0) == QStringList{"61", "62"};
        },
        10000))
        << coluna(w, 0).join(",").toStdString();
    // Waited for separately, so the test does not depend on the rows and the permission arriving
    // in the same step.
    EXPECT_TRUE(test::esperarAte([&] { return w.conversaoPermitida(); }, 5000));
    EXPECT_FALSE(gConexao->conectado());
}

TEST_F(FrmMainTest, F12WaitsForAWorkerLeftRunningByCancel) {
    inserir({71, "ALFA", "x", "2025-01-01"});
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    Trava trava(db(), t("pedidos"), 1);
    // Calls cancelar() directly; the click on the button is covered by the test above.
    QTimer::singleShot(200, &w, [&] { w.cancelar(); });
    w.verificarPedidos();
    ASSERT_TRUE(w.listagemEmAndamento());
    // F12 again at once: it waits for the first worker, then lists anew.
    QTest::keyClick(&w, Qt::Key_F12);
    EXPECT_FALSE(w.listagemEmAndamento());
    EXPECT_EQ(coluna(w, 0), QStringList{"71"});
    EXPECT_TRUE(w.conversaoPermitida());
    // Two listings ran, each with its own data. The grid must show the set that gPedidos now owns,
    // not the one of the abandoned listing.
    EXPECT_EQ(w.modeloPedidos()->dados(), &gPedidos->retorno());  // the new listing's objects
}

// A listing given up with "Cancelar" while the server holds it back: on return
// its worker still runs (for about a second, while the returned lock lives).
std::unique_ptr<Trava> listagemAbandonada(FrmMainTest& t, TfrmMain& w) {
    // Held by pointer because a Trava, with its thread, can be neither copied nor moved. The
    // caller must keep the result: dropping it joins the thread at once, and the worker could be
    // done before the test begins.
    auto trava = std::make_unique<Trava>(t.servidor(), t.tabela("pedidos"), 1);
    QTimer::singleShot(200, &w, [&] { w.cancelar(); });
    w.verificarPedidos();
    EXPECT_TRUE(w.listagemEmAndamento());
    return trava;
}

TEST_F(FrmMainTest, EscWhileAListingRunsShowsTheWaitAndClosesWhenItEnds) {
    inserir({91, "ALFA", "x", "2025-01-01"});
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    auto trava = listagemAbandonada(*this, w);
    QString aviso;
    bool painel = false;
    // The Esc key press below does not return until the worker ends, so the panel is looked at
    // from a timer. At about 200 ms for the cancel plus 150 ms here, the one-second lock still
    // holds.
    QTimer::singleShot(150, &w, [&] {
        painel = w.findChild<QWidget*>("pnlAguarde")->isVisible();
        aviso = w.findChild<QLabel*>("lblAguarde")->text();
    });
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(painel);
    EXPECT_EQ(aviso, QString::fromUtf8("Aguarde o fim da consulta de pedidos para fechar"));
    // The worker must be finished by the time the window is gone, as it calls back into it.
    EXPECT_FALSE(w.listagemEmAndamento());
    EXPECT_FALSE(w.isVisible());
}

TEST_F(FrmMainTest, CancelWhileEscWaitsKeepsTheWindowOpen) {
    inserir({92, "ALFA", "x", "2025-01-01"});
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    auto trava = listagemAbandonada(*this, w);
    // The same button now gives up the closing: the panel goes, the window stays, and the worker
    // again runs on.
    QTimer::singleShot(150, &w, [&] { QTest::mouseClick(w.findChild<QPushButton*>("btnCancelar"), Qt::LeftButton); });
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.findChild<QWidget*>("pnlAguarde")->isVisible());
    // The listing that was abandoned first and then waited for by Esc still delivers its rows.
    EXPECT_TRUE(test::esperarAte([&] { return coluna(w, 0) == QStringList{"92"}; }, 10000));
}

}  // namespace
}  // namespace zarn
