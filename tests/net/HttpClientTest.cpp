#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "HttpServer.h"
#include "ServidorMudo.h"
#include "TempDir.h"

namespace zarn {
namespace {

using test::escreverArquivo;
using test::HttpServer;
using test::lerArquivo;
using test::TempDir;

std::string bytesAleatorios(std::size_t n) {
    std::mt19937 gen(11);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(srv.raiz() / "ftpclientes" / "123");
        escreverArquivo(srv.raiz() / "ftpclientes/123/retaguarda.db", banco);
        escreverArquivo(srv.raiz() / "ftpclientes/123/vazio.txt", "");
    }
    std::string url(const std::string& caminho) const { return srv.url() + caminho; }

    HttpServer srv;
    TempDir tmp;
    HttpClient http;
    const std::string banco = bytesAleatorios(300000);
};

TEST_F(HttpClientTest, HeadReportsTheLengthWithoutABody) {
    struct Caso {
        const char* caminho;
        int status;
        std::int64_t tamanho;
    } casos[] = {
        {"/ftpclientes/123/retaguarda.db", 200, 300000},
        {"/ftpclientes/123/vazio.txt", 200, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        auto r = http.head(url(c.caminho));
        EXPECT_TRUE(r.ok()) << r.erro;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.tamanho, c.tamanho);
        EXPECT_EQ(r.recebidos, 0);
        EXPECT_TRUE(r.corpo.empty());
    }
}

TEST_F(HttpClientTest, MissingFileIsToldApart) {
    for (bool head : {true, false}) {
        SCOPED_TRACE(head ? "HEAD" : "GET");
        auto r =
            head ? http.head(url("/ftpclientes/999/retaguarda.db")) : http.get(url("/ftpclientes/999/retaguarda.db"));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.naoEncontrado());
        EXPECT_EQ(r.status, 404);
        EXPECT_NE(r.erro.find("404"), std::string::npos) << r.erro;
        EXPECT_TRUE(r.corpo.empty());
    }
    auto r = http.get(url("/ftpclientes/123/retaguarda.db"));  // the same client goes on
    EXPECT_TRUE(r.ok()) << r.erro;
    EXPECT_FALSE(r.naoEncontrado());
}

TEST_F(HttpClientTest, HeadThenGetIntoMemoryWithProgress) {
    std::vector<std::int64_t> inicios, feitos;
    int fins = 0;
    http.definirProgresso({[&](std::int64_t e) { inicios.push_back(e); },
                           [&](std::int64_t e, std::int64_t f) {
                               if (!inicios.empty()) {
                                   EXPECT_EQ(e, 300000);
                               }
                               feitos.push_back(f);
                               return 0;
                           },
                           [&] { ++fins; }});
    auto h = http.head(url("/ftpclientes/123/retaguarda.db"));
    ASSERT_TRUE(h.ok()) << h.erro;
    EXPECT_TRUE(inicios.empty());  // a HEAD transfers nothing
    auto r = http.get(url("/ftpclientes/123/retaguarda.db"));
    ASSERT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.tamanho, 300000);
    EXPECT_EQ(r.recebidos, 300000);
    EXPECT_TRUE(r.corpo == banco);
    EXPECT_EQ(inicios, (std::vector<std::int64_t>{300000}));
    EXPECT_EQ(fins, 1);
    ASSERT_FALSE(feitos.empty());
    EXPECT_TRUE(std::is_sorted(feitos.begin(), feitos.end()));
    EXPECT_EQ(feitos.back(), 300000);
}

TEST_F(HttpClientTest, GetIntoAFileEmptiesItFirst) {
    auto destino = tmp / "retaguarda123.db";
    escreverArquivo(destino, "copia antiga");
    auto r = http.getArquivo(url("/ftpclientes/123/retaguarda.db"), destino);
    ASSERT_TRUE(r.ok()) << r.erro;
    EXPECT_TRUE(lerArquivo(destino) == banco);

    auto lista = tmp / "listaImg.txt";
    escreverArquivo(lista, "a.jpg|C:\\a.jpg|X\r\n");
    r = http.getArquivo(url("/ftpclientes/123/img/listaImg.txt"), lista);
    EXPECT_TRUE(r.naoEncontrado());
    EXPECT_TRUE(std::filesystem::exists(lista));
    EXPECT_EQ(lerArquivo(lista), "");  // the error page is not written

    r = http.getArquivo(url("/ftpclientes/123/retaguarda.db"), tmp / "nao" / "existe.db");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 0);
}

