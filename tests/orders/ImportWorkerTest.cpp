// ZARN_TEST_THREADS: the import worker runs on a thread of its own.
// ZARN_TEST_LOCALE: the order files' amounts.
#include "orders/ImportWorker.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "DbfreadTable.h"
#include "SiteOrdersFixture.h"
#include "base/CodePage.h"
#include "base/TextUtil.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "orders/OrderFiles.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using test::lerComDbfread;

class Importacao : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        gConexao = conexao();
    }
    // Order 101 (route 5, two items: fractional 2.5 over 2, and whole 3) and order 102 (no route, null
    // discount, an accented client). Order 90 is no longer new; its status is owed to the ERP.
    void pedidosDeExemplo() {
        db().executar(
            "INSERT INTO " + t("pedidos") +
            " (numero, vendedor, codCliente, nFant, razao, cnpj, data, subTotal, desconto, totVenda, totBonif, total,"
            " identificacao, obs, prazo, conPag, statusRetorno, cidade, numeroCli) VALUES"
            " (101, 7, 501, 'Padaria', 'Padaria Ltda', '11.222.333/0001-44', '01/02/2024', 10.5, 0.5, 10, 0, 10.123456,"
            "  '5', 'sem cebola', '30 dias', 'boleto', -1, 'Recife', '12A'),"
            " (102, 8, 502, 'Café São João', 'Café SJ', '', '02/02/2024', 3, NULL, 3, 0, 3,"
            "  '', REPEAT('x', 300), '', '', -1, NULL, NULL);"
            "INSERT INTO " +
            t("pedidos") +
            " (numero, identificacao, statusRetorno, statusTrivo) VALUES (90, '5', 3, 1);"
            "INSERT INTO " +
            t("itens") +
            " (numPedido, codItem, descricao, quantidade, quantidade_f, valor, subTotal,"
            " identificacao) VALUES (101, 1001, 'Farinha', 2, 2.5, 4, 10, '5'), (101, 1002, 'Sal', 3, NULL, 0.1666666, 0.5, '5'),"
            " (102, 1003, 'Açúcar', 1, 0, 3, 3, '')");
    }
    std::string statusTrivo(int numero) {
        return valor("SELECT statusTrivo FROM " + t("pedidos") + " WHERE numero = " + std::to_string(numero));
    }
    static void importar() { TTPedidos().Execute(); }
    bool arquivosFinais() const {
        return fs::exists(imp("pedidos.dbf")) && fs::exists(imp("it_ped.dbf")) && fs::exists(imp("st_ped.dbf"));
    }
};

TEST_F(Importacao, WritesTheThreeOrderFiles) {
    pedidosDeExemplo();
    importar();
    EXPECT_TRUE(gImportacaoFinalizada);
    EXPECT_FALSE(gImportando);
    EXPECT_EQ(sai(), "ok\r\n");
    ASSERT_TRUE(arquivosFinais()) << log();
    for (const char* w : {"ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"}) EXPECT_FALSE(fs::exists(imp(w)));
    EXPECT_FALSE(gConexao->conectado());

    const auto ped = lerComDbfread(imp("pedidos.dbf"));
    ASSERT_EQ(ped.registros.size(), 2u);
    const auto& a = ped.registros[1];  // newest first: 102, then 101
    EXPECT_EQ(a.at("XML"), "0");
    EXPECT_EQ(a.at("COD_PED"), "101");
    EXPECT_EQ(a.at("CODCLI"), "501");
    EXPECT_EQ(a.at("CNPJ_CPF"), "'11.222.333/0001-44'");
    EXPECT_EQ(a.at("DATA_PED"), "'01/02/2024'");
    EXPECT_EQ(a.at("ROTA"), "5");
    EXPECT_EQ(a.at("VENDEDOR"), "7");
    EXPECT_EQ(a.at("SUBTOTAL"), "10.5");
    EXPECT_EQ(a.at("DESCONTO"), "0.5");
    EXPECT_EQ(a.at("TOTAL"), "10.1235");
    EXPECT_EQ(a.at("OBS"), "'sem cebola'");
    EXPECT_EQ(a.at("CONPAG"), "'boleto'");
    EXPECT_EQ(a.at("CIDADE"), "'Recife'");
    EXPECT_EQ(a.at("NUMERO"), "'12A'");
    const auto& b = ped.registros[0];
    EXPECT_EQ(b.at("COD_PED"), "102");
    EXPECT_EQ(b.at("N_FANT"), "'Café São João'");
    EXPECT_EQ(b.at("ROTA"), "0");         // empty identificacao
    EXPECT_EQ(b.at("DESCONTO"), "0.0");   // null discount
    EXPECT_EQ(b.at("OBS").size(), 256u);  // cut to the field's 254 characters
    EXPECT_EQ(b.at("CIDADE"), "''");

    const auto it = lerComDbfread(imp("it_ped.dbf"));
    ASSERT_EQ(it.registros.size(), 3u);
    std::map<std::string, std::map<std::string, std::string>> porItem;
    for (const auto& r : it.registros) porItem[r.at("COD_ITEM")] = r;
    EXPECT_EQ(porItem["'1001'"].at("QUANTIDADE"), "2.5");
    EXPECT_EQ(porItem["'1001'"].at("COD_PED"), "101");
    EXPECT_EQ(porItem["'1001'"].at("ROTA"), "5");
    EXPECT_EQ(porItem["'1002'"].at("QUANTIDADE"), "3.0");
    EXPECT_EQ(porItem["'1002'"].at("VALOR"), "0.1667");
    EXPECT_EQ(porItem["'1003'"].at("QUANTIDADE"), "1.0");
    EXPECT_EQ(porItem["'1003'"].at("DESCRICAO"), "'Açúcar'");
    EXPECT_EQ(porItem["'1003'"].at("ROTA"), "0");

    const auto st = lerComDbfread(imp("st_ped.dbf"));
    ASSERT_EQ(st.registros.size(), 1u);
    EXPECT_EQ(st.registros[0].at("PEDIDO"), "90");
    EXPECT_EQ(st.registros[0].at("ROTA"), "5");
    EXPECT_EQ(st.registros[0].at("STATUS"), "3");
    EXPECT_EQ(statusTrivo(90), "0");  // marked done once st_ped.dbf holding it is in place

    const std::string l = log();
    size_t v = l.find(" Verificando estrutura das tabelas"), c = l.find(" Lendo cabeçalho dos pedidos"),
           i = l.find(" Lendo Itens dos pedidos"), s = l.find(" Lendo status dos pedidos"),
           d = l.find(" Criando arquivos DBF."), f = l.find(" *** Importação finalizada. ***");
    EXPECT_TRUE(v < c && c < i && i < s && s < d && d < f && f != std::string::npos) << l;
    EXPECT_FALSE(fs::exists(imp("stillCommit.xml")));
}

