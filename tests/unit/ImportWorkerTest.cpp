// ZARN_TEST_THREADS: the import worker runs on a thread of its own.
#include "ImportWorker.h"

#include <chrono>
#include <thread>

#include "DbfreadTable.h"
#include "OrderFiles.h"
#include "Pedidos.h"
#include "SiteOrdersFixture.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using test::lerComDbfread;

// Fixture for runs of the import worker against a site database. A test seeds rows, runs the
// worker, then reads back the files in the import folder, the answer file, the log and the status
// columns.
class Importacao : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on missing
        // tables.
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        // The worker gets no connection as an argument and works through this global, which is why
        // some tests break it with setPort or setCnpj.
        gConexao = conexao();
    }
    // Order 101 (route 5, two items: fractional 2.5 over 2, and whole 3) and order 102 (no route, null
    // discount, an accented client). Order 90 is no longer new; its status is owed to the ERP.
    void pedidosDeExemplo() {
        // The three inserts travel in one call, separated by semicolons. Orders 101 and 102 have
        // statusRetorno -1 and go to the order file; order 90 has statusTrivo 1 and goes to the
        // status file. identificacao supplies the route. The 300 characters of obs and the six
        // decimals of total exceed what the file's fields keep.
        db().executar(
            "INSERT INTO " + t("pedidos") +
            " (numero, vendedor, codCliente, nFant, razao, cnpj, data, subTotal, desconto, totVenda, totBonif, total,"
            " identificacao, obs, prazo, conPag, statusRetorno, cidade, numeroCli) VALUES"
            " (101, 7, 501, 'Padaria', 'Padaria Ltda', '11.222.333/0001-44', '01/02/2024', 10.5, 0.5, 10, 0, 10.123456,"
            "  '5', 'sem cebola', '30 dias', 'boleto', -1, 'Recife', '12A'),"
            " (102, 8, 502, 'Café São João', 'Café SJ', '', '02/02/2024', 3, NULL, 3, 0, 3,"
            "  '', REPEAT('x', 300), '', '', -1, NULL, NULL);"
            "INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, statusTrivo) VALUES (90, '5', 3, 1);"
            "INSERT INTO " + t("itens") + " (numPedido, codItem, descricao, quantidade, quantidade_f, valor, subTotal,"
            " identificacao) VALUES (101, 1001, 'Farinha', 2, 2.5, 4, 10, '5'), (101, 1002, 'Sal', 3, NULL, 0.1666666, 0.5, '5'),"
            " (102, 1003, 'Açúcar', 1, 0, 3, 3, '')");
    }
    // Meant for a number held by a single row; the test that ends up with order 90 twice counts
    // rows instead.
    std::string statusTrivo(int numero) {
        return valor("SELECT statusTrivo FROM " + t("pedidos") + " WHERE numero = " + std::to_string(numero));
    }
    // Runs the worker in the calling thread, so the results can be checked as soon as it returns.
    static void importar() { TTPedidos().Execute(); }
    // False as soon as one file is missing, so it cannot prove that none was written; the failure
    // tests look at single files.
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
    // A successful run leaves the connection closed, unlike a failed write.
    EXPECT_FALSE(gConexao->conectado());

    // Values come in Python's notation: text in quotes, numbers bare. An empty text is therefore
    // '' and a number field with decimals shows 0.0.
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
    // The file keeps four decimals, so 10.123456 becomes 10.1235.
    EXPECT_EQ(a.at("TOTAL"), "10.1235");
    EXPECT_EQ(a.at("OBS"), "'sem cebola'");
    EXPECT_EQ(a.at("CONPAG"), "'boleto'");
    EXPECT_EQ(a.at("CIDADE"), "'Recife'");
    EXPECT_EQ(a.at("NUMERO"), "'12A'");
    const auto& b = ped.registros[0];
    EXPECT_EQ(b.at("COD_PED"), "102");
    EXPECT_EQ(b.at("N_FANT"), "'Café São João'");
    EXPECT_EQ(b.at("ROTA"), "0");       // empty identificacao
    EXPECT_EQ(b.at("DESCONTO"), "0.0");  // null discount
    // 254 characters plus the two quotes of the notation make 256.
    EXPECT_EQ(b.at("OBS").size(), 256u);  // cut to the field's 254 characters
    EXPECT_EQ(b.at("CIDADE"), "''");

    const auto it = lerComDbfread(imp("it_ped.dbf"));
    ASSERT_EQ(it.registros.size(), 3u);
    std::map<std::string, std::map<std::string, std::string>> porItem;
    // COD_ITEM is a text field, so the keys carry its quotes. Looking up an item that did not
    // arrive yields an empty map, and at() then throws and fails the test.
    for (const auto& r : it.registros) porItem[r.at("COD_ITEM")] = r;
    // quantidade_f wins when it holds a value, here 2.5 over 2. It is null for item 1002 and 0 for
    // item 1003, so those fall back to quantidade, 3 and 1.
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
    // npos is the largest size_t, so a missing line breaks the chain at the comparison with its
    // successor. The last one, f, has no successor and needs its own check.
    EXPECT_TRUE(v < c && c < i && i < s && s < d && d < f && f != std::string::npos) << l;
    // This file belongs to invoice mode, which the test does not switch on.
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
    // The keys read table.FIELD. rfind at position 0 is a starts-with test that picks the order or
    // the item record, and the part after the dot is the name of the file's field.
    for (const auto& [campo, texto] : esperado) {
        const bool dePedido = campo.rfind("pedidos.", 0) == 0;
        const auto& r = dePedido ? ped.registros[0] : it.registros[0];
        EXPECT_EQ(r.at(campo.substr(campo.find('.') + 1)), "'" + texto + "'") << campo;
    }
}

