// ZARN_TEST_LOCALE: the catalogue's prices, to the cent.
#include "FrmBaseDados.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <chrono>

#include "HttpServer.h"
#include "OrderDeskFixture.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "db/SqliteDb.h"

namespace zarn {
namespace {

// Prepares both ends of a download below tmp: www is the site's folder and local is where the
// window keeps its copy. A test publishes a database, starts a server, writes its address with
// config() and opens the window with abrir(). The window downloads from its own timer, so the test
// then waits for concluido() or calls baixar() directly, and reads the grids, the labels and the
// collected mensagens.
class FrmBaseDadosTest : public test::OrderDeskTest {
protected:
    void SetUp() override {
        OrderDeskTest::SetUp();
        std::filesystem::create_directories(tmp / "www");
        std::filesystem::create_directories(tmp / "local");
    }

    // Writes the whole ini file, so keys added earlier, such as URL_SITE_CA, are lost; add them
    // after this call. The two companies match the indexes used by abrir(): 0 is CNPJ 11111111 and
    // 1 is 22222222.
    void config(const std::string& url, bool nfant = false) {
        test::escreverArquivo(ini(),
                              "[DADOS]\r\nNOME_EMP=Um\r\nCNPJ=11111111\r\nNOME_EMP2=Dois\r\nCNPJ2=22222222\r\n"
                              "SERVER=db\r\nNFANT=" +
                                  std::string(nfant ? "1" : "0") + "\r\nURL_SITE=" + url + "\r\n");
    }
    // Makes the folder but not the file, so the path can be written to at once and a company
    // without a published file still gives a 404.
    std::filesystem::path publicado(const std::string& cnpj) {
        auto pasta = tmp / "www" / "ftpclientes" / cnpj;
        std::filesystem::create_directories(pasta);
        return pasta / "retaguarda.db";
    }
    // A small mobile database as the monitor publishes it; `enchimento` bytes of padding rows.
    void publicar(const std::string& cnpj, int enchimento = 0) {
        // The create table statements need a file without these tables, so a test that publishes
        // twice removes the old file first.
        SqliteDb db(publicado(cnpj), SqliteDb::Modo::Criar);
        // Later checks depend on these rows: a description longer than 40 characters, one in lower
        // case, a null reference, codes 1, 12 and 123 that share a prefix, and a client whose nome
        // and razao differ. Changing one means changing the expected lists.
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
            // randomblob fills one row with that many random bytes, so the file grows by about
            // `enchimento` bytes over further pages. With 0 the extra table is not created at all.
            db.executar("create table enchimento (b blob)");
            db.preparar("insert into enchimento values (randomblob(?))").bind(1, enchimento).executar();
        }
    }