TEST_F(Importacao, TextsAsWideAsTheOrderFilesFieldsArriveWhole) {
    const auto esperado = pedidoLarguraTotal(301);
    importar();
    EXPECT_EQ(sai(), "ok\r\n") << log();
    ASSERT_TRUE(arquivosFinais()) << log();
    const auto ped = lerComDbfread(imp("pedidos.dbf"));
    const auto it = lerComDbfread(imp("it_ped.dbf"));
    ASSERT_EQ(ped.registros.size(), 1u);
    ASSERT_EQ(it.registros.size(), 1u);
    for (const auto& [campo, texto] : esperado) {
        const bool dePedido = campo.rfind("pedidos.", 0) == 0;
        const auto& r = dePedido ? ped.registros[0] : it.registros[0];
        EXPECT_EQ(r.at(campo.substr(campo.find('.') + 1)), "'" + texto + "'") << campo;
    }
}

TEST_F(Importacao, StatusesWaitForARunThatWritesOrders) {
    db().executar("INSERT INTO " + t("pedidos") +
                  " (numero, identificacao, statusRetorno, statusTrivo) VALUES (90, '5', 3, 1)");
    importar();
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
    EXPECT_FALSE(fs::exists(imp("st_ped.dbf")));
    EXPECT_EQ(statusTrivo(90), "1");  // not lost: still owed
    EXPECT_FALSE(gConexao->conectado());

    pedidosDeExemplo();  // adds order 90 again with statusTrivo 1: two statuses owed
    importar();
    ASSERT_TRUE(arquivosFinais());
    EXPECT_EQ(lerComDbfread(imp("st_ped.dbf")).registros.size(), 2u);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE statusTrivo = 1"), "0");
}

TEST_F(Importacao, PreviousFilesNotYetTaken) {
    pedidosDeExemplo();
    test::escreverArquivo(imp("pedidos.dbf"), "the ERP's");
    importar();
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(test::lerArquivo(imp("pedidos.dbf")), "the ERP's");
    EXPECT_FALSE(fs::exists(imp("it_ped.dbf")));
    EXPECT_EQ(statusTrivo(90), "1");
}

TEST_F(Importacao, WorkFileOfAFailedRunIsReplaced) {
    pedidosDeExemplo();
    test::escreverArquivo(imp("ped_tmp.dbf"), "half-written");
    test::escreverArquivo(imp("itp_tmp.dbf"), "");
    importar();
    ASSERT_TRUE(arquivosFinais()) << log();
    EXPECT_EQ(lerComDbfread(imp("pedidos.dbf")).registros.size(), 2u);
    EXPECT_EQ(lerComDbfread(imp("it_ped.dbf")).registros.size(), 3u);
}

