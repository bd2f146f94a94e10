// Renders the order desk's three main layouts with real data (orders from the site server, items, the
// catalogue from the web server) and checks their sizes. With ZARN_SCREENSHOT_DIR set the pictures are
// saved there as orvex-main.png, orvex-itens.png and orvex-basedados.png.
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "FrmBaseDados.h"
#include "FrmMain.h"
#include "HttpServer.h"
#include "ModeloDataSet.h"
#include "OrderDeskFixture.h"
#include "Pedidos.h"
#include "SqliteDb.h"

namespace zarn {
namespace {

class ScreenshotsTest : public test::OrderDeskTest {
protected:
    void guardar(QWidget* w, const char* nome) {
        QTest::qWait(50);  // the layout takes the latest texts
        QPixmap img = w->grab();
        EXPECT_FALSE(img.isNull()) << nome;
        const QByteArray pasta = qgetenv("ZARN_SCREENSHOT_DIR");
        const std::filesystem::path destino =
            (pasta.isEmpty() ? tmp.path() : std::filesystem::path(pasta.toStdString())) / nome;
        EXPECT_TRUE(img.save(QString::fromStdString(destino.string()))) << destino;
    }
};

TEST_F(ScreenshotsTest, MainWindowItemsWindowAndCatalogueViewer) {
    escreverConfig(false, "Filial Centro", p + "b");
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    const char* clientes[] = {"MERCADO BOM PRECO LTDA", "PADARIA PAO QUENTE", "SUPERMERCADO ESTRELA",
                              "BAR E RESTAURANTE DO ZE", "DISTRIBUIDORA NORTE SUL"};
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(1001 + i);
        db().executar("insert into " + t("pedidos") +
                      " (numero, nFant, razao, data, total, identificacao, usuario, obs, prazo, conPag, statusRetorno)"
                      " values (" + n + ", 'Cliente " + n + "', '" + clientes[i] + "', '2025-03-1" + std::to_string(i) +
                      "', " + std::to_string(250 + 37 * i) + ".9, '" + std::to_string(1 + i % 3) +
                      "', 'vendedor" + std::to_string(i % 2 + 1) + "', 'Entregar pela manha', '28/35/42 dias', 'Boleto', -1)");
        for (int k = 0; k < 3 + i; ++k)
            db().executar("insert into " + t("itens") +
                          " (numPedido, codItem, descricao, un, quantidade, valor, data, subTotal, identificacao) values (" +
                          n + ", " + std::to_string(200 + k) + ", 'PRODUTO DE EXEMPLO " + std::to_string(k + 1) +
                          "', 'UN', " + std::to_string(k + 1) + ", 9.9, '2025-03-10', " + std::to_string(9.9 * (k + 1)) +
                          ", '" + std::to_string(1 + i % 3) + "')");
    }

    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    ASSERT_EQ(w.modeloPedidos()->rowCount(), 5);
    EXPECT_EQ(w.width(), 885);
    guardar(&w, "orvex-main.png");

    {
        test::AoAbrirModal itens([&](QWidget* m) {
            EXPECT_EQ(m->size(), QSize(877, 564));
            guardar(m, "orvex-itens.png");
        });
        w.abrirItens();
        EXPECT_TRUE(itens.visto());
    }

    std::filesystem::create_directories(tmp / "www" / "ftpclientes" / p);
    {
        SqliteDb db(tmp / "www" / "ftpclientes" / p / "retaguarda.db", SqliteDb::Modo::Criar);
        db.executar(
            "create table produtos (codigo integer, referencia varchar(13), descricao varchar(53), valor float,"
            " valor_1 float, valor_2 float, valor_3 float, valor_4 float, valor_5 float);"
            "create table clientes (codigo integer, nome varchar(50), razao varchar(50));"
            "create table parametros (data_db varchar(8));"
            "insert into parametros values ('20250314');");
        for (int k = 0; k < 12; ++k) {
            const std::string c = std::to_string(200 + k);
            db.executar("insert into produtos values (" + c + ", 'REF" + c + "', 'PRODUTO DE EXEMPLO " + c + "', " +
                        std::to_string(9.9 + k) + ", 9.5, 9.0, 8.5, 8.0, 7.5);"
                        "insert into clientes values (" + c + ", 'Cliente " + c + "', 'CLIENTE " + c + " LTDA');");
        }
    }
    test::HttpServer http(tmp / "www");
    http.start();
    definirChave("URL_SITE", http.url());
    auto* f = new TfrmBaseDados(&w);
    f->definirEmpresa("Empresa Um");
    f->pastaLocal = tmp.path();
    f->show();
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_EQ(f->width(), 886);
    guardar(f, "orvex-basedados.png");
    f->close();
}

}  // namespace
}  // namespace zarn
