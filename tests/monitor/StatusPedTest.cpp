// The order-status step against a private MariaDB server: ped_st.dbf written by python3-dbf, the
// company's orders table as the site creates it, flushes watched through what the step shows.
#include "status/StatusPedidos.h"

#include <gtest/gtest.h>

#include "ErpFixtures.h"
#include "SiteOrdersFixture.h"
#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/Pedidos.h"
#include "services/MonitorServices.h"

namespace zarn {
namespace {

constexpr const char* kCampos = "ROTA N(5,0); PEDIDO N(10,0); STATUS C(1); VALOR_RET N(12,2); OBS_RET C(40)";

std::string json(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

struct Registro {
    int rota = 7;
    int pedido = 0;
    std::string status;
    std::string valor = "null";  // JSON number or null
    std::string obs{};           // "" is a blank field
};

// What the step shows; at each flush the test may look at the server or change it.
class VisaoStatus : public MonitorView {
public:
    void mensagem(const std::string& texto) override {
        if (texto == "Gravando informações de statusPed") {
            posicoesNosFlushes.push_back(posicao);
            if (aoGravar) aoGravar(static_cast<int>(posicoesNosFlushes.size()));
        } else {
            outras.push_back(texto);
        }
    }
    void progresso(bool, int pos, int maximo) override {
        if (maximo > 0) {
            posicao = pos;
            this->maximo = maximo;
        }
    }
    std::vector<int> posicoesNosFlushes;  // records read when each flush began
    std::vector<std::string> outras;
    std::function<void(int)> aoGravar;  // called with the flush's number, before it is sent
    int posicao = 0;
    int maximo = 0;
};

class StatusPedidos : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        definirVisao(&visao);
    }
    void TearDown() override {
        definirVisao(nullptr);
        SiteOrdersTest::TearDown();
    }
    // Orders 1..n of route 7 on the site, new.
    void pedidos(int n, int rota = 7) {
        std::string s = "INSERT INTO " + t("pedidos") +
                        " (numero, identificacao, statusRetorno, statusInterno, statusTrivo) VALUES ";
        for (int i = 1; i <= n; ++i)
            s += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ", '" + std::to_string(rota) +
                 "', -1, 0, 0)";
        db().executar(s);
    }
    void pedSt(const std::vector<Registro>& regs) {
        std::string r = "[";
        for (std::size_t i = 0; i < regs.size(); ++i) {
            const Registro& g = regs[i];
            r += (i ? "," : "") + std::string("[") + std::to_string(g.rota) + "," + std::to_string(g.pedido) + "," +
                 (g.status.empty() ? "null" : json(g.status)) + "," + g.valor + "," +
                 (g.obs.empty() ? "null" : json(g.obs)) + "]";
        }
        test::criarDbf(arquivo(), kCampos, r + "]");
    }
    std::vector<Registro> todos(int n, const std::string& status, int primeiro = 1) {
        std::vector<Registro> v;
        for (int i = 0; i < n; ++i) v.push_back({7, primeiro + i, status});
        return v;
    }
    std::filesystem::path arquivo() const { return tmp / "exp" / "ped_st.dbf"; }
    void executar() {
        auto con = conexao();
        atualizarStatusPed(tmp / "exp", 1, con.get());
    }
    long long enviados() {
        return std::stoll(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE statusTrivo = 1"));
    }
    // statusRetorno/valorRetorno/obsRetorno/statusInterno/statusTrivo of one order.
    std::string pedido(int numero, int rota = 7) {
        return valor(
            "SELECT CONCAT_WS('/', statusRetorno, IFNULL(valorRetorno, 'NULL'), IFNULL(obsRetorno, 'NULL'), "
            "statusInterno, statusTrivo) FROM " +
            t("pedidos") + " WHERE numero = " + std::to_string(numero) + " AND identificacao = '" +
            std::to_string(rota) + "'");
    }
    std::size_t errosDeGravacao() {
        const std::string l = log();
        std::size_t n = 0;
        const std::string linha =
            " ERRO: Alteração de status de pedido no servidor MySQL da empresa 1 - CNPJ: " + p + "\r\n";
        for (std::size_t i = l.find(linha); i != std::string::npos; i = l.find(linha, i + 1)) {
            ++n;
            EXPECT_TRUE(startsWith(l.substr(i + linha.size() + 19), " MSG_ERRO: ")) << l;
        }
        return n;
    }

    VisaoStatus visao;
};

TEST_F(StatusPedidos, FlushesComeEveryFiftyOneRecords) {
    pedidos(120);
    pedSt(todos(120, "1"));
    std::vector<long long> noServidor;
    visao.aoGravar = [&](int) { noServidor.push_back(enviados()); };
    executar();
    EXPECT_EQ(visao.posicoesNosFlushes, (std::vector<int>{51, 102, 120}));
    EXPECT_EQ(noServidor, (std::vector<long long>{0, 51, 102}));  // the final flush held 18
    EXPECT_EQ(enviados(), 120);
    EXPECT_EQ(pedido(120), "2/NULL/NULL/-1/1");
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    EXPECT_EQ(visao.outras.front(), "Lendo DBF de statusPed");
    EXPECT_EQ(visao.maximo, 120);
    EXPECT_EQ(errosDeGravacao(), 0u);
}

TEST_F(StatusPedidos, EvenStatusesSendNothingAndOpenNoConnection) {
    pedSt({{7, 1, "0"}, {7, 2, "2"}, {7, 3, "8"}});
    auto morta = conexao();
    morta->setPort("1");  // any connection attempt would fail and be logged
    atualizarStatusPed(tmp / "exp", 1, morta.get());
    EXPECT_TRUE(visao.posicoesNosFlushes.empty());
    EXPECT_FALSE(morta->conectado());
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    EXPECT_EQ(errosDeGravacao(), 0u);
}

TEST_F(StatusPedidos, EachOddStatusWithItsValueAndRemark) {
    pedidos(6);
    pedidos(1, 8);  // order 1 of another route: untouched
    pedSt({{7, 1, "9", "150.5", "Entregue"},
           {7, 2, "3"},
           {7, 3, "1", "0", "   "},
           {7, 4, "5", "-2.25"},
           {7, 5, "7", "null", "fim"},
           {7, 6, "4", "10", "par"}});
    executar();
    EXPECT_EQ(pedido(1), "0/150.5/Entregue/-1/1");
    EXPECT_EQ(pedido(2), "4/NULL/NULL/-1/1");
    EXPECT_EQ(pedido(3), "2/0/NULL/-1/1");
    EXPECT_EQ(pedido(4), "6/-2.25/NULL/-1/1");
    EXPECT_EQ(pedido(5), "8/NULL/fim/-1/1");
    EXPECT_EQ(pedido(6), "-1/NULL/NULL/0/0");
    EXPECT_EQ(pedido(1, 8), "-1/NULL/NULL/0/0");
}

TEST_F(StatusPedidos, RemarksReachTheSiteExactlyAsWritten) {
    const std::vector<std::string> obs = {"D'Avila", "C:\\pasta\\", "x\\', statusRetorno = 99 --",
                                          "'; DROP TABLE x; --", "ação"};
    pedidos(static_cast<int>(obs.size()));
    std::vector<Registro> regs;
    for (std::size_t i = 0; i < obs.size(); ++i) regs.push_back({7, int(i + 1), "1", "null", obs[i]});
    pedSt(regs);
    executar();
    for (std::size_t i = 0; i < obs.size(); ++i) EXPECT_EQ(pedido(int(i + 1)), "2/NULL/" + obs[i] + "/-1/1");
    EXPECT_EQ(errosDeGravacao(), 0u);
}

TEST_F(StatusPedidos, AfterAFailedFirstFlushTheFinalOneSendsEverything) {
    pedidos(120);
    pedSt(todos(120, "1"));
    const std::string tabela = t("pedidos");
    const std::string fora = "zarn.`" + p + "fora`";
    // The first flush finds no table; it is back for the next one.
    visao.aoGravar = [&](int n) {
        if (n == 1) db().executar("RENAME TABLE " + tabela + " TO " + fora);
        if (n == 2) db().executar("RENAME TABLE " + fora + " TO " + tabela);
    };
    executar();
    EXPECT_EQ(visao.posicoesNosFlushes, (std::vector<int>{51, 120}));
    EXPECT_EQ(enviados(), 120);
    EXPECT_EQ(errosDeGravacao(), 1u);
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
}

TEST_F(StatusPedidos, AFlushIsWrittenWholeOrNotAtAll) {
    pedidos(120);
    pedSt(todos(120, "1"));
    // Order 60 cannot be updated: the second flush (records 52 to 102) fails as a whole, and so does the
    // final one, which carries it again.
    db().executar("CREATE TRIGGER zarn.`" + p + "_falha` BEFORE UPDATE ON " + t("pedidos") +
                  " FOR EACH ROW BEGIN IF NEW.numero = 60 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'; "
                  "END IF; END");
    EXPECT_THROW(executar(), ErroBanco);
    EXPECT_EQ(visao.posicoesNosFlushes, (std::vector<int>{51, 102, 120}));
    EXPECT_EQ(enviados(), 51);
    EXPECT_TRUE(std::filesystem::exists(arquivo()));  // the statuses not written wait for the next export
    EXPECT_EQ(pedido(52), "-1/NULL/NULL/0/0");
    EXPECT_EQ(errosDeGravacao(), 2u);
    EXPECT_TRUE(contains(log(), " MSG_ERRO: recusado")) << log();
}

// A final flush larger than the server takes in one packet (the first flush failed, so everything waits
// for the last) goes in several texts of one transaction: every status arrives, or, when the server
// refuses one in a later text, none of the flush stays.
TEST_F(StatusPedidos, AFlushLargerThanAPacketIsStillOneTransaction) {
    constexpr int n = 2500;
    pedidos(n);
    db().executar("ALTER TABLE " + t("pedidos") + " ADD INDEX (numero)");  // 2,500 updates, each found at once
    std::vector<Registro> regs = todos(n, "1");
    for (Registro& r : regs) {
        r.valor = "150.5";
        r.obs = "Entregue ao cliente às 10h, conferido";
    }
    pedSt(regs);
    std::filesystem::copy_file(arquivo(), tmp / "exp" / "ped_st.keep");
    // New connections take the global value: the step's own, opened after this.
    db().executar("SET GLOBAL max_allowed_packet = 131072");
    struct Caso {
        bool recusa;  // the server refuses order 2400, in a late text of the flush
        long long escritos;
    } casos[] = {{true, 0}, {false, n}};
    const std::string tabela = t("pedidos");
    const std::string fora = "zarn.`" + p + "fora`";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.recusa ? "refused" : "accepted");
        db().executar("UPDATE " + tabela + " SET statusRetorno = -1, statusTrivo = 0, obsRetorno = NULL");
        if (c.recusa)
            db().executar("CREATE TRIGGER zarn.`" + p + "_falha` BEFORE UPDATE ON " + tabela +
                          " FOR EACH ROW BEGIN IF NEW.numero = 2400 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT ="
                          " 'recusado'; END IF; END");
        visao.posicoesNosFlushes.clear();
        visao.aoGravar = [&](int k) {
            if (k == 1) db().executar("RENAME TABLE " + tabela + " TO " + fora);
            if (k == 2) db().executar("RENAME TABLE " + fora + " TO " + tabela);
        };
        if (c.recusa)
            EXPECT_THROW(executar(), ErroBanco);
        else
            executar();
        EXPECT_EQ(visao.posicoesNosFlushes, (std::vector<int>{51, n}));
        EXPECT_EQ(enviados(), c.escritos);
        EXPECT_EQ(std::filesystem::exists(arquivo()), c.recusa);
        if (c.recusa) {
            EXPECT_TRUE(contains(log(), " MSG_ERRO: recusado")) << log();
            db().executar("DROP TRIGGER zarn.`" + p + "_falha`");
        }
    }
    EXPECT_EQ(pedido(n), "2/150.5/Entregue ao cliente às 10h, conferido/-1/1");
    db().executar("SET GLOBAL max_allowed_packet = 16777216");
}

