// ZARN_TEST_THREADS: the invoice watcher runs on its own thread while the server is killed under it.
// The site's MariaDB server is killed during the invoice watcher's pass over many result files: the
// watcher keeps running, every file that was not recorded stays in the folder, and once the server is back
// every result is recorded, each invoice document once. And a result file the server refuses (too large
// for its max_allowed_packet, a value it rejects) costs that file only.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SiteOrdersFixture.h"
#include "base/TextUtil.h"
#include "invoice/InvoiceWatcher.h"
#include "orders/InvoiceResults.h"
#include "orders/Pedidos.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

constexpr int kArquivos = 40;

class FaultInvoice : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        db().executar("SET GLOBAL innodb_flush_log_at_trx_commit = 1");
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        gConfig.emp1.cnpj = p;
        gConfig.usaNotaFiscal = true;
        definirEmpresaNotas(p, gConfig.emp1.path_export);
        std::string s = "INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, stnf) VALUES ";
        for (int i = 1; i <= kArquivos; ++i)
            s += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ", '7', 0, 'P')";
        db().executar(s);
        // Transmitted invoices of a few hundred kilobytes and error reports, alternately.
        const std::string corpo(300 * 1024, 'x');
        for (int i = 1; i <= kArquivos; ++i) {
            if (i % 2)
                test::escreverArquivo(
                    exp(nome(i)), "<?xml version=\"1.0\"?><nfe n=\"" + std::to_string(i) + "\">" + corpo + "</nfe>");
            else
                test::escreverArquivo(exp(nome(i)), "Rejeicao " + std::to_string(i) + "\r\n");
        }
    }
    void TearDown() override {
        vigia.terminar();
        if (!db().rodando()) db().start();
        esquecerEmpresaNotas();
        SiteOrdersTest::TearDown();
    }
    static std::string nome(int i) { return "NF" + std::to_string(i) + "-7-" + (i % 2 ? "OK.xml" : "ER.txt"); }
    fs::path exp(const std::string& n) const { return tmp / "exp" / n; }
    int restantes() const {
        int n = 0;
        for (int i = 1; i <= kArquivos; ++i) n += fs::exists(exp(nome(i)));
        return n;
    }
    template <class F>
    static bool aguardar(F condicao, int ms = 30000) {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condicao()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    InvoiceWatcher vigia{50};
};

TEST_F(FaultInvoice, ServerKilledDuringAPassLosesNoResult) {
    vigia.iniciar();
    ASSERT_TRUE(aguardar([&] { return restantes() <= kArquivos - 3; })) << log();
    db().matar();
    const int naMorte = restantes();
    ASSERT_GT(naMorte, 0) << "the pass ended before the server was killed";

    // Passes go on failing while the server is away; nothing more is taken from the folder.
    ASSERT_TRUE(aguardar([&] { return contains(log(), " Erro: Envio de dados de nota com problemas."); })) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(restantes(), naMorte);
    const int semServidor = restantes();

    db().start();
    ASSERT_TRUE(aguardar([&] { return restantes() == 0; })) << log();
    vigia.terminar();
    EXPECT_GT(semServidor, 0);

    // Each order carries its result, each transmitted invoice is stored once.
    auto linhas = db().consultar("SELECT p.numero, p.stnf, (SELECT COUNT(*) FROM " + t("notas") +
                                 " n WHERE n.numPedido = p.numero AND n.rota = '7') FROM " + t("pedidos") +
                                 " p ORDER BY p.numero");
    ASSERT_EQ(linhas.size(), static_cast<std::size_t>(kArquivos));
    for (const auto& l : linhas) {
        const int numero = std::stoi(*l[0]);
        EXPECT_EQ(*l[1], numero % 2 ? "T" : "E") << numero;
        EXPECT_EQ(*l[2], numero % 2 ? "1" : "0") << numero;
    }
}

// Counts the opens of one file (inotify), under whatever name it is moved to.
class Aberturas {
public:
    explicit Aberturas(const fs::path& arquivo) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, arquivo.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("inotify on " + arquivo.string());
    }
    ~Aberturas() { ::close(fd_); }
    Aberturas(const Aberturas&) = delete;
    Aberturas& operator=(const Aberturas&) = delete;
    int contar() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (const char* q = buf; q < buf + n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(q);
                if (ev->mask & IN_OPEN) ++abertas_;
                q += sizeof(inotify_event) + ev->len;
            }
        }
        return abertas_;
    }

private:
    int fd_;
    int abertas_ = 0;
};

struct Recusa {
    const char* titulo;
    std::string preparo;  // statements as root before the pass; "{P}" stands for `zarn`.`<prefix>
    std::string nome;     // the refused file, order 9
    std::string conteudo;
    std::string motivo;           // in its log line
    int aberturas;                // how often it is opened
    long long documentoNoLimite;  // > 0: a good document of this size, exactly what the server takes
};

