// Renders the order desk's main layouts with real data (orders from the site server, items, the catalogue
// from the web server) and checks their sizes. The pictures are saved in ZARN_SCREENSHOT_DIR (the test
// run's build/screenshots) for a person to look at: orvex-main.png, orvex-itens.png, orvex-basedados.png,
// orvex-main-obs-320.png (a remark as long as its column), orvex-main-obs-html.png (a remark in HTML) and
// orvex-config.png.
// ZARN_TEST_LOCALE: the amounts shown in the pictures.
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <tuple>

#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include "FrmBaseDados.h"
#include "FrmConfig.h"
#include "FrmMain.h"
#include "HttpServer.h"
#include "ModeloDataSet.h"
#include "OrderDeskFixture.h"
#include "base/TextUtil.h"
#include "db/SqliteDb.h"
#include "orders/Pedidos.h"

namespace zarn {
namespace {

// What the tests below share is guardar, which turns a widget into a picture file. Each test
// writes config.ini and inserts its own rows first, then drives a real window and checks its size
// before the picture is taken, so a failed ASSERT on the data stops the test before a picture of
// an empty window is saved.
class ScreenshotsTest : public test::OrderDeskTest {
protected:
    void guardar(QWidget* w, const char* nome) {
        QTest::qWait(50);  // the layout takes the latest texts
        QPixmap img = w->grab();
        EXPECT_FALSE(img.isNull()) << nome;
        // An unset variable and an empty one both read as empty, and the picture then goes to the
        // test's own temporary folder. A folder named in the variable must already exist, because
        // saving does not create it.
        const QByteArray pasta = qgetenv("ZARN_SCREENSHOT_DIR");
        const std::filesystem::path destino =
            (pasta.isEmpty() ? tmp.path() : std::filesystem::path(pasta.toStdString())) / nome;
        // Qt picks the image format from the extension in `nome`, so a name without a known
        // extension fails here.
        EXPECT_TRUE(img.save(QString::fromStdString(destino.string()))) << destino;
    }
};

TEST_F(ScreenshotsTest, MainWindowItemsWindowAndCatalogueViewer) {
    // Company 2 gets a name and the prefix p + "b", but tables are created for p alone: the five
    // orders expected below are company 1's.
    escreverConfig(false, "Filial Centro", p + "b");
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    const char* clientes[] = {"MERCADO BOM PRECO LTDA", "PADARIA PAO QUENTE", "SUPERMERCADO ESTRELA",
                              "BAR E RESTAURANTE DO ZE", "DISTRIBUIDORA NORTE SUL"};
    // The single digit appended to the date gives 2025-03-10 to 2025-03-14 and holds for at most
    // ten orders. The total is not the sum of the items: order 1001 has 250.9, while its three
    // items come to 59.4.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(1001 + i);
        db().executar("insert into " + t("pedidos") +
                      " (numero, nFant, razao, data, total, identificacao, usuario, obs, prazo, conPag, statusRetorno)"
                      " values (" +
                      n + ", 'Cliente " + n + "', '" + clientes[i] + "', '2025-03-1" + std::to_string(i) + "', " +
                      std::to_string(250 + 37 * i) + ".9, '" + std::to_string(1 + i % 3) + "', 'vendedor" +
                      std::to_string(i % 2 + 1) + "', 'Entregar pela manha', '28/35/42 dias', 'Boleto', -1)");
        // Order 1001 gets three items and order 1005 seven. The identificacao must repeat the
        // order's own 1 + i % 3, as it does here.
        for (int k = 0; k < 3 + i; ++k)
            db().executar(
                "insert into " + t("itens") +
                " (numPedido, codItem, descricao, un, quantidade, valor, data, subTotal, identificacao) values (" + n +
                ", " + std::to_string(200 + k) + ", 'PRODUTO DE EXEMPLO " + std::to_string(k + 1) + "', 'UN', " +
                std::to_string(k + 1) + ", 9.9, '2025-03-10', " + textoReal(9.9 * (k + 1)) + ", '" +
                std::to_string(1 + i % 3) + "')");
    }

    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    ASSERT_EQ(w.modeloPedidos()->rowCount(), 5);
    EXPECT_EQ(w.width(), 885);
    guardar(&w, "orvex-main.png");