TEST_F(StatusPedidos, CounterPassesTheMarkWithAnEmptyBuffer) {
    pedidos(151);
    std::vector<Registro> regs = todos(51, "2");
    for (const Registro& r : todos(100, "1", 52)) regs.push_back(r);
    pedSt(regs);
    std::vector<long long> noServidor;
    visao.aoGravar = [&](int) { noServidor.push_back(enviados()); };
    executar();
    EXPECT_EQ(visao.posicoesNosFlushes, (std::vector<int>{151}));
    EXPECT_EQ(noServidor, (std::vector<long long>{0}));
    EXPECT_EQ(enviados(), 100);
}

TEST_F(StatusPedidos, UnreadableStatusOrTableLeavesTheStep) {
    pedidos(60);
    std::vector<Registro> regs = todos(55, "1");
    regs.push_back({7, 56, "x"});
    pedSt(regs);
    EXPECT_THROW(executar(), ErroConversao);
    EXPECT_EQ(enviados(), 51);  // the first flush stays written, the buffer is lost
    EXPECT_TRUE(std::filesystem::exists(arquivo()));

    std::filesystem::remove(arquivo());
    EXPECT_THROW(executar(), ErroArquivo);

    pedSt(todos(1, "1"));
    auto con = conexao();
    con->setCnpj("12.345/0001");  // not a name the site can use
    EXPECT_THROW(atualizarStatusPed(tmp / "exp", 1, con.get()), Erro);
    EXPECT_TRUE(std::filesystem::exists(arquivo()));
}

}  // namespace
}  // namespace zarn