// The import folder is shared with the ERP: a link planted under any name the writer uses reaches no file
// of someone else. At a work name or stillCommit.xml it is replaced by the file we made; at a final name
// it is a set not yet taken, and nothing is written.
TEST_F(Importacao, PlantedLinksReachNoVictim) {
    gConfig.usaNotaFiscal = true;  // stillCommit.xml is written too
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    test::TempDir fora;
    struct Caso {
        const char* nome;
        std::vector<const char*> links;
        bool escreve;  // the set reaches its final names
    };
    const Caso casos[] = {
        {"the work names", {"ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"}, true},
        {"stillCommit.xml", {"stillCommit.xml"}, true},
        {"the names temporaries used to take", {"stillCommit.xml.tmp", "pedidos.dbf.tmp", "ped_tmp.dbf.tmp"}, true},
        {"pedidos.dbf", {"pedidos.dbf"}, false},
        {"it_ped.dbf and st_ped.dbf", {"it_ped.dbf", "st_ped.dbf"}, false},
    };
    pedidosDeExemplo();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        for (const auto& e : fs::directory_iterator(tmp / "imp")) fs::remove(e.path());
        db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N', sttrivo = 'N'");
        std::vector<fs::path> vitimas;
        for (const char* l : c.links)
            vitimas.push_back(test::plantarLink(imp(l), fora / (std::string(c.nome) + "-" + l)));
        importar();
        EXPECT_EQ(sai(), "ok\r\n") << log();
        for (const fs::path& v : vitimas) EXPECT_EQ(test::lerArquivo(v), "intacto") << v;
        if (!c.escreve) {
            EXPECT_FALSE(fs::exists(imp("stillCommit.xml")));
            continue;
        }
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml"})
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(imp(f)))) << f;
        EXPECT_EQ(lerComDbfread(imp("pedidos.dbf")).registros.size(), 2u);
        DataSet still;
        still.carregarXml(imp("stillCommit.xml"));
        EXPECT_EQ(still.quantidade(), 2);
    }
}

// The files the writer makes take their mode from the umask, never from the templates' (here 0604).
TEST_F(Importacao, TheOrderFilesTakeTheirModeFromTheUmask) {
    gConfig.usaNotaFiscal = true;
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    const fs::path modelos = tmp / "modelos";
    fs::create_directories(modelos);
    for (const char* m : {"pedidos_tmp.dbf", "it_ped_tmp.dbf", "st_ped_tmp.dbf"}) {
        fs::copy_file(fs::path(ZARN_BIN_DIR) / "data" / m, modelos / m);
        fs::permissions(modelos / m, static_cast<fs::perms>(0604));
    }
    definirPastaModelos(modelos);
    pedidosDeExemplo();
    for (unsigned int umask : {0007u, 0022u}) {
        SCOPED_TRACE(umask);
        test::UmaskDoTeste u(umask);
        for (const auto& e : fs::directory_iterator(tmp / "imp")) fs::remove(e.path());
        db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N', sttrivo = 'N'");
        importar();
        ASSERT_TRUE(arquivosFinais()) << log();
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml"})
            EXPECT_EQ(test::modoDe(imp(f)), 0666u & ~umask) << f;
    }
}

TEST_F(Importacao, FailedWriteLeavesNoFileAndMarksNothing) {
    pedidosDeExemplo();
    // A missing template: nothing can be written.
    definirPastaModelos(tmp / "sem-modelos");
    importar();
    // The ERP is told why on the second line.
    EXPECT_TRUE(sai().rfind("erro\r\nErro ao criar os arquivos de pedidos: ", 0) == 0) << sai();
    EXPECT_NE(sai().find("pedidos_tmp.dbf"), std::string::npos) << sai();
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"})
        EXPECT_FALSE(fs::exists(imp(f))) << f;
    EXPECT_EQ(statusTrivo(90), "1");
    EXPECT_TRUE(gConexao->conectado());  // connected after a failed write
    EXPECT_NE(log().find(" Erro: Criando arquivos DBF."), std::string::npos);
    EXPECT_NE(log().find(" MSG_ERRO: "), std::string::npos);
}