    // Reads the display text of one column from the model and not from the view, so rows scrolled
    // out of sight count too and numbers come back as formatted. The named grid must exist and
    // already have its model.
    static QStringList coluna(QWidget& w, const char* grade, int c) {
        auto* g = w.findChild<QTableView*>(grade);
        QStringList r;
        for (int i = 0; i < g->model()->rowCount(); ++i) r << g->model()->index(i, c).data().toString();
        return r;
    }
    // Returns a window that has not downloaded yet; the transfer starts once events are served.
    // The caller owns it: either close it, which frees it, or delete it, but not both.
    TfrmBaseDados* abrir(int idx) {
        auto* f = new TfrmBaseDados;
        f->definirEmpresa(idx == 0 ? "Um" : "Dois");
        // The index and the local folder are set before show(), so they are in place when the
        // first timer tick starts the download. The index decides the file name: 1 leads to
        // retaguarda22222222.db.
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
    // The address ends in a slash here and has none in the other tests; both forms must lead to
    // the same /ftpclientes path.
    config(http.url() + "/");
    const auto local = tmp / "local" / "retaguarda11111111.db";
    test::escreverArquivo(local, "an earlier copy");

    QPointer<TfrmBaseDados> f = abrir(0);
    EXPECT_EQ(f->width(), 886);
    EXPECT_FALSE(f->findChild<QProgressBar*>("pbProgresso")->isVisible());
    // Still false right after show(), because the download waits for the window's timer and no
    // events have been served yet.
    EXPECT_FALSE(f->concluido());
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_TRUE(mensagens.isEmpty());
    EXPECT_EQ(test::lerArquivo(local), test::lerArquivo(publicado("11111111")));
    EXPECT_FALSE(f->findChild<QProgressBar*>("pbProgresso")->isVisible());
    EXPECT_FALSE(f->findChild<QWidget*>("pnlAguarde")->isVisible());
    EXPECT_EQ(f->findChild<QLabel*>("lblEmpresa")->text(), QString("Um"));
    // The stored text 20250314 is shown as day, month and year.
    EXPECT_EQ(f->findChild<QLabel*>("lblDataBase")->text(), QString("14/03/2025"));
    auto* abas = f->findChild<QTabWidget*>("pgDados");
    EXPECT_EQ(abas->tabText(0), QString("   Produtos   "));
    EXPECT_EQ(abas->tabText(1), QString("   Clientes   "));

    // Ordered by description (as stored), cut to 40 characters.
    EXPECT_EQ(coluna(*f, "dbgProdutos", 2),
              (QStringList{"ACUCAR", "CAFE TORRADO EM GRAO TIPO EXPORTACAO EXT", "SAL", "cafe solto"}));
    // Column 3 is valor in the row order above: ACUCAR 3, the long coffee 10.5, SAL 1, cafe solto
    // 7.25.
    EXPECT_EQ(coluna(*f, "dbgProdutos", 3), (QStringList{"3,00", "10,50", "1,00", "7,25"}));  // two decimals
    // Column 8 is valor_5, which is non-zero for product 1 alone, now in the second row.
    EXPECT_EQ(coluna(*f, "dbgProdutos", 8), (QStringList{"0,00", "5,00", "0,00", "0,00"}));
    // Sorted by razao, which is the text this column shows; the nome values CENTRAL, SOL and "bar
    // do ze" do not appear.
    EXPECT_EQ(coluna(*f, "dbgClientes", 1), (QStringList{"BAR", "MERCADO X", "PADARIA SOL"}));
    EXPECT_EQ(f->findChild<QTableView*>("dbgProdutos")->columnWidth(2), 400);
    EXPECT_EQ(f->findChild<QTableView*>("dbgClientes")->columnWidth(1), 370);

    auto* busca = f->findChild<QLineEdit*>("edtPesquisar");
    struct Caso {
        int aba;
        const char* texto;
        QStringList codigos;
    };
    // Results keep the grid's description order, so an empty text gives 12, 1, 2, 123. "sol" is
    // found inside "PADARIA SOL", so razao is matched anywhere and not just at its start.
    const Caso casos[] = {
        {0, "12", {"12", "123"}},  // code prefix
        {0, "caf", {"1"}},         // upper-cased: only what is stored in upper case
        {0, "X9", {"123"}},        // reference
        {0, "", {"12", "1", "2", "123"}},
        {1, "5", {"5", "55"}},
        {1, "sol", {"55"}},  // by razao
        {1, "centr", {}},    // the name is not searched without NFANT
    };
    for (const Caso& c : casos) {
        // One search box serves both tabs, so the tab is chosen before the text is set. Setting
        // the text is enough to search; no key press is needed.
        abas->setCurrentIndex(c.aba);
        busca->setText(c.texto);
        EXPECT_EQ(coluna(*f, c.aba == 0 ? "dbgProdutos" : "dbgClientes", 0), c.codigos) << c.texto;
    }
    QTest::keyClick(f.data(), Qt::Key_Escape);
    // The window is not freed within the key event itself, so the test waits until the QPointer
    // becomes null.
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
    // "centr" matches the nome CENTRAL of client 5, whose razao is MERCADO X; the same search
    // found nothing in the test without NFANT.
    EXPECT_EQ(coluna(*f, "dbgClientes", 0), QStringList{"5"});
    // Nothing closed this window, so it is deleted here.
    delete f;
}

// Company 1 has no published file and gets a 404, company 0 gets 4096 bytes that are not a
// database, and the last case finds no server at all. That last one ends as Falhou without a
// message, hence its empty list.
TEST_F(FrmBaseDadosTest, FailuresShowTheirMessageAndEmptyGrids) {
    test::HttpServer http(tmp / "www");
    http.start();
    test::escreverArquivo(publicado("11111111"), std::string(4096, 'x'));  // not a database
    struct Caso {
        int idx;
        std::string url;
        ResultadoDownload r;
        QStringList msg;
    };
    const Caso casos[] = {
        {1,
         http.url(),
         ResultadoDownload::NaoEncontrado,
         {QString::fromUtf8("O arquivo não se encontra no servidor de dados.")}},
        {0,
         http.url(),
         ResultadoDownload::Corrompido,
         {QString::fromUtf8("Arquivo de dados está corrompido.\nO arquivo baixado não é um banco de dados SQLite.")}},
        {1, "http://127.0.0.1:1", ResultadoDownload::Falhou, {}},
    };
    for (const Caso& c : casos) {
        config(c.url);
        const auto local = tmp / "local" / (c.idx == 0 ? "retaguarda11111111.db" : "retaguarda22222222.db");
        // Company 0 has no earlier copy, so its message ends after the reason, without the line
        // about data from a copy downloaded before.
        if (c.idx == 1) test::escreverArquivo(local, "an earlier copy");
        mensagens.clear();
        // The unique_ptr deletes the window at the end of the round, so the window must not also
        // be closed here, since closing frees it.
        std::unique_ptr<TfrmBaseDados> f(abrir(c.idx));
        ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
        EXPECT_EQ(f->resultado(), c.r) << c.url;
        EXPECT_EQ(mensagens, c.msg);
        EXPECT_EQ(coluna(*f, "dbgProdutos", 0).size(), 0);
        EXPECT_EQ(coluna(*f, "dbgClientes", 0).size(), 0);
        EXPECT_EQ(f->findChild<QLabel*>("lblDataBase")->text(), QString());
        // A missing file or an unreachable server drops the earlier copy. That differs from the
        // refused, damaged and interrupted downloads in the tests below, which keep it.
        if (c.idx == 1) {
            EXPECT_FALSE(std::filesystem::exists(local));  // the earlier copy went first
        }
        f->findChild<QLineEdit*>("edtPesquisar")->setText("a");  // a search on nothing
    }
}

// A file on the site that is not what the viewer reads is refused before any query of its own runs: the
// message says why, the copy downloaded before stays and is shown, the refused file is not kept.
TEST_F(FrmBaseDadosTest, CraftedFilesAreRefusedAndTheEarlierCopyStays) {
    // These two tables are well formed, so a refusal comes from what the case does with produtos
    // or adds beside it. The client ARQUIVO FORJADO and the year 2099 would be seen in the window
    // if the file were ever opened for display.
    const std::string tabelas =
        "create table clientes (codigo integer, nome varchar(50), razao varchar(50));"
        "create table parametros (data_db varchar(8));"
        "insert into clientes values (9, 'VISTO', 'ARQUIVO FORJADO');"
        "insert into parametros values ('20990101');";
    // Left open before valor_5 and the closing bracket, so that a case can end it with the proper
    // column, without it, or with a generated one.
    const std::string produtos =
        "(codigo integer, referencia varchar(13), descricao varchar(53), valor float, valor_1 float, valor_2 float,"
        " valor_3 float, valor_4 float";
    struct Caso {
        const char* nome;
        std::string sql;  // the crafted file's schema and rows ("" for the two that are not built by SQL)
        ResultadoDownload r;
        // The start of the expected message; some messages go on with details that are not
        // compared.
        QString motivo;
    };
    // Where a view stands in for produtos, reading it would run the file's own query, and the
    // recursive one has no end. The line break between CREATE and VIRTUAL would escape a plain
    // search for both words in the stored schema text. The trigger and the extra view are refused
    // although produtos itself is correct, and a generated valor_5 is reported as missing, just
    // like an absent one.
    const Caso casos[] = {
        {"produtos as a view",
         "create table p_dados " + produtos + ", valor_5 float);" + tabelas +
             "insert into p_dados values (9, 'R', 'D', 1, 1, 1, 1, 1, 1);"
             "create view produtos as select codigo, referencia, 'A VISAO RODOU' as descricao, valor, valor_1,"
             " valor_2, valor_3, valor_4, valor_5 from p_dados;",
         ResultadoDownload::Recusado,
         QString::fromUtf8("Arquivo de dados recusado.\nNo arquivo baixado, produtos é uma visão, não uma tabela.")},
        {"produtos as an endless recursive view",
         tabelas + "create view produtos as with recursive n(i) as (select 1 union all select i + 1 from n)"
                   " select i as codigo, 'R' as referencia, 'SEM FIM' as descricao, 1.0 as valor, 1.0 as valor_1,"
                   " 1.0 as valor_2, 1.0 as valor_3, 1.0 as valor_4, 1.0 as valor_5 from n;",
         ResultadoDownload::Recusado,
         QString::fromUtf8("Arquivo de dados recusado.\nNo arquivo baixado, produtos é uma visão, não uma tabela.")},
        {"produtos as an fts5 table",
         "create virtual table produtos using fts5(codigo, referencia, descricao, valor, valor_1, valor_2, valor_3,"
         " valor_4, valor_5);" +
             tabelas + "insert into produtos values (9, 'R', 'FTS', 1, 1, 1, 1, 1, 1);",
         ResultadoDownload::Recusado,
         QString::fromUtf8("Arquivo de dados recusado.\nNo arquivo baixado, produtos não é uma tabela comum")},
        {"CREATE and VIRTUAL on two lines",
         "CREATE\nVIRTUAL TABLE produtos USING fts5(codigo, referencia, descricao, valor, valor_1, valor_2,"
         " valor_3, valor_4, valor_5);" +
             tabelas,
         ResultadoDownload::Recusado,
         QString::fromUtf8("Arquivo de dados recusado.\nNo arquivo baixado, produtos não é uma tabela comum")},
        {"a trigger",
         "create table produtos " + produtos + ", valor_5 float);" + tabelas +
             "create trigger t after insert on clientes begin delete from produtos; end;",
         ResultadoDownload::Recusado,
         QString::fromUtf8("Arquivo de dados recusado.\nO arquivo baixado tem o gatilho \"t\".")},
        {"a view beside the tables",
         "create table produtos " + produtos + ", valor_5 float);" + tabelas +
             "create view v as with recursive n(i) as (select 1 union all select i + 1 from n) select i from n;",
         ResultadoDownload::Recusado,
         QString::fromUtf8("Arquivo de dados recusado.\nO arquivo baixado tem a visão \"v\".")},
        {"a table without its columns",
         "create table produtos " + produtos + ");" + tabelas +
             "insert into produtos values (9, 'R', 'D', 1, 1, 1, 1, 1);",
         ResultadoDownload::Recusado,
         QString::fromUtf8(
             "Arquivo de dados recusado.\nNo arquivo baixado, a tabela produtos não tem as colunas: valor_5.")},
        {"a generated column",
         "create table produtos " + produtos + ", valor_5 float as (valor * 2));" + tabelas +
             "insert into produtos (codigo, referencia, descricao, valor, valor_1, valor_2, valor_3, valor_4)"
             " values (9, 'R', 'D', 1, 1, 1, 1, 1);",
         ResultadoDownload::Recusado,
         QString::fromUtf8(
             "Arquivo de dados recusado.\nNo arquivo baixado, a tabela produtos não tem as colunas: valor_5.")},
        {"a damaged page", "", ResultadoDownload::Corrompido,
         QString::fromUtf8("Arquivo de dados está corrompido.\nO arquivo baixado está danificado")},
        {"not SQLite", "", ResultadoDownload::Corrompido,
         QString::fromUtf8("Arquivo de dados está corrompido.\nO arquivo baixado não é um banco de dados SQLite.")},
    };
    test::HttpServer http(tmp / "www");
    http.start();
    config(http.url());
    const auto local = tmp / "local" / "retaguarda11111111.db";
    // Each round publishes the good database, copies it to the window's folder as the earlier
    // download, and then puts the bad file in its place on the site. The rounds therefore do not
    // depend on each other.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The earlier download: the good database.
        std::filesystem::remove(publicado("11111111"));
        publicar("11111111");
        std::filesystem::copy_file(publicado("11111111"), local, std::filesystem::copy_options::overwrite_existing);
        const std::string anterior = test::lerArquivo(local);
        // Removed so that the crafted schema starts from an empty file and does not meet tables of
        // the good one.
        std::filesystem::remove(publicado("11111111"));
        if (!c.sql.empty()) {
            SqliteDb db(publicado("11111111"), SqliteDb::Modo::Criar);
            db.executar(c.sql);
        } else if (c.r == ResultadoDownload::Corrompido && std::string(c.nome) == "not SQLite") {
            // The file does not begin with the SQLite header, so it can be turned down without
            // reading further.
            test::escreverArquivo(publicado("11111111"), "<html>not a database</html>" + std::string(4096, ' '));
        } else {
            // The good database with the header of its products table's first page overwritten.
            publicar("11111111", 20000);
            // The padding makes a database of several pages. The damage is done to the raw bytes,
            // because SQL could not produce such a file.
            std::string bytes = test::lerArquivo(publicado("11111111"));
            // SQLite stores its page size as two bytes, high byte first, at offset 16: 0x10 and
            // 0x00 give 16 * 256 + 0 = 4096. The casts keep a byte above 0x7f from becoming
            // negative before the shift.
            const int pagina = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
            // Pages are counted from 1, so page 2 starts one page size into the file. 0x7f is not
            // a valid page type, while the file header on page 1 stays intact: the file still
            // looks like SQLite until that page is read.
            for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(pagina) + i] = '\x7f';  // page 2
            test::escreverArquivo(publicado("11111111"), bytes);
        }
        mensagens.clear();
        std::unique_ptr<TfrmBaseDados> f(abrir(0));
        f->baixar();  // what the window's first timer tick runs
        EXPECT_EQ(f->resultado(), c.r);
        // An ASSERT, because mensagens[0] is read next.
        ASSERT_EQ(mensagens.size(), 1);
        EXPECT_TRUE(mensagens[0].startsWith(c.motivo)) << mensagens[0].toStdString();
        // This closing line appears because an earlier copy exists; the last part of the test
        // checks that it is absent without one.
        EXPECT_TRUE(mensagens[0].endsWith(QString::fromUtf8("\nOs dados mostrados são os da cópia baixada antes.")))
            << mensagens[0].toStdString();
        EXPECT_EQ(test::lerArquivo(local), anterior);
        // The new body is written under this name beside the copy, so it must be gone after a
        // refusal.
        EXPECT_FALSE(std::filesystem::exists(local.string() + ".novo"));
        // What is shown is the earlier copy's, never the crafted file's.
        EXPECT_EQ(coluna(*f, "dbgProdutos", 0), (QStringList{"12", "1", "2", "123"}));
        EXPECT_EQ(coluna(*f, "dbgClientes", 1), (QStringList{"BAR", "MERCADO X", "PADARIA SOL"}));
        EXPECT_EQ(f->findChild<QLabel*>("lblDataBase")->text(), QString("14/03/2025"));
    }
    // Without an earlier copy a refused file leaves the grids empty.
    std::filesystem::remove(local);
    mensagens.clear();
    std::unique_ptr<TfrmBaseDados> f(abrir(0));
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_FALSE(mensagens[0].contains(QString::fromUtf8("cópia"))) << mensagens[0].toStdString();
    EXPECT_EQ(coluna(*f, "dbgProdutos", 0).size(), 0);
    // The bad file must not become the local copy merely because none was there.
    EXPECT_FALSE(std::filesystem::exists(local));
}

