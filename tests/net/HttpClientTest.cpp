/*
 * Runs HttpClient against servers started inside the test process and checks both what a request
 * reports and what it leaves on disk. The usual path is to place files below the server's raiz(),
 * set limits, CA or callbacks on the client, send a HEAD or GET, and compare the RespostaHttp
 * fields with known sizes and texts. Simple cases share the fixture's server, folder and client;
 * those that need TLS, redirects, slow or endless bodies build their own server. Settings stay on
 * a client between requests, so a test that reuses one has to replace its callbacks or limits
 * first.
 */
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>

#include "HttpServer.h"
#include "ServidorMudo.h"
#include "TempDir.h"
#include "base/TextUtil.h"

namespace zarn {
namespace {

using test::escreverArquivo;
using test::HttpServer;
using test::lerArquivo;
using test::TempDir;

// The names in `pasta`, sorted.
std::vector<std::string> arquivosEm(const std::filesystem::path& pasta) {
    // directory_iterator gives entries in no fixed order, so the names are sorted before they are
    // compared with a literal list. Subfolders are listed by name but not entered.
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) nomes.push_back(e.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// This process's peak resident memory in kB (VmHWM); `zerar` first brings the peak down to what is
// resident now.
long picoMemoriaKb(bool zerar = false) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // reset is done before the status file is read below.
    if (zerar) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string linha;
    // "VmHWM:" has six characters, and std::stol skips blanks and stops at the unit, so "VmHWM:
    // 5120 kB" gives 5120.
    while (std::getline(status, linha))
        if (linha.rfind("VmHWM:", 0) == 0) return std::stol(linha.substr(6));
    // Reached when no such line exists. Two readings of -1 differ by 0, which passes an upper
    // bound on growth but fails the closing check of the size test, where growth is required.
    return -1;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The values can
// include zeros and line ends, which a transfer that treats the body as text would change.
std::string bytesAleatorios(std::size_t n) {
    std::mt19937 gen(11);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// GoogleTest builds a new fixture for each test, so a stopped server or a leftover callback does
// not reach the next one. Members are initialised in declaration order before SetUp runs, which is
// why SetUp can already write banco to the server's folder.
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
    // The tests repeat this length as the literal 300000; change them together.
    const std::string banco = bytesAleatorios(300000);
};

// tamanho is the length the server announces and recebidos counts body bytes, so a HEAD of the
// large file gives 300000 and 0. The empty file shows that a length of 0 is still a successful
// answer.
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
        // The text of the server's error answer is not handed over as a body, so a caller cannot
        // mistake it for the file.
        EXPECT_TRUE(r.corpo.empty());
    }
    auto r = http.get(url("/ftpclientes/123/retaguarda.db"));  // the same client goes on
    EXPECT_TRUE(r.ok()) << r.erro;
    EXPECT_FALSE(r.naoEncontrado());
}

// The three callbacks are the start with the expected length, the progress with total and done,
// and the end. They stay installed for both requests, so the empty list after the HEAD shows that
// the HEAD itself calls no start.
TEST_F(HttpClientTest, HeadThenGetIntoMemoryWithProgress) {
    std::vector<std::int64_t> inicios, feitos;
    int fins = 0;
    http.definirProgresso({[&](std::int64_t e) { inicios.push_back(e); },
                           [&](std::int64_t e, std::int64_t f) {
                               // A progress report may come before the start callback, when the
                               // total need not be known yet. The total is therefore compared only
                               // once a start was recorded.
                               if (!inicios.empty()) {
                                   EXPECT_EQ(e, 300000);
                               }
                               feitos.push_back(f);
                               // Zero lets the transfer go on; a return of 1 ends it, as the
                               // cancel test shows.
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
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 binary bytes.
    EXPECT_TRUE(r.corpo == banco);
    EXPECT_EQ(inicios, (std::vector<std::int64_t>{300000}));
    EXPECT_EQ(fins, 1);
    // back() on an empty vector is undefined, so this has to stop the test. The order check below
    // accepts repeated values, since two reports may carry the same count.
    ASSERT_FALSE(feitos.empty());
    EXPECT_TRUE(std::is_sorted(feitos.begin(), feitos.end()));
    EXPECT_EQ(feitos.back(), 300000);
}

// The body goes into a new file beside the destination, which it replaces only when it arrived whole:
// after an error the earlier file stays as it was, and no temporary is left behind.
TEST_F(HttpClientTest, GetIntoAFileReplacesItOnlyWhenTheBodyArrivedWhole) {
    auto destino = tmp / "retaguarda123.db";
    escreverArquivo(destino, "copia antiga");
    auto r = http.getArquivo(url("/ftpclientes/123/retaguarda.db"), destino);
    ASSERT_TRUE(r.ok()) << r.erro;
    EXPECT_TRUE(lerArquivo(destino) == banco);

    auto lista = tmp / "listaImg.txt";
    escreverArquivo(lista, "a.jpg|C:\\a.jpg|X\r\n");
    // No img folder was made on the server, so this is a 404 and the list written just above has
    // to survive.
    r = http.getArquivo(url("/ftpclientes/123/img/listaImg.txt"), lista);
    EXPECT_TRUE(r.naoEncontrado());
    EXPECT_EQ(lerArquivo(lista), "a.jpg|C:\\a.jpg|X\r\n");  // the error page is not written

    // The folder "nao" does not exist, so no new file can be made beside the destination. The
    // request then fails with status 0, as for a failure without an HTTP answer, and the listing
    // below shows that the folder was not created either.
    r = http.getArquivo(url("/ftpclientes/123/retaguarda.db"), tmp / "nao" / "existe.db");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(arquivosEm(tmp.path()), (std::vector<std::string>{"listaImg.txt", "retaguarda123.db"}));
}

TEST_F(HttpClientTest, NoServerIsAnErrorWithoutStatusAndARestartServesAgain) {
    srv.stop();
    auto r = http.head(url("/ftpclientes/123/retaguarda.db"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 0);
    // Status 0 is kept apart from 404: an unreachable server must not be read as a missing file.
    EXPECT_FALSE(r.naoEncontrado());
    EXPECT_FALSE(r.erro.empty());
    srv.start();
    // url() asks the server for its address again, so the request does not depend on the port
    // staying the same after the restart.
    r = http.head(url("/ftpclientes/123/retaguarda.db"));
    EXPECT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.tamanho, 300000);
}

TEST(HttpClientSlow, CancelOrDisconnectFromTheCallbackEndsTheGetAndKeepsTheEarlierFile) {
    HttpServer srv({}, 100000);
    TempDir tmp;
    // The body is far larger than the 20000 bytes after which the callback stops it, so the last
    // count can be checked to lie strictly between 20000 and 1000000.
    escreverArquivo(srv.raiz() / "grande.db", bytesAleatorios(1000000));
    HttpClient http;
    // Both ways of stopping run on one client, so the second round also shows that a cancelled
    // client can be used again.
    for (bool desconectar : {false, true}) {
        SCOPED_TRACE(desconectar ? "disconnect" : "cancel");
        int fins = 0;
        std::int64_t recebidos = 0;
        http.definirProgresso({nullptr,
                               [&](std::int64_t, std::int64_t f) {
                                   recebidos = f;
                                   // The stop is requested while getArquivo is still running
                                   // further up the stack. The callback goes on to return 0, so
                                   // the end of the transfer comes from this call and not from the
                                   // return value.
                                   if (f > 20000) desconectar ? http.desconectar() : http.cancelar();
                                   return 0;
                               },
                               [&] { ++fins; }});
        escreverArquivo(tmp / "anterior.db", "anterior");
        auto r = http.getArquivo(srv.url() + "/grande.db", tmp / "anterior.db");
        EXPECT_FALSE(r.ok());
        // The headers had arrived before the stop, so the status is 200 although ok() is false.
        // Status alone does not tell whether the body is whole.
        EXPECT_EQ(r.status, 200);
        // The end callback runs once for a broken transfer too, so a caller can do its clean-up
        // there.
        EXPECT_EQ(fins, 1);
        EXPECT_GT(recebidos, 20000);
        EXPECT_LT(recebidos, 1000000);
        EXPECT_EQ(lerArquivo(tmp / "anterior.db"), "anterior");
        EXPECT_EQ(arquivosEm(tmp.path()), std::vector<std::string>{"anterior.db"});
    }
    // A non-zero return is the third way to stop. This call also replaces lambdas that hold
    // references to fins and recebidos, locals of the finished loop, and so has to come before the
    // next request.
    http.definirProgresso({nullptr, [](std::int64_t, std::int64_t) { return 1; }, nullptr});
    EXPECT_FALSE(http.get(srv.url() + "/grande.db").ok());
    http.definirProgresso({});
    EXPECT_TRUE(http.head(srv.url() + "/grande.db").ok());
}

// Parou is local to this test, so EXPECT_THROW proves that the callback's own exception arrives
// with its type intact. It is thrown once from the start and once from the progress callback, and
// the last GET shows the client still works afterwards.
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
    // rfind with position 0 tests for a prefix. It is an ASSERT because over plain http the
    // certificate checks below would prove nothing.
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
        // A new client for each CA, so that neither the accepted CA nor a connection already
        // verified by `http` can carry over.
        HttpClient recusa;
        recusa.definirCa(ca);
        RespostaHttp f = recusa.get(srv.url() + "/listaImg.txt");
        EXPECT_FALSE(f.ok()) << ca;
        EXPECT_TRUE(f.corpo.empty());
        // The text must name the certificate; otherwise a server that had simply gone away would
        // pass as a refusal.
        EXPECT_NE(f.erro.find("certificate"), std::string::npos) << f.erro;
    }
}

TEST(HttpLimites, AServerThatAcceptsAndStaysSilentFailsWithinTheIdleLimit) {
    test::ServidorMudo mudo;
    HttpClient http;
    // Limits are set in milliseconds but reported in seconds: 1000 appears as "1 s" in the message
    // checked below.
    http.definirTempoConexao(1000);
    http.definirTempoOcioso(1000);
    const auto inicio = std::chrono::steady_clock::now();
    RespostaHttp r = http.get("http://127.0.0.1:" + std::to_string(mudo.port()) + "/listaImg.txt");
    // Five seconds leave room for a slow machine over the two limits of one second, yet still
    // catch a request that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    EXPECT_TRUE(r.tempoEsgotado);
    EXPECT_NE(r.erro.find("(servidor 127.0.0.1:" + std::to_string(mudo.port()) +
                          "; limite de inatividade tempoOcioso = 1 s)"),
              std::string::npos)
        << r.erro;
}

// An https address is followed to https only; an http one to either. The server it would have been sent to
// in clear text never sees the request.
TEST(HttpRedirecionamentos, AnHttpsAddressIsNeverFollowedToHttp) {
    // The servers are built in this order because seguro's redirect table needs claro's address
    // and outro's needs seguro's.
    HttpServer claro;
    escreverArquivo(claro.raiz() / "lista.txt", "claro");
    test::HttpServerOpcoes o;
    o.tls = true;
    // A full address leads to another server, while a bare path stays on the same server and
    // scheme. Each https or http start is thus paired with both kinds of target.
    o.redirecionar = {{"/para-http", claro.url() + "/lista.txt"}, {"/para-https", "/lista.txt"}};
    HttpServer seguro(o);
    escreverArquivo(seguro.raiz() / "lista.txt", "seguro");
    test::HttpServerOpcoes oc;
    oc.redirecionar = {{"/para-https", seguro.url() + "/lista.txt"}, {"/para-http", "/lista.txt"}};
    HttpServer outro(oc);
    escreverArquivo(outro.raiz() / "lista.txt", "outro");
    struct Caso {
        std::string url;
        bool seguido;
        std::string corpo;
    } casos[] = {
        {seguro.url() + "/para-http", false, ""},
        {seguro.url() + "/para-https", true, "seguro"},
        {outro.url() + "/para-https", true, "seguro"},
        {outro.url() + "/para-http", true, "outro"},
    };
    for (const Caso& c : casos) {
        for (bool head : {false, true}) {
            SCOPED_TRACE(c.url + (head ? " HEAD" : " GET"));
            HttpClient http;
            // The CA is set for the http starts as well, since one of them is redirected to the
            // https server.
            http.definirCa(seguro.tls()->ca.string());
            const RespostaHttp r = head ? http.head(c.url) : http.get(c.url);
            EXPECT_EQ(r.ok(), c.seguido) << r.erro;
            EXPECT_EQ(r.redirecionamentoRecusado, !c.seguido);
            // A HEAD has no body even when its redirect was followed, so the expected text applies
            // to the GET alone.
            EXPECT_EQ(r.corpo, head ? "" : c.corpo);
            if (!c.seguido) {
                EXPECT_EQ(r.destinoRecusado, claro.url() + "/lista.txt");
                EXPECT_NE(r.erro.find("not https: refused"), std::string::npos) << r.erro;
            }
        }
    }
    EXPECT_FALSE(contains(claro.log(), "/lista.txt")) << claro.log();
}

// A body past the size limit, announced or as it arrives, fails the request: nothing of it is kept, an
// earlier file stays, and the process does not grow by the body's size (it is written as it arrives).
TEST(HttpTamanho, ABodyPastTheLimitIsRefusedAndNeverHeld) {
    test::HttpServerOpcoes o;
    // These bodies announce their length, so a request can be refused from the headers. The semFim
    // body has no length to compare, which is why its HEAD succeeds while its GET fails on the
    // way.
    o.enorme = {{"/enorme.db", 1536LL * 1024 * 1024}, {"/grande.db", 96LL * 1024 * 1024}};
    o.semFim = {"/sem-fim.db"};
    HttpServer srv(o);
    escreverArquivo(srv.raiz() / "ok.db", std::string(300000, 'x'));
    TempDir tmp;
    enum class Modo { Head, Memoria, Arquivo };
    struct Caso {
        const char* caminho;
        Modo modo;
        bool excedido;
    } casos[] = {
        {"/enorme.db", Modo::Head, true},    {"/enorme.db", Modo::Memoria, true},  {"/enorme.db", Modo::Arquivo, true},
        {"/sem-fim.db", Modo::Head, false},  {"/sem-fim.db", Modo::Memoria, true}, {"/sem-fim.db", Modo::Arquivo, true},
        {"/grande.db", Modo::Arquivo, true}, {"/ok.db", Modo::Memoria, false},     {"/ok.db", Modo::Arquivo, false},
    };
    HttpClient http;
    // 8 * 1024 * 1024 is 8388608, the number expected in the error text.
    http.definirTamanhoMaximo(8 * 1024 * 1024);
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.caminho) + " " + std::to_string(static_cast<int>(c.modo)));
        // Written again in each round, because an accepted download replaces it.
        escreverArquivo(tmp / "anterior.db", "anterior");
        const std::string url = srv.url() + c.caminho;
        const auto inicio = std::chrono::steady_clock::now();
        const RespostaHttp r = c.modo == Modo::Head      ? http.head(url)
                               : c.modo == Modo::Memoria ? http.get(url)
                                                         : http.getArquivo(url, tmp / "anterior.db");
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
        EXPECT_EQ(r.tamanhoExcedido, c.excedido) << r.erro;
        EXPECT_EQ(r.ok(), !c.excedido) << r.erro;
        if (c.excedido) {
            EXPECT_NE(r.erro.find("passes the size limit of 8388608 bytes"), std::string::npos) << r.erro;
            // The count may reach the limit but not pass it, even when the body is cut as it
            // arrives.
            EXPECT_LE(r.recebidos, 8 * 1024 * 1024);
            EXPECT_TRUE(r.corpo.empty());
            EXPECT_EQ(lerArquivo(tmp / "anterior.db"), "anterior");
        }
        EXPECT_EQ(arquivosEm(tmp.path()), std::vector<std::string>{"anterior.db"});
    }

    // 96 MB within the limit, and an endless body cut off at 64 MB, written as they arrive.
    struct Fluxo {
        const char* caminho;
        // 0 means no limit here: the 96 MB body is accepted with it.
        std::int64_t limite;
        bool ok;
    } fluxos[] = {{"/grande.db", 0, true}, {"/sem-fim.db", 64LL * 1024 * 1024, false}};
    for (const Fluxo& f : fluxos) {
        SCOPED_TRACE(f.caminho);
        http.definirTamanhoMaximo(f.limite);
        escreverArquivo(tmp / "anterior.db", "anterior");
        // The peak is reset right before the transfer, so earlier allocations in the process do
        // not hide its growth.
        const long antes = picoMemoriaKb(true);
        const RespostaHttp r = http.getArquivo(srv.url() + f.caminho, tmp / "anterior.db");
        const long depois = picoMemoriaKb();
        EXPECT_EQ(r.ok(), f.ok) << r.erro;
        // The bound is 63 MB, one below the cut at 64 MB, because the piece that would pass the
        // limit need not be counted.
        EXPECT_GE(r.recebidos, 64LL * 1024 * 1024 - 1024 * 1024);
        // In kB, so 24 MB: far less than the 63 MB or more that arrived, which rules out a body
        // held in memory.
        EXPECT_LT(depois - antes, 24 * 1024) << "peak grew from " << antes << " kB to " << depois << " kB";
        // "anterior" has 8 bytes, so a size of 8 means the earlier file was kept.
        EXPECT_EQ(std::filesystem::file_size(tmp / "anterior.db"), f.ok ? 96u * 1024 * 1024 : 8u);
    }
    // The measure sees a body that is held: the same 96 MB into memory grow the peak by about as much.
    http.definirTamanhoMaximo(0);
    const long antes = picoMemoriaKb(true);
    EXPECT_EQ(http.get(srv.url() + "/grande.db").corpo.size(), 96u * 1024 * 1024);
    EXPECT_GT(picoMemoriaKb() - antes, 64 * 1024);
}