// Each kind of row that cannot be written: it is left out with one log line (number, route, column,
// reason), its order is not marked, every other order and status reaches the files, and sai.txt says how
// many were left out. Invoice mode, so that the written mark shows too.
TEST_F(Importacao, ABadRowIsLeftOutAndTheOthersAreWritten) {
    struct Caso {
        const char* nome;
        std::string sql;       // makes the row bad
        std::string linhaLog;  // the start of its log line
        std::string sai;
        std::vector<std::string> pedidos;  // COD_PED in pedidos.dbf, newest first
        size_t itens, status;
    } casos[] = {
        {"status without a route",
         "UPDATE @pedidos SET identificacao = '' WHERE numero = 90",
         " Erro: Status do pedido 90 rota  não gravado: coluna identificacao: ",
         "erro\r\nStatus não gravados: 1 (ver log.txt)\r\n",
         {"102", "101"},
         3,
         0},
        {"route R1",
         "UPDATE @pedidos SET identificacao = 'R1' WHERE numero = 101; UPDATE @itens SET identificacao = 'R1' WHERE numPedido = 101",
         " Erro: Pedido 101 rota R1 não gravado: coluna identificacao: ",
         "erro\r\nPedidos não gravados: 1 (ver log.txt)\r\n",
         {"102"},
         1,
         1},
        {"currency too wide",
         "UPDATE @pedidos SET total = 1e20 WHERE numero = 102",
         " Erro: Pedido 102 rota  não gravado: coluna total: ",
         "erro\r\nPedidos não gravados: 1 (ver log.txt)\r\n",
         {"101"},
         2,
         1},
        {"an item's quantity too wide",
         "UPDATE @itens SET quantidade_f = 1e20 WHERE codItem = 1002",
         " Erro: Pedido 101 rota 5 não gravado: coluna quantidade_f do item 1002: ",
         "erro\r\nPedidos não gravados: 1 (ver log.txt)\r\n",
         {"102"},
         1,
         1},
    };
    gConfig.usaNotaFiscal = true;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        p += "c";  // a fresh set of tables per case
        gConexao = conexao();
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        pedidosDeExemplo();
        std::string sql = c.sql;
        for (auto [de, para] : {std::pair{"@pedidos", t("pedidos")}, {"@itens", t("itens")}})
            for (size_t i; (i = sql.find(de)) != std::string::npos;) sql.replace(i, std::string(de).size(), para);
        db().executar(sql);
        fs::remove(tmp / "home" / "log.txt");
        importar();
        EXPECT_EQ(paraUtf8(sai(), CodePage::Cp1252), c.sai);  // sai.txt is in the ERP's code page
        ASSERT_TRUE(arquivosFinais()) << log();
        std::vector<std::string> pedidos;
        for (const auto& r : lerComDbfread(imp("pedidos.dbf")).registros) pedidos.push_back(r.at("COD_PED"));
        EXPECT_EQ(pedidos, c.pedidos);
        EXPECT_EQ(lerComDbfread(imp("it_ped.dbf")).registros.size(), c.itens);
        EXPECT_EQ(lerComDbfread(imp("st_ped.dbf")).registros.size(), c.status);
        const std::string l = log();
        const size_t pos = l.find(c.linhaLog);
        EXPECT_NE(pos, std::string::npos) << l;
        EXPECT_EQ(l.find(" não gravado", pos + c.linhaLog.size()), std::string::npos) << l;  // one line
        // Marked written: exactly the orders in the file; the bad status stays owed.
        std::string escritos;
        for (auto it = pedidos.rbegin(); it != pedidos.rend(); ++it) escritos += (escritos.empty() ? "" : ",") + *it;
        EXPECT_EQ(valor("SELECT IFNULL(GROUP_CONCAT(numero ORDER BY numero), '') FROM " + t("pedidos") +
                        " WHERE standroid = 'S'"),
                  escritos);
        EXPECT_EQ(statusTrivo(90), c.status ? "0" : "1");
        DataSet still;
        still.carregarXml(imp("stillCommit.xml"));
        EXPECT_EQ(still.quantidade(), static_cast<int>(pedidos.size()));
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml"}) fs::remove(imp(f));
    }
}

TEST_F(Importacao, EveryOrderLeftOutWritesNoFile) {
    pedidosDeExemplo();
    db().executar("UPDATE " + t("pedidos") +
                  " SET identificacao = 'R1' WHERE numero = 101;"
                  "UPDATE " +
                  t("pedidos") + " SET total = 1e20 WHERE numero = 102");
    importar();
    EXPECT_EQ(paraUtf8(sai(), CodePage::Cp1252), "erro\r\nPedidos não gravados: 2 (ver log.txt)\r\n");
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"})
        EXPECT_FALSE(fs::exists(imp(f))) << f;
    EXPECT_EQ(statusTrivo(90), "1");  // waits for a run that writes orders
}