TEST_F(FrmBaseDadosTest, AnAcceptedFileReplacesTheEarlierCopy) {
    publicar("11111111");
    test::HttpServer http(tmp / "www");
    http.start();
    config(http.url());
    const auto local = tmp / "local" / "retaguarda11111111.db";
    // This text is not a database, so the window can only reach Aberto with the downloaded file.
    test::escreverArquivo(local, "an earlier copy");
    std::unique_ptr<TfrmBaseDados> f(abrir(0));
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_EQ(test::lerArquivo(local), test::lerArquivo(publicado("11111111")));
    // After a success the temporary name is gone too, with its content now under the final name.
    EXPECT_FALSE(std::filesystem::exists(local.string() + ".novo"));
}

TEST_F(FrmBaseDadosTest, ProgressIsShownAndClosingDuringTheTransferEndsIt) {
    // The padding keeps the throttled transfer running long enough for the timer below to see it
    // part of the way.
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
        // The order matters: barra belongs to the window, so f is tested before barra is used. A
        // value of 0 means that nothing has been reported yet, and visto keeps the button from
        // being clicked twice.
        if (visto || !f || !f->baixando() || !barra->isVisible() || barra->value() == 0) return;
        visto = true;
        painel = f->findChild<QWidget*>("pnlAguarde")->isVisible();
        maximo = barra->maximum();
        // The values are copied before the click, because closing frees the window and its
        // children.
        posicao = barra->value();
        QTest::mouseClick(f->findChild<QToolButton*>("imgFechar"), Qt::LeftButton);
    });
    olhar.start(20);
    // Waiting for the QPointer to become null proves both that the transfer stopped and that the
    // window was then freed.
    EXPECT_TRUE(test::esperarAte([&] { return f.isNull(); }, 10000));
    ASSERT_TRUE(visto);
    EXPECT_TRUE(painel);
    EXPECT_EQ(maximo, tamanho);
    // Strictly below the file size, so the click came during the transfer and not after it.
    EXPECT_LT(posicao, tamanho);
    // Closing the window is the user's own choice and is not reported as a failed download.
    EXPECT_TRUE(mensagens.isEmpty());
}