const std::vector<Recusa> kRecusas = {
    {"MaiorQueOPacote", "SET GLOBAL max_allowed_packet = 65536", "NF9-1-OK.xml", std::string(100 * 1024, 'x'),
     "o arquivo tem 102400 bytes, mais do que os 64512 que o servidor aceita num comando (max_allowed_packet)", 0,
     64512},
    {"MaiorQueAColuna", "ALTER TABLE {P}notas` MODIFY dadosNota BLOB", "NF9-1-OK.xml", std::string(70 * 1024, 'y'),
     "Data too long for column 'dadosNota'", 1, 0},
    {"RecusadoPorUmaRegra", "ALTER TABLE {P}notas` ADD CONSTRAINT curto CHECK (LENGTH(dadosNota) < 1000)",
     "NF9-1-OK.xml", std::string(2000, 'z'), "CONSTRAINT `curto` failed", 1, 0},
    {"TextoQueAColunaNaoGuarda", "", "NF9-1-ER.txt", "Rejei\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 invalida\r\n",
     "Incorrect string value", 1, 0},
};

void PrintTo(const Recusa& r, std::ostream* os) { *os << r.titulo; }

class InvoiceRefusedFile : public test::SiteOrdersTest, public ::testing::WithParamInterface<Recusa> {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        prepararNotas();
        pacote_ = valor("SELECT @@GLOBAL.max_allowed_packet");
        for (int n : {1, 2, 3, 9})
            db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, stnf) VALUES (" +
                          std::to_string(n) + ", '1', -1, 'P')");
    }
    void TearDown() override {
        db().executar("SET GLOBAL max_allowed_packet = " + pacote_);
        SiteOrdersTest::TearDown();
    }
    fs::path exp(const std::string& n) const { return tmp / "exp" / n; }
    std::string estado(int numero) {
        return valor("SELECT CONCAT(stnf, '|', mensagem_nf) FROM " + t("pedidos") +
                     " WHERE numero = " + std::to_string(numero));
    }
    long long conexoes() {
        return std::stoll(
            valor("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'CONNECTIONS'"));
    }
    static std::size_t ocorrencias(const std::string& texto, const std::string& parte) {
        std::size_t n = 0;
        for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
        return n;
    }

    std::string pacote_;
    InvoiceWatcher vigia{50};
};

// One result file the server cannot take, among good ones: the good ones are recorded in the same pass,
// over one connection; the refused one is moved into rejeitados with the reason (the server's limit, or
// the server's own message), opened at most once (never when larger than the server's limit), and the
// pass is not taken for an outage.
TEST_P(InvoiceRefusedFile, CostsThatFileOnly) {
    const Recusa& c = GetParam();
    if (!c.preparo.empty()) {
        std::string sql = c.preparo;
        if (auto i = sql.find("{P}"); i != std::string::npos) sql.replace(i, 3, "zarn.`" + p);
        db().executar(sql);
    }
    test::escreverArquivo(exp("NF1-1-OK.xml"), "<nfe>1</nfe>");
    test::escreverArquivo(exp("NF2-1-ER.txt"), "Rejeicao");
    if (c.documentoNoLimite > 0)
        test::escreverArquivo(exp("NF3-1-OK.xml"), std::string(static_cast<std::size_t>(c.documentoNoLimite), 'd'));
    test::escreverArquivo(exp(c.nome), c.conteudo);
    Aberturas aberturas(exp(c.nome));

    const long long antes = conexoes();
    vigia.passagem();
    EXPECT_EQ(conexoes() - antes - 1, 1);  // the watcher's one (the count's own aside)
    EXPECT_EQ(aberturas.contar(), c.aberturas);

    const fs::path rejeitado = tmp / "imp" / "rejeitados" / c.nome;
    const std::string l = log();
    EXPECT_FALSE(fs::exists(exp(c.nome))) << l;
    ASSERT_TRUE(fs::exists(rejeitado)) << l;
    EXPECT_EQ(fs::file_size(rejeitado), c.conteudo.size());
    EXPECT_EQ(ocorrencias(l, " Erro: Arquivo de nota recusado pelo servidor movido para " + rejeitado.string() + ": "),
              1u)
        << l;
    EXPECT_NE(l.find(c.motivo), std::string::npos) << l;
    EXPECT_FALSE(contains(l, " Erro: Envio de dados de nota com problemas.")) << l;
    EXPECT_EQ(estado(9), "P|");

    for (const char* n : {"NF1-1-OK.xml", "NF2-1-ER.txt", "NF3-1-OK.xml"}) EXPECT_FALSE(fs::exists(exp(n))) << n;
    EXPECT_EQ(estado(1), "T|Nota Fiscal transmitida.");
    EXPECT_EQ(estado(2), "E|Rejeicao");
    EXPECT_EQ(
        valor("SELECT GROUP_CONCAT(CONCAT(numPedido, '/', LENGTH(dadosNota)) ORDER BY numPedido) FROM " + t("notas")),
        c.documentoNoLimite > 0 ? "1/12,3/" + std::to_string(c.documentoNoLimite) : "1/12");

    // Nothing is left to try again.
    vigia.passagem();
    EXPECT_EQ(log(), l);
    EXPECT_EQ(aberturas.contar(), c.aberturas);
}

INSTANTIATE_TEST_SUITE_P(Casos, InvoiceRefusedFile, ::testing::ValuesIn(kRecusas),
                         [](const ::testing::TestParamInfo<Recusa>& i) { return std::string(i.param.titulo); });

}  // namespace
}  // namespace zarn