// Without new orders the run still answers ok but writes no files, so the status must stay marked
// as owed until a later run can deliver it.
TEST_F(Importacao, StatusesWaitForARunThatWritesOrders) {
    db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, statusTrivo) VALUES (90, '5', 3, 1)");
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
    // Both rows numbered 90 have to be cleared, not just one of them.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE statusTrivo = 1"), "0");
}

// A pedidos.dbf still in the folder holds back the whole run: it is not overwritten, no item file
// joins it, and no status is marked as delivered. The answer is ok all the same.
TEST_F(Importacao, PreviousFilesNotYetTaken) {
    pedidosDeExemplo();
    test::escreverArquivo(imp("pedidos.dbf"), "the ERP's");
    importar();
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(test::lerArquivo(imp("pedidos.dbf")), "the ERP's");
    EXPECT_FALSE(fs::exists(imp("it_ped.dbf")));
    EXPECT_EQ(statusTrivo(90), "1");
}

// The leftovers are one file of garbage and one empty file. The exact record counts show that the
// new content replaced them and was not appended.
TEST_F(Importacao, WorkFileOfAFailedRunIsReplaced) {
    pedidosDeExemplo();
    test::escreverArquivo(imp("ped_tmp.dbf"), "half-written");
    test::escreverArquivo(imp("itp_tmp.dbf"), "");
    importar();
    ASSERT_TRUE(arquivosFinais()) << log();
    EXPECT_EQ(lerComDbfread(imp("pedidos.dbf")).registros.size(), 2u);
    EXPECT_EQ(lerComDbfread(imp("it_ped.dbf")).registros.size(), 3u);
}