// An order of the same number on another route, arriving after the files were written: the replay marks
// only the order written, and the next import writes the other one, once, with its own items only.
TEST_F(Importacao, SameNumberOnTwoRoutesThroughTheMarksAndTheNextImport) {
    gConfig.usaNotaFiscal = true;
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    auto novo = [&](const char* rota, int item) {
        db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, total) VALUES (501, '" +
                      rota + "', -1, 1);INSERT INTO " + t("itens") +
                      " (numPedido, identificacao, codItem, quantidade, valor, subTotal) VALUES (501, '" + rota +
                      "', " + std::to_string(item) + ", 1, 1, 1)");
    };
    // What the ERP takes: the orders (number/route) and the items of each, and the files are gone.
    auto erpToma = [&] {
        std::vector<std::string> r;
        for (const auto& x : lerComDbfread(imp("pedidos.dbf")).registros)
            r.push_back(x.at("COD_PED") + "/" + x.at("ROTA"));
        for (const auto& x : lerComDbfread(imp("it_ped.dbf")).registros)
            r.push_back(x.at("COD_PED") + "/" + x.at("ROTA") + ":" + x.at("COD_ITEM"));
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(imp(f));
        return r;
    };
    auto replay = [&] {
        DataSet still;
        still.carregarXml(imp("stillCommit.xml"));
        EXPECT_TRUE(TPedidos().ComitarTrivoLeu(p, still, nullptr));
        fs::remove(imp("stillCommit.xml"));
    };
    novo("7", 70);
    importar();
    novo("10", 100);
    EXPECT_EQ(erpToma(), (std::vector<std::string>{"501/7", "501/7:'70'"}));
    replay();
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(identificacao ORDER BY id) FROM " + t("pedidos") + " WHERE sttrivo = 'S'"),
              "7");
    importar();
    EXPECT_EQ(erpToma(), (std::vector<std::string>{"501/10", "501/10:'100'"}));
    replay();
    importar();
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE sttrivo = 'S' AND standroid = 'S'"), "2");
}

TEST_F(Importacao, InvoiceModeSavesStillCommitAndMarksTheWrittenOrders) {
    gConfig.usaNotaFiscal = true;
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    pedidosDeExemplo();
    db().executar("INSERT INTO " + t("pedidos") +
                  " (numero, identificacao, statusRetorno, sttrivo) VALUES (103, '1', -1, 'S')");
    importar();
    EXPECT_EQ(sai(), "ok\r\n");
    ASSERT_TRUE(arquivosFinais());
    EXPECT_EQ(lerComDbfread(imp("pedidos.dbf")).registros.size(), 2u);  // 103 was taken already
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM " + t("pedidos") + " WHERE standroid = 'S'"),
              "101,102");
    ASSERT_TRUE(fs::exists(imp("stillCommit.xml")));
    DataSet still;
    still.carregarXml(imp("stillCommit.xml"));
    EXPECT_EQ(still.quantidade(), 2);
    EXPECT_TRUE(still.temCampo("razao"));
    // Only error lines in invoice mode.
    EXPECT_EQ(log().find(" Lendo cabeçalho dos pedidos"), std::string::npos);

    // Once the ERP has taken the files, the replay marks them taken and they are read no more.
    EXPECT_TRUE(TPedidos().ComitarTrivoLeu(p, still, nullptr));
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(imp(f));
    importar();
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
}

// The table checks, the reads, the status marks and (invoice mode) the written marks all go over the
// import's one connection, so a slow line costs its round trips once.
TEST_F(Importacao, TheWholeImportIsOneConnectionToTheSite) {
    for (const bool nota : {false, true}) {
        SCOPED_TRACE(nota ? "invoice mode" : "no invoices");
        gConfig.usaNotaFiscal = nota;
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml"}) fs::remove(imp(f));
        db().executar("DELETE FROM " + t("pedidos") + "; DELETE FROM " + t("itens"));
        pedidosDeExemplo();
        auto conexoes = [&] { return std::stoll(*db().consultar("SHOW GLOBAL STATUS LIKE 'Connections'")[0][1]); };
        const long long antes = conexoes();
        importar();
        EXPECT_EQ(conexoes() - antes, 2);  // the import's, and this query's own
        EXPECT_EQ(sai(), "ok\r\n");
        EXPECT_TRUE(arquivosFinais()) << log();
        EXPECT_EQ(statusTrivo(90), "0");
        EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE standroid = 'S'"), nota ? "2" : "0");
    }
}

TEST_F(Importacao, SiteUnreachable) {
    gConexao->setPort("1");
    importar();
    EXPECT_TRUE(gImportacaoFinalizada);
    EXPECT_FALSE(gImportando);
    // The run ended: the ERP is told, and why, not left waiting.
    EXPECT_TRUE(sai().rfind("erro\r\nErro ao ler os pedidos do site: Can't connect", 0) == 0) << sai();
    EXPECT_NE(sai().find("(servidor 127.0.0.1:1, TLS desligado; "), std::string::npos) << sai();
    EXPECT_NE(log().find(" Erro: Lendo pedidos no site"), std::string::npos) << log();
    EXPECT_NE(log().find(" ERRO_MSG: "), std::string::npos);
}

