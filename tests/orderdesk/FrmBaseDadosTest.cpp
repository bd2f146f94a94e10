#include "FrmBaseDados.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "HttpServer.h"
#include "IniFile.h"
#include "OrderDeskFixture.h"
#include "SqliteDb.h"

namespace zarn {
namespace {

class FrmBaseDadosTest : public test::OrderDeskTest {
protected:
    void SetUp() override {
        OrderDeskTest::SetUp();
        std::filesystem::create_directories(tmp / "www");
        std::filesystem::create_directories(tmp / "local");
    }

    void config(const std::string& url, bool nfant = false) {
        test::escreverArquivo(ini(), "[DADOS]\r\nNOME_EMP=Um\r\nCNPJ=11111111\r\nNOME_EMP2=Dois\r\nCNPJ2=22222222\r\n"
                                     "SERVER=db\r\nNFANT=" + std::string(nfant ? "1" : "0") + "\r\nURL_SITE=" + url + "\r\n");
    }
    std::filesystem::path publicado(const std::string& cnpj) {
        auto pasta = tmp / "www" / "ftpclientes" / cnpj;
        std::filesystem::create_directories(pasta);
        return pasta / "retaguarda.db";
    }
    // A small mobile database as the monitor publishes it; `enchimento` bytes of padding rows.
    void publicar(const std::string& cnpj, int enchimento = 0) {
        SqliteDb db(publicado(cnpj), SqliteDb::Modo::Criar);
        db.executar(
            "create table produtos (codigo integer, referencia varchar(13), descricao varchar(53), valor float,"
            " valor_1 float, valor_2 float, valor_3 float, valor_4 float, valor_5 float);"
            "create table clientes (codigo integer, nome varchar(50), razao varchar(50));"
            "create table parametros (data_db varchar(8));"
            "insert into produtos values (1, 'R1', 'CAFE TORRADO EM GRAO TIPO EXPORTACAO EXTRA FORTE', 10.5, 1, 2, 3, 4, 5);"
            "insert into produtos values (12, 'abc', 'ACUCAR', 3, 0, 0, 0, 0, 0);"
            "insert into produtos values (123, 'X9', 'cafe solto', 7.25, 0, 0, 0, 0, 0);"
            "insert into produtos values (2, null, 'SAL', 1, 0, 0, 0, 0, 0);"
            "insert into clientes values (5, 'CENTRAL', 'MERCADO X');"
            "insert into clientes values (55, 'SOL', 'PADARIA SOL');"
            "insert into clientes values (7, 'bar do ze', 'BAR');"
            "insert into parametros values ('20250314');");
        if (enchimento > 0) {
            db.executar("create table enchimento (b blob)");
            db.preparar("insert into enchimento values (randomblob(?))").bind(1, enchimento).executar();
        }
    }