// The bad row belongs to the status file, yet pedidos.dbf must be absent too: the ERP gets no
// partial set, and the status remains owed.
TEST_F(Importacao, FailedWriteLeavesNoFinalFileAndMarksNothing) {
    pedidosDeExemplo();
    // A status row without a route cannot be written (its route must be a whole number).
    db().executar("UPDATE " + t("pedidos") + " SET identificacao = '' WHERE numero = 90");
    importar();
    EXPECT_EQ(sai(), "erro\r\n");
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
    EXPECT_FALSE(fs::exists(imp("st_ped.dbf")));
    EXPECT_EQ(statusTrivo(90), "1");
    EXPECT_TRUE(gConexao->conectado());  // connected after a failed write
    EXPECT_NE(log().find(" Erro: Criando arquivos DBF."), std::string::npos);
    EXPECT_NE(log().find(" MSG_ERRO: "), std::string::npos);

    // A missing template takes the same way.
    db().executar("UPDATE " + t("pedidos") + " SET identificacao = '5' WHERE numero = 90");
    // The row is repaired first, so the missing folder is the one cause left for this failure.
    definirPastaModelos(tmp / "sem-modelos");
    importar();
    EXPECT_EQ(sai(), "erro\r\n");
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
    EXPECT_EQ(statusTrivo(90), "1");
}

TEST_F(Importacao, InvoiceModeSavesStillCommitAndMarksTheWrittenOrders) {
    gConfig.usaNotaFiscal = true;
    // Called after the mode is set and before the rows below use the sttrivo column.
    ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
    pedidosDeExemplo();
    // statusRetorno -1 alone would make 103 a new order; sttrivo 'S' keeps it out of the files.
    db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, sttrivo) VALUES (103, '1', -1, 'S')");
    importar();
    EXPECT_EQ(sai(), "ok\r\n");
    ASSERT_TRUE(arquivosFinais());
    EXPECT_EQ(lerComDbfread(imp("pedidos.dbf")).registros.size(), 2u);  // 103 was taken already
    // Joins the marked numbers into one sorted text, so an extra order such as 103 would show as
    // well as a missing one.
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM " + t("pedidos") + " WHERE standroid = 'S'"),
              "101,102");
    ASSERT_TRUE(fs::exists(imp("stillCommit.xml")));
    DataSet still;
    // Loaded from disk because the replay below works from this saved list, not from what the run
    // held in memory.
    still.carregarXml(imp("stillCommit.xml"));
    EXPECT_EQ(still.quantidade(), 2);
    EXPECT_TRUE(still.temCampo("razao"));
    // Only error lines in invoice mode.
    EXPECT_EQ(log().find(" Lendo cabeçalho dos pedidos"), std::string::npos);

    // Once the ERP has taken the files, the replay marks them taken and they are read no more.
    EXPECT_TRUE(TPedidos().ComitarTrivoLeu(p, still, nullptr));
    // Removing the files plays the part of the ERP. A pedidos.dbf left here would fail the last
    // check whatever the run had read.
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(imp(f));
    importar();
    EXPECT_FALSE(fs::exists(imp("pedidos.dbf")));
}

TEST_F(Importacao, SiteUnreachable) {
    // Nothing is expected to listen on port 1, so the run fails while reading the orders.
    gConexao->setPort("1");
    importar();
    EXPECT_TRUE(gImportacaoFinalizada);
    EXPECT_FALSE(gImportando);
    EXPECT_EQ(sai(), "erro\r\n");  // the run ended: the ERP is told, not left waiting
    EXPECT_NE(log().find(" Erro: Lendo pedidos no site"), std::string::npos) << log();
    EXPECT_NE(log().find(" ERRO_MSG: "), std::string::npos);
}

TEST_F(Importacao, RefusedPrefix) {
    // The CNPJ becomes the prefix of the site's table names, so one with a semicolon is refused.
    // The run ends with an error answer and the log quotes the refused text.
    gConexao->setCnpj("1;2");
    importar();
    EXPECT_EQ(sai(), "erro\r\n");
    EXPECT_NE(log().find(" ERRO: CNPJ recusado como prefixo das tabelas do site: \"1;2\""), std::string::npos);
}