    {
        // The watcher must exist before abrirItens, which returns only after the modal window
        // closes; its timer fires inside that window's event loop. guardar waits longer than one
        // tick of the timer, but the watcher has already noted this window and does not call the
        // function twice. The block ends the watcher before the catalogue viewer opens.
        test::AoAbrirModal itens([&](QWidget* m) {
            EXPECT_EQ(m->size(), QSize(877, 564));
            guardar(m, "orvex-itens.png");
        });
        w.abrirItens();
        EXPECT_TRUE(itens.visto());
    }

    std::filesystem::create_directories(tmp / "www" / "ftpclientes" / p);
    {
        // The path under www is the one the viewer asks the web server for, with the company's
        // prefix as folder. The inner block ends the database object before the file is served.
        SqliteDb db(tmp / "www" / "ftpclientes" / p / "retaguarda.db", SqliteDb::Modo::Criar);
        // data_db is year, month and day without separators: 20250314 stands for 14/03/2025.
        db.executar(
            "create table produtos (codigo integer, referencia varchar(13), descricao varchar(53), valor float,"
            " valor_1 float, valor_2 float, valor_3 float, valor_4 float, valor_5 float);"
            "create table clientes (codigo integer, nome varchar(50), razao varchar(50));"
            "create table parametros (data_db varchar(8));"
            "insert into parametros values ('20250314');");
        for (int k = 0; k < 12; ++k) {
            const std::string c = std::to_string(200 + k);
            db.executar("insert into produtos values (" + c + ", 'REF" + c + "', 'PRODUTO DE EXEMPLO " + c + "', " +
                        textoReal(9.9 + k) +
                        ", 9.5, 9.0, 8.5, 8.0, 7.5);"
                        "insert into clientes values (" +
                        c + ", 'Cliente " + c + "', 'CLIENTE " + c + " LTDA');");
        }
    }
    test::HttpServer http(tmp / "www");
    http.start();
    // The address is written before the viewer is created, so that its download goes to this
    // test's server.
    definirChave("URL_SITE", http.url());
    auto* f = new TfrmBaseDados(&w);
    f->definirEmpresa("Empresa Um");
    // Set before show(), because showing the window is what starts the download here; baixar is
    // not called.
    f->pastaLocal = tmp.path();
    f->show();
    // The download ends some time after show() returns, so the events are served until it reports
    // its end, for five seconds at most.
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_EQ(f->width(), 886);
    guardar(f, "orvex-basedados.png");
    f->close();
}

// Whether `w` lies wholly inside its window.
bool dentro(QWidget* w) {
    // The position is taken in window coordinates and the borders count as inside: in a window 885
    // wide, a widget at x = 700 fits with a width of 185 and not with 186. Visibility is not
    // checked, hence the separate isVisible() for the scroll bar.
    const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    return w->window()->rect().contains(r);
}

TEST_F(ScreenshotsTest, MainWindowStays885WideAfterF12WithARemarkOfTheColumnsFullWidth) {
    escreverConfig();
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    std::string longa;
    while (longa.size() < 320) longa += "Entregar somente pela manha, portao lateral, falar com o Sr. Joaquim; ";
    // The loop stops at the first length of 320 or more; this cuts the text to exactly 320.
    longa.resize(320);
    const std::string html = "<h1><font color=red>PAGO - NAO COBRAR</font></h1>";
    const std::pair<int, std::string> obs[] = {{2001, longa}, {2002, html}, {2003, "curta"}};
    for (int i = 0; i < 40; ++i) {  // enough orders for the grid's scroll bar
        // The first three orders are 2001 to 2003 and the rest 2103 to 2139, so no number repeats.
        // Days run from 10 to 27, two digits each. The remarks enter the statement unescaped, so
        // none of them may hold an apostrophe.
        const int n = i < 3 ? obs[i].first : 2100 + i;
        db().executar("insert into " + t("pedidos") +
                      " (numero, razao, data, total, identificacao, usuario, obs, prazo, conPag, statusRetorno)"
                      " values (" +
                      std::to_string(n) + ", 'CLIENTE " + std::to_string(n) + "', '2025-03-" +
                      std::to_string(10 + i % 18) + "', 1234.5, '1', 'ana', '" + (i < 3 ? obs[i].second : "") +
                      "', '28/35/42 dias', 'Boleto', -1)");
    }
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    QTest::keyClick(&w, Qt::Key_F12);
    ASSERT_EQ(w.modeloPedidos()->rowCount(), 40);
    auto* grade = w.findChild<QTableView*>("dbgPedidos");
    auto* lblObs = w.findChild<QLabel*>("lblObs");
    // Finds the row by the number in column 0 rather than assuming the grid's order, and makes it
    // current so that the labels follow. With an unknown number the selection would stay where it
    // was.
    auto mostrar = [&](int numero) {
        for (int r = 0; r < w.modeloPedidos()->rowCount(); ++r)
            if (w.modeloPedidos()->index(r, 0).data().toInt() == numero)
                grade->setCurrentIndex(w.modeloPedidos()->index(r, 0));
        QTest::qWait(20);
    };
    // The tuples must all have one type for the list to be deduced, which is why "curta" is
    // wrapped in std::string. The empty last name means no picture.
    for (auto [numero, texto, foto] :
         {std::tuple{2001, longa, "orvex-main-obs-320.png"}, std::tuple{2002, html, "orvex-main-obs-html.png"},
          std::tuple{2003, std::string("curta"), ""}}) {
        SCOPED_TRACE(numero);
        mostrar(numero);
        EXPECT_EQ(w.width(), 885);
        EXPECT_LE(lblObs->width(), 885);
        EXPECT_TRUE(dentro(lblObs));
        for (const char* icone : {"imgConfig", "imgFechar"})
            EXPECT_TRUE(dentro(w.findChild<QToolButton*>(icone))) << icone;
        EXPECT_TRUE(grade->verticalScrollBar()->isVisible());
        EXPECT_TRUE(dentro(grade->verticalScrollBar()));
        const QString q = QString::fromStdString(texto);
        // The limit of 100 only parts the 320-character remark from the other two: the HTML one
        // has 49 characters and must appear whole.
        if (texto.size() > 100) {
            EXPECT_TRUE(lblObs->text().endsWith(QChar(0x2026)))
                << lblObs->text().toStdString();  // cut, and whole in the tooltip
            EXPECT_EQ(lblObs->toolTip().isEmpty(), false);
        } else {
            EXPECT_EQ(lblObs->text(), q);  // as written, never as HTML
            EXPECT_EQ(lblObs->textFormat(), Qt::PlainText);
        }
        if (*foto) guardar(&w, foto);
    }
    EXPECT_EQ(w.width(), 885);  // and after the short remark
}

TEST_F(ScreenshotsTest, ConfigurationWindowWithTheSitesAddressAndPort) {
    escreverConfig();
    // Both keys go into config.ini before the window is built, so the picture shows them.
    definirChave("URL_SITE", "http://www.empresa.com.br");
    definirChave("PORT", "3307");
    TfrmConfig c;
    c.show();
    EXPECT_EQ(c.size(), QSize(350, 442));
    // The search covers nested widgets too, so a line edit added anywhere in the window is checked
    // without touching this test.
    for (QWidget* campo : c.findChildren<QLineEdit*>()) {
        EXPECT_TRUE(dentro(campo)) << campo->objectName().toStdString();
        // Below the height of its minimum size hint a field would cut its text.
        EXPECT_GE(campo->height(), campo->minimumSizeHint().height()) << campo->objectName().toStdString();
    }
    guardar(&c, "orvex-config.png");
}

}  // namespace
}  // namespace zarn