TEST_F(Importacao, RefusedPrefix) {
    gConexao->setCnpj("1;2");
    importar();
    EXPECT_EQ(sai(),
              "erro\r\nErro ao ler os pedidos do site: CNPJ recusado como prefixo das tabelas do site: \"1;2\"\r\n");
    EXPECT_NE(log().find(" ERRO: CNPJ recusado como prefixo das tabelas do site: \"1;2\""), std::string::npos);
}

TEST_F(Importacao, WorkerOnItsOwnThread) {
    pedidosDeExemplo();
    gImportando = true;
    TTPedidos::iniciar(std::make_unique<TTPedidos>());
    for (int i = 0; i < 300 && !gImportacaoFinalizada; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TTPedidos::aguardarTodos();
    EXPECT_TRUE(gImportacaoFinalizada);
    EXPECT_FALSE(gImportando);
    EXPECT_TRUE(arquivosFinais());
}

struct Grade : GradePedidos {
    DataSet* mostrada = nullptr;
    bool aberta = false;
    void mostrarLista(DataSet& d) override { mostrada = &d; }
    void abrirLista(DataSet& d) override {
        d.abrir();
        aberta = true;
    }
};

TEST_F(Importacao, OrderDeskListsAndConverts) {
    pedidosDeExemplo();
    formaBalcao();
    gConexao = conexao();
    Grade grade;
    TTPedidos(&grade).Execute();
    EXPECT_TRUE(gImportacaoFinalizada);
    ASSERT_TRUE(grade.aberta);
    EXPECT_EQ(grade.mostrada, &gPedidos->retorno());
    EXPECT_EQ(gPedidos->retorno().quantidade(), 2);

    // A conversion that fails shows its reason and leaves no file: a value too wide for its field.
    db().executar("UPDATE " + t("pedidos") + " SET total = 1e20 WHERE numero = 102");
    TTPedidos(&grade).Execute();
    std::vector<std::string> falhas;
    EXPECT_FALSE(criarArquivosDBF([&](const std::string& m) { falhas.push_back(m); }));
    ASSERT_EQ(falhas.size(), 1u);
    EXPECT_EQ(falhas[0].rfind("Erro ao converter os pedidos: Pedido 102 rota  não gravado: coluna total: ", 0), 0u)
        << falhas[0];
    EXPECT_TRUE(fs::is_empty(tmp / "trivo"));
    db().executar("UPDATE " + t("pedidos") + " SET total = 3 WHERE numero = 102");
    TTPedidos(&grade).Execute();

    std::vector<std::string> mensagens;
    auto mostrar = [&](const std::string& m) { mensagens.push_back(m); };
    ASSERT_TRUE(criarArquivosDBF(mostrar));
    EXPECT_TRUE(mensagens.empty());
    EXPECT_TRUE(lerComDbfread(tmp / "trivo" / "st_ped.dbf").registros.empty());
    EXPECT_EQ(statusTrivo(90), "1");
    // As the monitor writes them: the same orders give the same pedidos.dbf and it_ped.dbf, field by field
    // (the fractional quantity, the null discount, the client's address).
    definirFormaConexao(FormaConexao::Monitor);
    gConexao = conexao();
    importar();
    for (const char* f : {"pedidos.dbf", "it_ped.dbf"}) {
        const auto monitor = lerComDbfread(imp(f)), balcao = lerComDbfread(tmp / "trivo" / f);
        ASSERT_EQ(balcao.registros.size(), monitor.registros.size()) << f;
        const std::multiset<std::map<std::string, std::string>> a(monitor.registros.begin(), monitor.registros.end()),
            b(balcao.registros.begin(), balcao.registros.end());
        EXPECT_EQ(b, a) << f;
    }
    definirFormaConexao(FormaConexao::OrderDesk);
    fs::remove(tmp / "home" / "log.txt");

    EXPECT_FALSE(criarArquivosDBF(mostrar));
    EXPECT_EQ(mensagens, std::vector<std::string>{"Existem pedidos a serem importados"});
    EXPECT_FALSE(fs::exists(tmp / "home" / "log.txt") && log().find("Criando arquivos") != std::string::npos);
}

// Two new orders with one number and route cannot be told apart by their items (the site's join and the
// order files both tie an item to its order by number and route): both are left out with one log line
// and stay new on the site, and the other orders are written. The order desk lists neither.
TEST_F(Importacao, TwoNewOrdersWithOneKeyStayNewOnTheSite) {
    gConfig.usaNotaFiscal = true;
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    struct Caso {
        const char* nome;
        const char* rotaA;
        const char* rotaB;
    };
    for (const Caso& c : {Caso{"one route", "4", "4"}, Caso{"a trailing blank", "4", "4 "},
                          Caso{"a leading zero", "4", "04"}, Caso{"no route and an empty one", "NULL", "''"}}) {
        db().executar("DELETE FROM " + t("pedidos") + ";DELETE FROM " + t("itens"));
        for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf", "stillCommit.xml"}) fs::remove(imp(f));
        fs::remove(tmp / "home" / "log.txt");
        auto rota = [](const char* r) {
            return std::string(r) == "NULL" || r[0] == '\'' ? r : "'" + std::string(r) + "'";
        };
        db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, total) VALUES (301, " +
                      rota(c.rotaA) + ", -1, 1), (301, " + rota(c.rotaB) + ", -1, 2), (302, '4', -1, 3);INSERT INTO " +
                      t("itens") + " (numPedido, identificacao, codItem, quantidade, valor, subTotal) VALUES (301, " +
                      rota(c.rotaA) + ", 1, 1, 1, 1), (301, " + rota(c.rotaB) +
                      ", 2, 1, 1, 1), (302, '4', 3, 1, 1, 1)");
        importar();
        EXPECT_EQ(sai(), "ok\r\n") << c.nome;
        std::vector<std::string> escritos;
        for (const auto& x : lerComDbfread(imp("pedidos.dbf")).registros)
            escritos.push_back(x.at("COD_PED") + "/" + x.at("ROTA"));
        for (const auto& x : lerComDbfread(imp("it_ped.dbf")).registros)
            escritos.push_back(x.at("COD_PED") + "/" + x.at("ROTA") + ":" + x.at("COD_ITEM"));
        EXPECT_EQ(escritos, (std::vector<std::string>{"302/4", "302/4:'3'"})) << c.nome;
        const std::string l = log();
        const std::string linha =
            " Erro: Pedidos com o mesmo número e rota, não gravados e deixados como novos no site: ";
        std::size_t linhas = 0;
        for (std::size_t k = l.find(linha); k != std::string::npos; k = l.find(linha, k + 1)) ++linhas;
        EXPECT_EQ(linhas, 1u) << c.nome << "\n" << l;
        const std::string ids =
            valor("SELECT GROUP_CONCAT(id ORDER BY id DESC) FROM " + t("pedidos") + " WHERE numero = 301");
        EXPECT_NE(l.find("numero 301 rota "), std::string::npos) << l;
        for (const std::string& id : split(ids, ',')) EXPECT_NE(l.find(" id " + id), std::string::npos) << l;
        // Not marked written, still new; stillCommit.xml owes only the order written.
        EXPECT_EQ(valor("SELECT GROUP_CONCAT(CONCAT(numero, standroid, sttrivo, statusRetorno) ORDER BY id) FROM " +
                        t("pedidos")),
                  "301NN-1,301NN-1,302SN-1")
            << c.nome;
        DataSet still;
        still.carregarXml(imp("stillCommit.xml"));
        ASSERT_EQ(still.quantidade(), 1) << c.nome;
        EXPECT_EQ(still.texto("numero"), "302");
    }

    gConfig.usaNotaFiscal = false;
    db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
    formaBalcao();
    gConexao = conexao();
    Grade grade;
    TTPedidos(&grade).Execute();
    ASSERT_TRUE(grade.aberta);
    EXPECT_EQ(gPedidos->retorno().quantidade(), 1);
    EXPECT_EQ(gPedidos->retorno().texto("numero"), "302");
    gItens->retorno().abrir();
    ASSERT_EQ(gItens->retorno().quantidade(), 1);
    EXPECT_EQ(gItens->retorno().texto("codItem"), "3");
}