TEST_F(Importacao, WorkerOnItsOwnThread) {
    pedidosDeExemplo();
    // Raised by hand, so that finding it false later proves the worker lowered it.
    gImportando = true;
    TTPedidos::iniciar(std::make_unique<TTPedidos>());
    // Polls for at most 300 times 100 ms, 30 seconds, and leaves early once the flag is up.
    for (int i = 0; i < 300 && !gImportacaoFinalizada; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The finished flag does not say that the thread has ended, so the wait comes before the
    // remaining checks.
    TTPedidos::aguardarTodos();
    EXPECT_TRUE(gImportacaoFinalizada);
    EXPECT_FALSE(gImportando);
    EXPECT_TRUE(arquivosFinais());
}

// Test grid that records what the worker hands it: mostrarLista keeps the address of the list,
// without owning it, and abrirLista opens the list it receives.
struct Grade : GradePedidos {
    DataSet* mostrada = nullptr;
    bool aberta = false;
    void mostrarLista(DataSet& d) override { mostrada = &d; }
    void abrirLista(DataSet& d) override {
        d.abrir();
        aberta = true;
    }
};

// Given a grid, the worker only lists the orders; criarArquivosDBF is the separate step that
// writes them, here into the trivo folder.
TEST_F(Importacao, OrderDeskListsAndConverts) {
    pedidosDeExemplo();
    formaBalcao();
    gConexao = conexao();
    Grade grade;
    TTPedidos(&grade).Execute();
    EXPECT_TRUE(gImportacaoFinalizada);
    ASSERT_TRUE(grade.aberta);
    // Comparing addresses shows that the grid received the global list itself and not a copy.
    EXPECT_EQ(grade.mostrada, &gPedidos->retorno());
    EXPECT_EQ(gPedidos->retorno().quantidade(), 2);

    std::vector<std::string> mensagens;
    auto mostrar = [&](const std::string& m) { mensagens.push_back(m); };
    // A null discount makes the order desk's write fail, with no message.
    EXPECT_FALSE(criarArquivosDBF(mostrar));
    EXPECT_TRUE(mensagens.empty());
    EXPECT_FALSE(fs::exists(tmp / "trivo" / "pedidos.dbf"));

    db().executar("UPDATE " + t("pedidos") + " SET desconto = 0");
    // The orders are listed again so that the write sees the new discount instead of the null read
    // before.
    TTPedidos(&grade).Execute();
    ASSERT_TRUE(criarArquivosDBF(mostrar));
    const auto ped = lerComDbfread(tmp / "trivo" / "pedidos.dbf");
    ASSERT_EQ(ped.registros.size(), 2u);
    for (const auto& r : ped.registros) {
        EXPECT_EQ(r.at("CIDADE"), "''");  // the address columns are not set here
        EXPECT_EQ(r.at("NUMERO"), "''");
    }
    std::map<std::string, std::string> quantidades;
    for (const auto& r : lerComDbfread(tmp / "trivo" / "it_ped.dbf").registros) quantidades[r.at("COD_ITEM")] = r.at("QUANTIDADE");
    EXPECT_EQ(quantidades["'1001'"], "2.0");  // always the whole quantity
    // Order 90 is still owed, but this path writes the status file empty and so must leave its
    // mark alone.
    EXPECT_TRUE(lerComDbfread(tmp / "trivo" / "st_ped.dbf").registros.empty());
    EXPECT_EQ(statusTrivo(90), "1");

    // The files of the previous call are still in place, so this one refuses. The list holds
    // exactly one message, which shows that the two earlier calls added none.
    EXPECT_FALSE(criarArquivosDBF(mostrar));
    EXPECT_EQ(mensagens, std::vector<std::string>{"Existem pedidos a serem importados"});
    // The log is searched only if it exists; having no log file passes too.
    EXPECT_FALSE(fs::exists(tmp / "home" / "log.txt") && log().find("Criando arquivos") != std::string::npos);
}

}  // namespace
}  // namespace zarn