TEST_F(HttpClientTest, NoServerIsAnErrorWithoutStatusAndARestartServesAgain) {
    srv.stop();
    auto r = http.head(url("/ftpclientes/123/retaguarda.db"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.naoEncontrado());
    EXPECT_FALSE(r.erro.empty());
    srv.start();
    r = http.head(url("/ftpclientes/123/retaguarda.db"));
    EXPECT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.tamanho, 300000);
}

TEST(HttpClientSlow, CancelOrDisconnectFromTheCallbackEndsTheGetAndKeepsWhatArrived) {
    HttpServer srv({}, 100000);
    TempDir tmp;
    escreverArquivo(srv.raiz() / "grande.db", bytesAleatorios(1000000));
    HttpClient http;
    for (bool desconectar : {false, true}) {
        SCOPED_TRACE(desconectar ? "disconnect" : "cancel");
        int fins = 0;
        http.definirProgresso({nullptr,
                               [&](std::int64_t, std::int64_t f) {
                                   if (f > 20000) desconectar ? http.desconectar() : http.cancelar();
                                   return 0;
                               },
                               [&] { ++fins; }});
        auto r = http.getArquivo(srv.url() + "/grande.db", tmp / "parcial.db");
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(fins, 1);
        auto tamanho = std::filesystem::file_size(tmp / "parcial.db");
        EXPECT_GT(tamanho, 20000u);
        EXPECT_LT(tamanho, 1000000u);
    }
    http.definirProgresso({nullptr, [](std::int64_t, std::int64_t) { return 1; }, nullptr});
    EXPECT_FALSE(http.get(srv.url() + "/grande.db").ok());
    http.definirProgresso({});
    EXPECT_TRUE(http.head(srv.url() + "/grande.db").ok());
}

TEST_F(HttpClientTest, AnExceptionOfACallbackComesThrough) {
    struct Parou : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    http.definirProgresso({[](std::int64_t) { throw Parou("inicio"); }, nullptr, nullptr});
    EXPECT_THROW(http.get(url("/ftpclientes/123/retaguarda.db")), Parou);
    http.definirProgresso({nullptr, [](std::int64_t, std::int64_t) -> int { throw Parou("andamento"); }, nullptr});
    EXPECT_THROW(http.get(url("/ftpclientes/123/retaguarda.db")), Parou);
    http.definirProgresso({});
    EXPECT_TRUE(http.get(url("/ftpclientes/123/retaguarda.db")).ok());
}

TEST(HttpsTest, HttpsIsVerifiedWithTheGivenCaOrTheSystems) {
    HttpServer srv({}, 0, true);
    escreverArquivo(srv.raiz() / "listaImg.txt", "a.jpg|C:\\a.jpg|00\r\n");
    ASSERT_EQ(srv.url().rfind("https://", 0), 0u);
    HttpClient http;
    http.definirCa(srv.tls()->ca.string());
    RespostaHttp r = http.get(srv.url() + "/listaImg.txt");
    EXPECT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.corpo, "a.jpg|C:\\a.jpg|00\r\n");
    EXPECT_EQ(http.get(srv.url() + "/nada.txt").status, 404);

    // Neither the system's CAs nor another CA vouch for the test server: refused, nothing received.
    TempDir outra;
    for (const std::string& ca : {std::string(), test::gerarOutraCa(outra.path()).string()}) {
        HttpClient recusa;
        recusa.definirCa(ca);
        RespostaHttp f = recusa.get(srv.url() + "/listaImg.txt");
        EXPECT_FALSE(f.ok()) << ca;
        EXPECT_TRUE(f.corpo.empty());
        EXPECT_NE(f.erro.find("certificate"), std::string::npos) << f.erro;
    }
}

TEST(HttpLimites, AServerThatAcceptsAndStaysSilentFailsWithinTheIdleLimit) {
    test::ServidorMudo mudo;
    HttpClient http;
    http.definirTempoConexao(1000);
    http.definirTempoOcioso(1000);
    const auto inicio = std::chrono::steady_clock::now();
    RespostaHttp r = http.get("http://127.0.0.1:" + std::to_string(mudo.port()) + "/listaImg.txt");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    EXPECT_TRUE(r.tempoEsgotado);
    EXPECT_NE(r.erro.find("(server 127.0.0.1:" + std::to_string(mudo.port()) + "; idle time limit tempoOcioso = 1 s)"),
              std::string::npos)
        << r.erro;
}

}  // namespace
}  // namespace zarn