// A server that sends too much or too slowly, or an https address redirected to http: the transfer ends
// within its limits, the message says why, and the copy downloaded before stays and is shown. Nothing of
// the refused body is kept beside it.
TEST_F(FrmBaseDadosTest, ALimitEndsTheDownloadWithItsReasonAndTheEarlierCopyStays) {
    const std::string caminho = "/ftpclientes/11111111/retaguarda.db";
    const auto local = tmp / "local" / "retaguarda11111111.db";
    publicar("11111111");
    // Copied before the site's database is changed, so the local copy has 14/03/2025 while the
    // site has a date in 2099. The label then tells which of the two is shown.
    std::filesystem::copy_file(publicado("11111111"), local);
    const std::string anterior = test::lerArquivo(local);
    {
        // What the site holds now: a later database, which none of these transfers may put in place.
        SqliteDb db(publicado("11111111"));
        // The enclosing block closes the database before a server reads the file.
        db.executar("update parametros set data_db = '20990101'");
    }
    // Serves the same folder, so a redirect that was followed would find the database and leave
    // its path in the log checked at the end.
    test::HttpServer claro(tmp / "www");
    struct Caso {
        const char* nome;
        test::HttpServerOpcoes opcoes;
        // Keys of config.ini with their values, set after the server's address is known.
        std::vector<std::pair<const char*, const char*>> chaves;
        std::string motivo;
    };
    // Each case sets a single limit low enough to be hit first. In the steady case 4000 bytes per
    // second stay above the 1 KB/s floor named in the trickle's message, so it is the total limit
    // that ends the transfer.
    const Caso casos[] = {
        {"a length past tamanhoMaxBase",
         {.enorme = {{caminho, 1536LL * 1024 * 1024}}},
         {{"tamanhoMaxBase", "1"}},
         "O arquivo de dados do site passa do limite de 1 MB (tamanhoMaxBase em config.ini)."},
        {"a body without end",
         {.semFim = {caminho}},
         {{"tamanhoMaxBase", "1"}},
         "O arquivo de dados do site passa do limite de 1 MB (tamanhoMaxBase em config.ini)."},
        {"a trickle",
         {.gotejar = {{caminho, 2.5}}},
         {{"tempoOcioso", "1"}},
         "O servidor de dados parou de enviar, ou enviou menos de 1 KB/s, por mais que o limite tempoOcioso = 1 s."},
        {"steady but past tempoTotal",
         {.bytesPorSegundo = 4000},
         {{"tempoTotal", "1"}},
         "A transferência não terminou dentro do limite de tempo total (tempoTotal = 1 s)."},
        {"https redirected to http",
         {.tls = true, .redirecionar = {{caminho, claro.url() + caminho}}},
         {},
         "O endereço https do site redirecionou para " + claro.url() + caminho +
             ", sem TLS: o redirecionamento foi recusado."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // casos is const, so the options are copied before the folder is filled in.
        test::HttpServerOpcoes o = c.opcoes;
        o.raiz = tmp / "www";
        test::HttpServer srv(o);
        // config() rewrites the file, so it comes before the CA and the case's keys are added.
        config(srv.url());
        // Without this CA the https case would fail on the certificate and never reach the
        // redirect.
        if (srv.tls()) definirChave("URL_SITE_CA", srv.tls()->ca.string());
        for (const auto& [chave, valor] : c.chaves) definirChave(chave, valor);
        mensagens.clear();
        std::unique_ptr<TfrmBaseDados> f(abrir(0));
        const auto inicio = std::chrono::steady_clock::now();
        f->baixar();  // what the window's first timer tick runs
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(6));
        EXPECT_EQ(f->resultado(), ResultadoDownload::Interrompido);
        // Joining the list compares its length as well: a second message would add a '|' and fail
        // the test.
        EXPECT_EQ(mensagens.join('|').toStdString(),
                  "Arquivo de dados não baixado.\n" + c.motivo + "\nOs dados mostrados são os da cópia baixada antes.");
        EXPECT_EQ(test::lerArquivo(local), anterior);
        EXPECT_EQ(f->findChild<QLabel*>("lblDataBase")->text(), QString("14/03/2025"));
        EXPECT_EQ(coluna(*f, "dbgProdutos", 0), (QStringList{"12", "1", "2", "123"}));
        // Counts the entries in the local folder: 1 means the earlier copy alone, under whatever
        // name a partial file might have been written.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "local"), {}), 1);
    }
    EXPECT_FALSE(contains(claro.log(), "retaguarda.db")) << claro.log();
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
        // Saved before the window is opened, so that the download already finds the CA in the
        // file.
        f.save();
    }
    const auto local = tmp / "local" / "retaguarda11111111.db";
    QPointer<TfrmBaseDados> f = abrir(0);
    ASSERT_TRUE(test::esperarAte([&] { return f->concluido(); }, 5000));
    EXPECT_EQ(f->resultado(), ResultadoDownload::Aberto);
    EXPECT_EQ(test::lerArquivo(local), test::lerArquivo(publicado("11111111")));
    // Closing frees the window, which is why f is a QPointer and is not deleted.
    f->close();

    // Rewriting the file drops URL_SITE_CA, which leaves the test server's certificate without a
    // CA that vouches for it.
    config(https.url());  // the system's CAs only
    QPointer<TfrmBaseDados> g = abrir(0);
    ASSERT_TRUE(test::esperarAte([&] { return g->concluido(); }, 5000));
    EXPECT_NE(g->resultado(), ResultadoDownload::Aberto);
    // The first window had stored a copy here, so its absence shows that a failed verification
    // also removes an earlier download.
    EXPECT_FALSE(std::filesystem::exists(local));
    g->close();
}

}  // namespace
}  // namespace zarn
