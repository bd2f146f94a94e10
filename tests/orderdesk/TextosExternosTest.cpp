// Every place of the order desk that shows text it did not write (the site's orders and items, the
// settings, a server's error, the downloaded catalogue) shows hostile texts as written, read back from
// what the widgets render.
// ZARN_TEST_THREADS: the listing worker runs on a thread of its own.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include "FrmBaseDados.h"
#include "FrmMain.h"
#include "HttpServer.h"
#include "ModeloDataSet.h"
#include "OrderDeskFixture.h"
#include "TextoVisto.h"
#include "db/SqliteDb.h"
#include "orders/Pedidos.h"

namespace zarn {
namespace {

using test::textosHostis;
using test::verLinha;

// Makes an SQL literal by doubling each apostrophe: a'b becomes 'a''b'. The step of 2 passes over
// the inserted apostrophe and the original one; a shorter step would find the same one again and
// never end.
std::string sql(const QString& t) {
    std::string s = t.toStdString();
    for (size_t i = 0; (i = s.find('\'', i)) != std::string::npos; i += 2) s.insert(i, 1, '\'');
    return "'" + s + "'";
}

// A grid cell: painted as plain text on one line, the whole text in its tooltip when that differs.
void verCelula(const QAbstractItemModel* m, int linha, int coluna, const QString& texto) {
    // The check reads the model's roles and not the screen, so it also holds for a cell scrolled
    // out of view.
    const QModelIndex i = m->index(linha, coluna);
    EXPECT_EQ(i.data(Qt::DisplayRole).toString(), test::emUmaLinhaVisto(texto)) << linha << "," << coluna;
    if (test::emUmaLinhaVisto(texto) != texto) {
        EXPECT_EQ(test::dicaVista(i.data(Qt::ToolTipRole).toString()), test::comoEscrito(texto))
            << linha << "," << coluna;
    }
}

class TextosExternosTest : public test::OrderDeskTest {};

TEST_F(TextosExternosTest, OrdersDetailsAndItemsShowTheSitesTextsAsWritten) {
    escreverConfig();
    ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
    const auto hostis = textosHostis();
    // Text i becomes order 100 + i, and the checks below rely on row i showing it. The day is '0'
    // followed by i + 1, so the dates are valid for at most nine texts.
    for (size_t i = 0; i < hostis.size(); ++i) {
        const QString& h = hostis[i].texto;
        const std::string n = std::to_string(100 + i);
        // Each text as long as its column takes it.
        db().executar("insert into " + t("pedidos") +
                      " (numero, razao, nFant, data, total, identificacao, usuario, obs, prazo, conPag, statusRetorno)"
                      " values (" +
                      n + ", " + sql(h.left(40)) + ", " + sql(h.left(40)) + ", '2025-01-0" + std::to_string(i + 1) +
                      "', 1, " + sql(h.left(40)) + ", " + sql(h.left(40)) + ", " + sql(h.left(320)) + ", " +
                      sql(h.left(100)) + ", " + sql(h.left(100)) + ", -1)");
        // One item per order, so the items window is checked at row 0. Its identificacao repeats
        // the order's, cut to the same 40 characters.
        db().executar(
            "insert into " + t("itens") +
            " (numPedido, codItem, descricao, un, quantidade, valor, data, subTotal, identificacao) values (" + n +
            ", 1, " + sql(h.left(100)) + ", 'UN', 1, 1, '2025-01-01', 1, " + sql(h.left(40)) + ")");
    }
    TfrmMain w;
    ASSERT_TRUE(w.iniciar());
    w.show();
    w.verificarPedidos();
    ASSERT_EQ(w.modeloPedidos()->rowCount(), static_cast<int>(hostis.size()));
    auto* grade = w.findChild<QTableView*>("dbgPedidos");
    for (size_t i = 0; i < hostis.size(); ++i) {
        SCOPED_TRACE(hostis[i].nome);
        const QString& h = hostis[i].texto;
        const int linha = static_cast<int>(i);
        // Making the row current is what fills the detail labels; the short wait lets pending
        // events run before they are read.
        grade->setCurrentIndex(w.modeloPedidos()->index(linha, 0));
        QTest::qWait(1);
        verLinha(w.findChild<QLabel*>("lblPrazo"), h.left(100));
        verLinha(w.findChild<QLabel*>("lblPagamento"), h.left(100));
        // A remark is read as far as pedidos.dbf holds it (254 characters).
        verLinha(w.findChild<QLabel*>("lblObs"), h.left(254));
        EXPECT_EQ(w.width(), 885);
        // These columns hold texts that were inserted cut to 40 characters, so the same cut is
        // expected back.
        for (int c : {1, 4, 5}) verCelula(w.modeloPedidos(), linha, c, h.left(40));

        // A new watcher for each order starts with visto() false, so an items window that fails to
        // open is noticed for that very text. It must be in place before abrirItens, which blocks
        // while the window is open.
        test::AoAbrirModal itens([&](QWidget* m) {
            verCelula(m->findChild<QTableView*>("dbgItens")->model(), 0, 1, h.left(100));
            verLinha(m->findChild<QLabel*>("lblTitulo"), QString::fromUtf8("Pedido nº %1").arg(100 + linha));
        });
        w.abrirItens();
        EXPECT_TRUE(itens.visto());
    }
}

TEST_F(TextosExternosTest, SettingsAndTheServersErrorAreShownAsWritten) {
    for (const auto& [nome, h] : textosHostis()) {
        if (h.contains(u'\n')) continue;  // an ini value holds no line break
        SCOPED_TRACE(nome);
        escreverConfig();
        definirChave("NOME_EMP", h.toStdString());
        // The server names the user it refuses in its own words.
        definirChave("USER", h.left(60).toStdString());
        // The fixture's observer takes messages in place of a box. Without this call no
        // QMessageBox would open and caixa would stay empty.
        MessageBox::pararDeObservar();
        QString caixa, caixaVista;
        // Declared after the two strings its function writes to and before the window, so it
        // outlives the window and never outlives the strings.
        QTimer vigia;
        // Runs inside the box's own event loop, while verificarPedidos is waiting for an answer.
        // It reads both the text that was set and the text as rendered, then closes the box so
        // that the call can return. Other modal windows are left alone.
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!m) return;
            caixa = m->text();
            // qt_msgbox_label is the object name Qt itself gives to the label with the box's main
            // text.
            caixaVista = test::textoVisto(m->findChild<QLabel*>("qt_msgbox_label"));
            m->close();
        });
        vigia.start(20);
        TfrmMain w;
        ASSERT_TRUE(w.iniciar());
        w.show();
        verLinha(w.findChild<QLabel*>("lblEmpresa"), h);
        EXPECT_EQ(w.findChild<QComboBox*>("cbxEmpresa")->currentText(), h);  // a combo box paints plain text
        EXPECT_EQ(w.width(), 885);
        w.verificarPedidos();
        ASSERT_FALSE(caixa.isEmpty());
        // Equality shows that nothing in the message was taken as markup; the next check shows
        // that the refused user's name is really in it, so a message without the hostile text
        // cannot pass.
        EXPECT_EQ(caixaVista, caixa);
        EXPECT_TRUE(caixaVista.contains(h.left(60))) << caixaVista.toStdString();
    }
}