// Control characters in the site's texts (NUL, dBASE's end mark 0x1A, CR, LF, TAB, DEL and the others)
// are blanks in every character field of the order files: the record and the file stay whole.
TEST_F(Importacao, ControlCharactersOfTheSiteAreBlanksInTheOrderFiles) {
    const std::string controles = "CONCAT('A', CONVERT(CHAR(0, 26, 13, 10, 9, 127, 1, 31) USING utf8mb4), 'B')";
    const std::string esperado = "'A        B'";
    struct Coluna {
        const char* site;
        const char* campo;
    };
    const std::vector<Coluna> pedido = {
        {"nFant", "N_FANT"},  {"razao", "RAZAO"},   {"cnpj", "CNPJ_CPF"},     {"ie", "IE"},
        {"fone", "FONE"},     {"email", "EMAIL"},   {"data", "DATA_PED"},     {"obs", "OBS"},
        {"prazo", "PRAZO"},   {"conPag", "CONPAG"}, {"contato", "CONTATO"},   {"cep", "CEP"},
        {"cidade", "CIDADE"}, {"bairro", "BAIRRO"}, {"endereco", "ENDERECO"}, {"numeroCli", "NUMERO"}};
    std::string colunas = "numero, identificacao, statusRetorno, uf", valores = "201, '3', -1, CONCAT(CHAR(0), 'P')";
    for (const Coluna& c : pedido) {
        colunas += std::string(", ") + c.site;
        valores += ", " + controles;
    }
    db().executar("INSERT INTO " + t("pedidos") + " (" + colunas + ") VALUES (" + valores + ");INSERT INTO " +
                  t("itens") +
                  " (numPedido, identificacao, codItem, descricao, quantidade, valor, subTotal) VALUES (201, '3', 7, " +
                  controles + ", 1, 1, 1);INSERT INTO " + t("pedidos") +
                  " (numero, identificacao, statusRetorno, statusTrivo) VALUES (202, '3', 5, 1)");
    importar();
    EXPECT_EQ(sai(), "ok\r\n") << log();
    const auto ped = lerComDbfread(imp("pedidos.dbf"));
    ASSERT_EQ(ped.registros.size(), 1u);
    for (const Coluna& c : pedido) EXPECT_EQ(ped.registros[0].at(c.campo), esperado) << c.site;
    EXPECT_EQ(ped.registros[0].at("UF"), "' P'");
    const auto it = lerComDbfread(imp("it_ped.dbf"));
    ASSERT_EQ(it.registros.size(), 1u);
    EXPECT_EQ(it.registros[0].at("DESCRICAO"), esperado);
    EXPECT_EQ(it.registros[0].at("COD_ITEM"), "'7'");
    const auto st = lerComDbfread(imp("st_ped.dbf"));
    ASSERT_EQ(st.registros.size(), 1u);
    EXPECT_EQ(st.registros[0].at("PEDIDO"), "202");
    // No raw control byte anywhere in the records of the three files (the header and the end mark apart).
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) {
        const std::string bytes = test::lerArquivo(imp(f));
        const std::size_t inicio = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
        for (std::size_t k = inicio; k + 1 < bytes.size(); ++k)
            EXPECT_FALSE(static_cast<unsigned char>(bytes[k]) < 0x20 || bytes[k] == 0x7F) << f << " byte " << k;
    }
}