    static QStringList coluna(QWidget& w, const char* grade, int c) {
        auto* g = w.findChild<QTableView*>(grade);
        QStringList r;
        for (int i = 0; i < g->model()->rowCount(); ++i) r << g->model()->index(i, c).data().toString();
        return r;
    }
    TfrmBaseDados* abrir(int idx) {
        auto* f = new TfrmBaseDados;
        f->definirEmpresa(idx == 0 ? "Um" : "Dois");
        f->idxEmpresa = idx;
        f->pastaLocal = tmp / "local";
        f->show();
        return f;
    }
};

TEST_F(FrmBaseDadosTest, DownloadsThePublishedDatabaseAndShowsItsData) {
    publicar("11111111");
    test::HttpServer http(tmp / "www");
    http.start();
    config(http.url() + "/");
    const auto local = tmp / "local" / "retaguarda11111111.db";
    test::escreverArquivo(local, "an earlier copy");

    QPointer<TfrmBaseDados> f = abrir(0);
    EXPECT_EQ(f->width(), 886);
    EXPECT_FALSE(f->findChild<QProgressBar*>("pbProgresso")->isVisible());
    EXPECT_FALSE(f->concluido());
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_TRUE(mensagens.isEmpty());
    EXPECT_EQ(test::lerArquivo(local), test::lerArquivo(publicado("11111111")));
    EXPECT_FALSE(f->findChild<QProgressBar*>("pbProgresso")->isVisible());
    EXPECT_FALSE(f->findChild<QWidget*>("pnlAguarde")->isVisible());
    EXPECT_EQ(f->findChild<QLabel*>("lblEmpresa")->text(), QString("Um"));
    EXPECT_EQ(f->findChild<QLabel*>("lblDataBase")->text(), QString("14/03/2025"));
    auto* abas = f->findChild<QTabWidget*>("pgDados");
    EXPECT_EQ(abas->tabText(0), QString("   Produtos   "));
    EXPECT_EQ(abas->tabText(1), QString("   Clientes   "));

    // Ordered by description (as stored), cut to 40 characters.
    EXPECT_EQ(coluna(*f, "dbgProdutos", 2),
              (QStringList{"ACUCAR", "CAFE TORRADO EM GRAO TIPO EXPORTACAO EXT", "SAL", "cafe solto"}));
    EXPECT_EQ(coluna(*f, "dbgProdutos", 3), (QStringList{"3", "10,5", "1", "7,25"}));
    EXPECT_EQ(coluna(*f, "dbgClientes", 1), (QStringList{"BAR", "MERCADO X", "PADARIA SOL"}));
    EXPECT_EQ(f->findChild<QTableView*>("dbgProdutos")->columnWidth(2), 400);
    EXPECT_EQ(f->findChild<QTableView*>("dbgClientes")->columnWidth(1), 370);

    auto* busca = f->findChild<QLineEdit*>("edtPesquisar");
    struct Caso { int aba; const char* texto; QStringList codigos; };
    const Caso casos[] = {
        {0, "12", {"12", "123"}},                 // code prefix
        {0, "caf", {"1"}},                        // upper-cased: only what is stored in upper case
        {0, "X9", {"123"}},                       // reference
        {0, "", {"12", "1", "2", "123"}},
        {1, "5", {"5", "55"}},
        {1, "sol", {"55"}},                       // by razao
        {1, "centr", {}},                         // the name is not searched without NFANT
    };
    for (const Caso& c : casos) {
        abas->setCurrentIndex(c.aba);
        busca->setText(c.texto);
        EXPECT_EQ(coluna(*f, c.aba == 0 ? "dbgProdutos" : "dbgClientes", 0), c.codigos) << c.texto;
    }
    QTest::keyClick(f.data(), Qt::Key_Escape);
    EXPECT_TRUE(test::esperarAte([&] { return f.isNull(); }));  // closing frees it
}

TEST_F(FrmBaseDadosTest, NfantSearchesTheClientsName) {
    publicar("11111111");
    test::HttpServer http(tmp / "www");
    http.start();
    config(http.url(), true);
    QPointer<TfrmBaseDados> f = abrir(0);
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    f->findChild<QTabWidget*>("pgDados")->setCurrentIndex(1);
    f->findChild<QLineEdit*>("edtPesquisar")->setText("centr");
    EXPECT_EQ(coluna(*f, "dbgClientes", 0), QStringList{"5"});
    delete f;
}

TEST_F(FrmBaseDadosTest, FailuresShowTheirMessageAndEmptyGrids) {
    test::HttpServer http(tmp / "www");
    http.start();
    test::escreverArquivo(publicado("11111111"), std::string(4096, 'x'));  // not a database
    struct Caso { int idx; std::string url; ResultadoDownload r; QStringList msg; };
    const Caso casos[] = {
        {1, http.url(), ResultadoDownload::NaoEncontrado, {QString::fromUtf8("O arquivo não se encontra no servidor de dados.")}},
        {0, http.url(), ResultadoDownload::Corrompido, {QString::fromUtf8("Arquivo de dados está corrompido.")}},
        {1, "http://127.0.0.1:1", ResultadoDownload::Falhou, {}},
    };
    for (const Caso& c : casos) {
        config(c.url);
        const auto local = tmp / "local" / (c.idx == 0 ? "retaguarda11111111.db" : "retaguarda22222222.db");
        if (c.idx == 1) test::escreverArquivo(local, "an earlier copy");
        mensagens.clear();
        std::unique_ptr<TfrmBaseDados> f(abrir(c.idx));
        ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
        EXPECT_EQ(f->resultado(), c.r) << c.url;
        EXPECT_EQ(mensagens, c.msg);
        EXPECT_EQ(coluna(*f, "dbgProdutos", 0).size(), 0);
        EXPECT_EQ(coluna(*f, "dbgClientes", 0).size(), 0);
        EXPECT_EQ(f->findChild<QLabel*>("lblDataBase")->text(), QString());
        if (c.idx == 1) EXPECT_FALSE(std::filesystem::exists(local));  // the earlier copy went first
        f->findChild<QLineEdit*>("edtPesquisar")->setText("a");        // a search on nothing
    }
}

TEST_F(FrmBaseDadosTest, ProgressIsShownAndClosingDuringTheTransferEndsIt) {
    publicar("11111111", 400000);
    const auto tamanho = static_cast<int>(std::filesystem::file_size(publicado("11111111")));
    test::HttpServer http(tmp / "www", 200000);
    http.start();
    config(http.url());
    QPointer<TfrmBaseDados> f = abrir(0);
    auto* barra = f->findChild<QProgressBar*>("pbProgresso");
    // The transfer runs inside the window's timer tick; this timer is served by its progress reports.
    bool visto = false, painel = false;
    int maximo = 0, posicao = 0;
    QTimer olhar;
    QObject::connect(&olhar, &QTimer::timeout, [&] {
        if (visto || !f || !f->baixando() || !barra->isVisible() || barra->value() == 0) return;
        visto = true;
        painel = f->findChild<QWidget*>("pnlAguarde")->isVisible();
        maximo = barra->maximum();
        posicao = barra->value();
        QTest::mouseClick(f->findChild<QToolButton*>("imgFechar"), Qt::LeftButton);
    });
    olhar.start(20);
    EXPECT_TRUE(test::esperarAte([&] { return f.isNull(); }, 10000));
    ASSERT_TRUE(visto);
    EXPECT_TRUE(painel);
    EXPECT_EQ(maximo, tamanho);
    EXPECT_LT(posicao, tamanho);
    EXPECT_TRUE(mensagens.isEmpty());
}

// An https URL_SITE: the download is verified against URL_SITE_CA; a server that CA does not vouch for
// gives nothing (the grids stay empty, no local copy).
TEST_F(FrmBaseDadosTest, AnHttpsSiteIsVerifiedWithItsCa) {
    publicar("11111111");
    test::HttpServer https(tmp / "www", 0, true);
    config(https.url());
    {
        IniFile f(ini());
        f.writeString("DADOS", "URL_SITE_CA", https.tls()->ca.string());
        f.save();
    }
    const auto local = tmp / "local" / "retaguarda11111111.db";
    QPointer<TfrmBaseDados> f = abrir(0);
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_EQ(test::lerArquivo(local), test::lerArquivo(publicado("11111111")));
    f->close();

    config(https.url());  // the system's CAs only
    QPointer<TfrmBaseDados> g = abrir(0);
    ASSERT_TRUE(test::esperarAte([&] { return g->concluido(); }, 5000));
    EXPECT_NE(g->resultado(), ResultadoDownload::Aberto);
    EXPECT_FALSE(std::filesystem::exists(local));
    g->close();
}

}  // namespace
}  // namespace zarn