TEST_F(TextosExternosTest, CatalogueViewerShowsTheFilesTextsAsWritten) {
    const auto hostis = textosHostis();
    // The folder name must equal the CNPJ written to config.ini below.
    std::filesystem::create_directories(tmp / "www" / "ftpclientes" / "11111111");
    {
        SqliteDb db(tmp / "www" / "ftpclientes" / "11111111" / "retaguarda.db", SqliteDb::Modo::Criar);
        // SQLite does not enforce the declared varchar lengths, so texts longer than 13 or 53
        // characters are stored whole, and the grid checks below count on that.
        db.executar(
            "create table produtos (codigo integer, referencia varchar(13), descricao varchar(53), valor float,"
            " valor_1 float, valor_2 float, valor_3 float, valor_4 float, valor_5 float);"
            "create table clientes (codigo integer, nome varchar(50), razao varchar(50));"
            "create table parametros (data_db varchar(8));");
        // As text, "10" sorts before "2", so the prefix keeps the order for at most ten texts.
        for (size_t i = 0; i < hostis.size(); ++i) {
            // The queries order by the text: a leading digit keeps the table's order.
            const std::string h = sql(QString::number(i) + hostis[i].texto);
            db.executar("insert into produtos values (" + std::to_string(i) + ", " + h + ", " + h +
                        ", 1, 1, 1, 1, 1, 1);"
                        "insert into clientes values (" +
                        std::to_string(i) + ", " + h + ", " + h + ");");
        }
        db.executar("insert into parametros values (" + sql(hostis[0].texto) + ")");
    }
    test::HttpServer http(tmp / "www");
    http.start();
    // The file is written whole here instead of by escreverConfig, since this test creates no
    // order tables on the site's server.
    test::escreverArquivo(ini(),
                          "[DADOS]\r\nNOME_EMP=Um\r\nCNPJ=11111111\r\nSERVER=db\r\nURL_SITE=" + http.url() + "\r\n");
    TfrmBaseDados f;
    f.pastaLocal = tmp.path();
    f.show();
    f.definirEmpresa(hostis[0].texto);
    // The result is read right after this call, with no wait for concluido(), so baixar must
    // return with the download finished.
    f.baixar();
    ASSERT_EQ(f.resultado(), ResultadoDownload::Aberto);
    QTest::qWait(1);
    verLinha(f.findChild<QLabel*>("lblEmpresa"), hostis[0].texto);
    const QString d = hostis[0].texto;
    // The viewer cuts the date by position, whatever the text is: 20250314 would show as
    // 14/03/2025, and a hostile text is cut at the same places, with nothing shown past its eighth
    // character.
    verLinha(f.findChild<QLabel*>("lblDataBase"), d.mid(6, 2) + "/" + d.mid(4, 2) + "/" + d.left(4));
    auto* produtos = f.findChild<QTableView*>("dbgProdutos")->model();
    auto* clientes = f.findChild<QTableView*>("dbgClientes")->model();
    for (size_t i = 0; i < hostis.size(); ++i) {
        SCOPED_TRACE(hostis[i].nome);
        // Rebuilds the stored text with its leading digit, which counts towards the 40 characters
        // expected in the third products column.
        const QString h = QString::number(i) + hostis[i].texto;
        const int linha = static_cast<int>(i);
        verCelula(produtos, linha, 1, h);
        verCelula(produtos, linha, 2, h.left(40));  // the query takes 40 characters
        verCelula(clientes, linha, 1, h);
        verCelula(clientes, linha, 2, h);
    }
}

}  // namespace
}  // namespace zarn