// A route from the site that holds a line end and a dated text cannot forge a line of log.txt.
TEST_F(Importacao, ASiteTextCannotForgeALogLine) {
    pedidosDeExemplo();
    db().executar(
        "INSERT INTO " + t("pedidos") +
        " (numero, identificacao, statusRetorno) VALUES (401, '\\r\\n21/12/2026 05:00:00 OK: tudo certo', -1)");
    importar();
    EXPECT_EQ(sai(), "erro\r\nPedidos n\xE3o gravados: 1 (ver log.txt)\r\n");  // in the ERP's code page
    const std::string l = log();
    EXPECT_NE(
        l.find(" Erro: Pedido 401 rota \\r\\n21/12/2026 05:00:00 OK: tudo certo não gravado: coluna identificacao"),
        std::string::npos)
        << l;
    std::istringstream linhas(l);
    for (std::string linha; std::getline(linhas, linha);)
        EXPECT_FALSE(startsWith(linha, "21/12/2026 05:00:00")) << linha;
}

// The order desk reads no more of a remark than pedidos.dbf holds: a 10 MB remark on the site leaves the
// listing with its first 254 characters, and the conversion writes them.
TEST_F(Importacao, OrderDeskReadsARemarkOnlyAsWideAsItsField) {
    db().executar("ALTER TABLE " + t("pedidos") + " MODIFY obs MEDIUMTEXT");
    pedidosDeExemplo();
    db().executar("UPDATE " + t("pedidos") +
                  " SET obs = CONCAT('inicio ', REPEAT('x', 10 * 1024 * 1024)) WHERE numero = 101");
    formaBalcao();
    gConexao = conexao();
    Grade grade;
    TTPedidos(&grade).Execute();
    ASSERT_TRUE(grade.aberta);
    DataSet& ds = gPedidos->retorno();
    ASSERT_EQ(ds.quantidade(), 2);
    std::size_t maior = 0;
    for (ds.primeiro(); !ds.eof(); ds.proximo()) {
        maior = std::max(maior, ds.valor("obs").value_or("").size());
        const std::string esperado =
            ds.texto("numero") == "101" ? "inicio " + std::string(247, 'x') : std::string(254, 'x');
        EXPECT_EQ(ds.texto("obs"), esperado);
    }
    EXPECT_EQ(maior, 254u);
    ASSERT_TRUE(criarArquivosDBF([](const std::string& m) { ADD_FAILURE() << m; }));
    std::vector<std::string> obs;
    for (const auto& r : lerComDbfread(tmp / "trivo" / "pedidos.dbf").registros) obs.push_back(r.at("OBS"));
    std::sort(obs.begin(), obs.end());
    EXPECT_EQ(obs,
              (std::vector<std::string>{"'inicio " + std::string(247, 'x') + "'", "'" + std::string(254, 'x') + "'"}));
}

}  // namespace
}  // namespace zarn