// The idle limit is a floor of useful progress, not of any byte: a trickle ends within it; a steady body
// above the floor ends at the total limit.
TEST(HttpLimites, ATrickleEndsWithinTheIdleLimitAndASlowBodyWithinTheTotalLimit) {
    test::HttpServerOpcoes og;
    og.gotejar = {{"/gotas.txt", 2.5}};
    HttpServer gotas(og);
    escreverArquivo(gotas.raiz() / "gotas.txt", std::string(1000, 'g'));
    HttpServer lento({}, 20000);
    escreverArquivo(lento.raiz() / "lento.db", std::string(1000000, 'l'));
    // The same trickle runs twice: an idle limit of 1 s ends it first, while one of 60 s leaves it
    // to the total limit of 2 s. A totalMs of 0 does not end the request, as the first case shows.
    struct Caso {
        std::string url;
        long ociosoMs;
        long totalMs;
        LimiteTempo limite;
        std::string texto;
    } casos[] = {
        {gotas.url() + "/gotas.txt", 1000, 0, LimiteTempo::Ocioso, "limite de inatividade tempoOcioso = 1 s)"},
        {gotas.url() + "/gotas.txt", 60000, 2000, LimiteTempo::Total, "limite total tempoTotal = 2 s)"},
        {lento.url() + "/lento.db", 1000, 2000, LimiteTempo::Total, "limite total tempoTotal = 2 s)"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.url + " " + c.texto);
        HttpClient http;
        http.definirTempoOcioso(c.ociosoMs);
        http.definirTempoTotal(c.totalMs);
        const auto inicio = std::chrono::steady_clock::now();
        const RespostaHttp r = http.get(c.url);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.tempoEsgotado);
        // tempoEsgotado is set for both limits; limiteTempo tells which one was hit.
        EXPECT_EQ(r.limiteTempo, c.limite);
        EXPECT_NE(r.erro.find(c.texto), std::string::npos) << r.erro;
        // Some bytes came through, so the limit was hit in the middle of a body and not while
        // waiting for the first answer.
        EXPECT_GT(r.recebidos, 0);
    }
}

}  // namespace
}  // namespace zarn
