/*
 * Drives the FTP client against a test server on this machine and compares both sides: what the
 * client reports or throws, and what lies in the server's folder or log. Most cases follow one
 * path: the server's settings become a client configuration, the client connects, a local file is
 * written and uploaded, then its size, listing or bytes are checked. Settings are changed before
 * the connection, and progress callbacks stay in force until others replace them. Failure cases
 * look for part of the message and often go on with the same client, since a failed operation must
 * leave it usable. The last groups cover TLS and time limits, with servers that are throttled or
 * stay silent.
 */
#include "publish/FtpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

#include "FtpServer.h"
#include "ServidorMudo.h"
#include "TempDir.h"
#include "base/Errors.h"

namespace zarn {
namespace {

using test::escreverArquivo;
using test::FtpServer;
using test::FtpServerOpcoes;
using test::lerArquivo;
using test::TempDir;

// The seed is fixed, so a size gives the same bytes on each run and a failure can be repeated. The
// cast keeps the low 8 bits of each number, so zero bytes and line ends can occur in the data.
std::string bytesAleatorios(std::size_t n, unsigned semente = 7) {
    std::mt19937 gen(semente);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Takes over address and login and leaves the other settings at their defaults. The port is read
// here once, so a client made from this configuration finds a restarted server again only if that
// server keeps its port.
FtpConfig configDe(const FtpServer& srv) {
    FtpConfig c;
    c.host = srv.host();
    c.porta = srv.port();
    c.usuario = srv.usuario();
    c.senha = srv.senha();
    return c;
}

// Each test gets a fresh server, folder and client. The client is not connected yet, so a test can
// still change its settings before conectar().
class FtpClientTest : public ::testing::Test {
protected:
    // Made directly on the server's disk, so tests can upload into these folders without relying
    // on criarPasta().
    void SetUp() override { std::filesystem::create_directories(srv.raiz() / "www" / "ftpclientes"); }

    // Writes the file to upload and returns its path, which lets a call stand inside enviar().
    std::filesystem::path local(const std::string& nome, const std::string& conteudo) {
        auto p = tmp / nome;
        escreverArquivo(p, conteudo);
        return p;
    }

    // The order of these members matters: the client's initialiser reads the server's port and
    // login, so the server must be built first. Destruction runs in reverse, so the client goes
    // while its server still exists.
    FtpServer srv;
    TempDir tmp;
    FtpClient ftp{configDe(srv)};
};

TEST_F(FtpClientTest, LoginRefusedThrowsWithTheServersReply) {
    ftp.config().senha = "errada";
    try {
        ftp.conectar();
        FAIL() << "login accepted";
    } catch (const ErroFtp& e) {
        // 530 is the FTP reply for a login that was refused; finding it shows that the server's
        // own answer reached the message.
        EXPECT_NE(std::string(e.what()).find("530"), std::string::npos) << e.what();
        EXPECT_STREQ(e.classe(), "ErroFtp");
    }
    EXPECT_FALSE(ftp.conectado());
}

TEST_F(FtpClientTest, NoServerAndNoConnectionAreErrors) {
    EXPECT_THROW(ftp.tamanho("/www/x"), ErroFtp);  // not connected yet
    srv.stop();
    EXPECT_THROW(ftp.conectar(), ErroFtp);
    EXPECT_FALSE(ftp.conectado());
    // The client still holds the port read at its construction, so this connection also relies on
    // the server coming back on the same one.
    srv.start();
    ftp.conectar();
    EXPECT_TRUE(ftp.conectado());
    ftp.desconectar();
    EXPECT_FALSE(ftp.conectado());
}

TEST_F(FtpClientTest, StoreReplacesAndSizeReportsIt) {
    ftp.conectar();
    const std::string remoto = "/www/ftpclientes/retaguarda.db";
    ftp.enviar(local("a.db", std::string(5000, 'a')), remoto);
    EXPECT_EQ(ftp.tamanho(remoto), 5000);
    // The second file is shorter on purpose: 5 bytes over 5000 would leave 4995 old ones behind if
    // the upload did not replace the whole file.
    ftp.enviar(local("b.db", "curto"), remoto);
    EXPECT_EQ(ftp.tamanho(remoto), 5);
    EXPECT_EQ(lerArquivo(srv.raiz() / "www/ftpclientes/retaguarda.db"), "curto");

    // Mixed line ends and zero bytes, 70007 bytes in all, would show any text conversion or a cut
    // at the first zero. The zeros come from a counted string because a plain literal would end at
    // the first of them.
    const std::string binario = bytesAleatorios(70000) + "\r\n\n\r" + std::string(3, '\0');
    ftp.enviar(local("c.db", binario), remoto);
    EXPECT_EQ(lerArquivo(srv.raiz() / "www/ftpclientes/retaguarda.db"), binario);
}

TEST_F(FtpClientTest, SizeOfWhatIsMissingIsMinusOneAndTheClientGoesOn) {
    ftp.conectar();
    escreverArquivo(srv.raiz() / "www/vazio.txt", "");
    struct Caso {
        const char* caminho;
        std::int64_t esperado;
    } casos[] = {
        {"/www/nada.txt", -1},
        {"/www/ftpclientes/123/matriz.txt", -1},  // missing folder too
        {"/www/vazio.txt", 0},
        {"www/vazio.txt", 0},  // relative to the login folder
    };
    // Minus one must stay distinct from 0: the first means no such file, the second a file that
    // exists and is empty.
    for (const auto& c : casos) EXPECT_EQ(ftp.tamanho(c.caminho), c.esperado) << c.caminho;
    ftp.enviar(local("m.txt", "ABC\r\n"), "/www/matriz.txt");
    EXPECT_EQ(ftp.tamanho("/www/matriz.txt"), 5);
}

TEST_F(FtpClientTest, MakeFolderListAndDelete) {
    ftp.conectar();
    const std::string pasta = "/www/ftpclientes/12345678000199";
    ftp.criarPasta(pasta);
    EXPECT_TRUE(ftp.listar(pasta).empty());
    ftp.enviar(local("r.db", "db"), pasta + "/retaguarda.db");
    ftp.enviar(local("m.txt", "md5"), pasta + "/matriz.txt");
    auto nomes = ftp.listar(pasta);
    // Sorted before comparing, because a name list from an FTP server comes in no promised order.
    std::sort(nomes.begin(), nomes.end());
    EXPECT_EQ(nomes, (std::vector<std::string>{"matriz.txt", "retaguarda.db"}));

    ftp.apagar(pasta + "/matriz.txt");
    EXPECT_EQ(ftp.tamanho(pasta + "/matriz.txt"), -1);
    EXPECT_EQ(ftp.listar(pasta), (std::vector<std::string>{"retaguarda.db"}));
}

TEST_F(FtpClientTest, NegativeRepliesThrowAndLeaveTheClientUsable) {
    ftp.conectar();
    ftp.criarPasta("/www/ftpclientes/1");
    // Each operation must fail with ErroFtp, whether the refusal comes from the server (existing
    // or missing folders), from the local disk (no such file) or from the text of the command. In
    // the last case the CR LF would end one command and begin a second, DELE /www/b.
    struct Caso {
        const char* nome;
        std::function<void()> operacao;
    } casos[] = {
        {"make an existing folder", [&] { ftp.criarPasta("/www/ftpclientes/1"); }},
        {"make a folder in a missing one", [&] { ftp.criarPasta("/www/nao/existe"); }},
        {"delete a missing file", [&] { ftp.apagar("/www/ftpclientes/1/nada.txt"); }},
        {"list a missing folder", [&] { ftp.listar("/www/ftpclientes/2"); }},
        {"store into a missing folder", [&] { ftp.enviar(local("x", "x"), "/www/ftpclientes/2/x"); }},
        {"store a missing local file", [&] { ftp.enviar(tmp / "nada", "/www/ftpclientes/1/x"); }},
        {"a line break in a command", [&] { ftp.apagar("/www/a\r\nDELE /www/b"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        try {
            c.operacao();
            ADD_FAILURE() << "no error";
        } catch (const ErroFtp& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        // Still connected: the next operation works.
        EXPECT_TRUE(ftp.conectado());
        // Folder 1 exists from the start of the test, so this upload can fail only if the failed
        // operation before it left the session in a bad state. Later rounds overwrite the same
        // file.
        ftp.enviar(local("ok.txt", "ok"), "/www/ftpclientes/1/ok.txt");
        EXPECT_EQ(ftp.tamanho("/www/ftpclientes/1/ok.txt"), 2);
    }
}

TEST_F(FtpClientTest, ServerReplyIsPartOfTheMessage) {
    ftp.conectar();
    try {
        ftp.apagar("/www/nada.txt");
        FAIL() << "no error";
    } catch (const ErroFtp& e) {
        EXPECT_NE(std::string(e.what()).find("/www/nada.txt"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("550"), std::string::npos) << e.what();
    }
    // The last reply stays readable after the exception. It must be read before another operation,
    // which would bring a reply of its own.
    EXPECT_EQ(ftp.ultimaResposta().substr(0, 3), "550");
}

TEST_F(FtpClientTest, NamesWithBlanksAndAccents) {
    ftp.conectar();
    // Blank, # and % have a meaning of their own in URLs and the accent takes more than one byte
    // in UTF-8. The check on the server's disk shows that the name arrives exactly as written, not
    // in an escaped form.
    const std::string pasta = "/www/ftpclientes/pasta com espaço#1";
    ftp.criarPasta(pasta);
    ftp.enviar(local("i.jpg", "jpg"), pasta + "/imagem 100%.jpg");
    EXPECT_EQ(ftp.listar(pasta), (std::vector<std::string>{"imagem 100%.jpg"}));
    EXPECT_EQ(ftp.tamanho(pasta + "/imagem 100%.jpg"), 3);
    EXPECT_EQ(lerArquivo(srv.raiz() / "www/ftpclientes/pasta com espaço#1/imagem 100%.jpg"), "jpg");
}

// The reply of NLST as servers write it: with or without folder parts, CRLF or LF, blank lines.
TEST(FtpNameList, EachLineGivesTheNameWithoutItsFolder) {
    struct Caso {
        const char* resposta;
        std::vector<std::string> nomes;
    };
    // The last case splits into two blank lines, "sub/", "/", "//" and "x". Blank lines and lines
    // of slashes alone give nothing, so two names remain.
    const Caso casos[] = {
        {"", {}},
        {"a.jpg\r\nb c.jpg\r\n", {"a.jpg", "b c.jpg"}},
        {"/www/ftpclientes/1/img/a.jpg\nimg/b.jpg", {"a.jpg", "b.jpg"}},
        {"\r\n\nsub/\n/\n//\nx", {"sub", "x"}},  // a folder with its slash is named; no name left, none
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.resposta);
        EXPECT_EQ(nomesDaListagem(c.resposta), c.nomes);
    }
}

TEST_F(FtpClientTest, SecondClientFromTheFirstsSettingsWhileItIsConnected) {
    ftp.config().passivo = true;
    ftp.conectar();
    ftp.criarPasta("/www/ftpclientes/9");
    ftp.enviar(local("a", "a"), "/www/ftpclientes/9/a");
    {
        // The inner block destroys the second client before the first is used again, so the size
        // check after it shows that ending one session leaves the other open.
        FtpClient segundo(ftp.config());
        segundo.conectar();
        EXPECT_EQ(segundo.listar("/www/ftpclientes/9"), (std::vector<std::string>{"a"}));
    }
    EXPECT_EQ(ftp.tamanho("/www/ftpclientes/9/a"), 1);
}

TEST_F(FtpClientTest, ActiveAndAsciiModes) {
    struct Caso {
        bool passivo;
        bool binario;
        const char* comandoDados;
        const char* tipo;
    } casos[] = {{false, true, "<- EPRT", "<- TYPE I"}, {true, false, "<- EPSV", "<- TYPE A"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.passivo ? "passive" : "active") + (c.binario ? " binary" : " ascii"));
        FtpClient f(configDe(srv));
        f.config().passivo = c.passivo;
        f.config().binario = c.binario;
        f.conectar();
        // The mark is taken after the login, so the commands searched for below belong to this
        // upload and not to the connection.
        auto antes = srv.log().size();
        f.enviar(local("t.txt", "a\r\nb\r\n"), "/www/t.txt");
        std::string log = srv.log().substr(antes);
        EXPECT_NE(log.find(c.comandoDados), std::string::npos) << log;
        EXPECT_NE(log.find(c.tipo), std::string::npos) << log;
        EXPECT_EQ(f.listar("/www"), (std::vector<std::string>{"ftpclientes", "t.txt"}));
        // Compared with the file on the server's disk rather than with the 6 bytes sent, because a
        // transfer in ASCII mode may change the line ends.
        EXPECT_EQ(f.tamanho("/www/t.txt"),
                  static_cast<std::int64_t>(std::filesystem::file_size(srv.raiz() / "www/t.txt")));
    }
}

TEST_F(FtpClientTest, ProgressReportsTheExpectedSizeAndTheBytesSent) {
    const std::string dados = bytesAleatorios(3 * 1024 * 1024);
    std::vector<std::int64_t> inicios, feitos;
    int fins = 0;
    // The three callbacks are called at the start with the expected size, during the transfer with
    // expected and sent bytes, and at the end. Returning 0 from the middle one lets the upload go
    // on.
    ftp.definirProgresso({[&](std::int64_t esperado) { inicios.push_back(esperado); },
                          [&](std::int64_t esperado, std::int64_t f) {
                              EXPECT_EQ(esperado, static_cast<std::int64_t>(dados.size()));
                              feitos.push_back(f);
                              return 0;
                          },
                          [&] { ++fins; }});
    ftp.conectar();
    ftp.enviar(local("grande.db", dados), "/www/grande.db");
    EXPECT_EQ(inicios, (std::vector<std::int64_t>{static_cast<std::int64_t>(dados.size())}));
    EXPECT_EQ(fins, 1);
    // Has to stop the test here, since back() on an empty vector is undefined. The order check
    // below accepts equal neighbours, so a count may be reported twice.
    ASSERT_FALSE(feitos.empty());
    EXPECT_TRUE(std::is_sorted(feitos.begin(), feitos.end()));
    EXPECT_EQ(feitos.back(), static_cast<std::int64_t>(dados.size()));
    EXPECT_EQ(lerArquivo(srv.raiz() / "www/grande.db"), dados);
}

TEST_F(FtpClientTest, ACallbackAbortsTheUploadAndItsExceptionComesThrough) {
    const std::string dados = bytesAleatorios(4 * 1024 * 1024);
    int fins = 0;
    ftp.conectar();
    // Waiting for f > 0 makes the abort happen once data has moved, not at a first call with
    // nothing sent. The end callback must run for an aborted upload too.
    ftp.definirProgresso({nullptr, [&](std::int64_t, std::int64_t f) { return f > 0 ? 1 : 0; }, [&] { ++fins; }});
    EXPECT_THROW(ftp.enviar(local("a.db", dados), "/www/a.db"), ErroFtp);
    EXPECT_EQ(fins, 1);

    // Not derived from ErroFtp, so catching this exact type proves that the callback's exception
    // arrives as thrown and is not turned into an FTP error.
    struct Parou : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    ftp.definirProgresso({nullptr,
                          [&](std::int64_t, std::int64_t f) -> int {
                              if (f > 0) throw Parou("callback");
                              return 0;
                          },
                          nullptr});
    EXPECT_THROW(ftp.enviar(local("a.db", dados), "/www/a.db"), Parou);

    ftp.definirProgresso({nullptr,
                          [&](std::int64_t, std::int64_t f) {
                              // Closing the connection from inside its own transfer must end the
                              // upload with an error and leave the client disconnected, hence the
                              // new conectar() further down.
                              if (f > 0) ftp.desconectar();
                              return 0;
                          },
                          nullptr});
    EXPECT_THROW(ftp.enviar(local("a.db", dados), "/www/a.db"), ErroFtp);
    EXPECT_FALSE(ftp.conectado());

    // Removes the callbacks; the last one would otherwise disconnect again during the final
    // upload.
    ftp.definirProgresso({});
    ftp.conectar();
    ftp.enviar(local("a.db", "inteiro"), "/www/a.db");
    EXPECT_EQ(lerArquivo(srv.raiz() / "www/a.db"), "inteiro");
}

TEST(FtpClientServerStopped, MidUploadIsAFailureAndARestartedServerServesAgain) {
    FtpServerOpcoes op;
    // At 256 KiB per second the 2 MiB file needs about 8 seconds, which leaves time to stop the
    // server in the middle.
    op.bytesPorSegundo = 256 * 1024;
    FtpServer srv(op);
    TempDir tmp;
    const std::string dados = bytesAleatorios(2 * 1024 * 1024);
    escreverArquivo(tmp / "r.db", dados);

    FtpClient ftp(configDe(srv));
    std::int64_t aoParar = -1;
    ftp.definirProgresso({nullptr,
                          [&](std::int64_t, std::int64_t f) {
                              // Acts once, past 307200 bytes: after the stop running() is false,
                              // so aoParar keeps the count at which the server went down.
                              if (f > 300 * 1024 && srv.running()) {
                                  aoParar = f;
                                  srv.stop();
                              }
                              return 0;
                          },
                          nullptr});
    ftp.conectar();
    try {
        ftp.enviar(tmp / "r.db", "/r.db");
        FAIL() << "upload succeeded";
    } catch (const ErroFtp& e) {
        EXPECT_NE(std::string(e.what()).find("/r.db"), std::string::npos) << e.what();
    }
    // Still -1 if the callback never stopped the server, in which case the failure above would
    // have had another cause.
    ASSERT_GT(aoParar, 0);
    EXPECT_LT(aoParar, static_cast<std::int64_t>(dados.size()));
    EXPECT_LT(std::filesystem::file_size(srv.raiz() / "r.db"), dados.size());

    // While the server is down every operation fails; once it is back the same client serves again.
    EXPECT_THROW(ftp.tamanho("/r.db"), ErroFtp);
    srv.start();
    ftp.definirProgresso({});
    escreverArquivo(tmp / "m.txt", "ABC");
    // There is no conectar() before this upload, so the client itself has to open a new session
    // with the restarted server.
    ftp.enviar(tmp / "m.txt", "/matriz.txt");
    EXPECT_EQ(ftp.tamanho("/matriz.txt"), 3);
}

// Explicit TLS: the password and the files travel encrypted, the server is verified.
class FtpTlsTest : public ::testing::Test {
protected:
    // Built on first use and shared by the tests of this class, so files and folders stored by one
    // test are still there for the next. The lambda allows the options to be set before the server
    // is constructed.
    static FtpServer& srv() {
        static FtpServer s([] {
            FtpServerOpcoes o;
            o.tls = true;
            return o;
        }());
        return s;
    }
    // A configuration that works: encryption on and the server's own CA as the one to verify
    // against. The refusal cases start from it and change one setting.
    FtpConfig config() {
        FtpConfig c = configDe(srv());
        c.tls = true;
        c.ca = srv().tls()->ca.string();
        return c;
    }
    TempDir tmp;
};

TEST_F(FtpTlsTest, AnUploadTravelsOverTlsWithTheDataChannelProtected) {
    std::filesystem::create_directories(srv().raiz() / "up");
    const std::string dados = bytesAleatorios(300000);
    escreverArquivo(tmp / "a.db", dados);
    FtpClient ftp(config());
    ftp.conectar();
    ftp.enviar(tmp / "a.db", "/up/a.db");
    EXPECT_EQ(ftp.tamanho("/up/a.db"), 300000);
    // Listings and file contents both use FTP's data connection, so this exercises it in the other
    // direction from the upload.
    EXPECT_EQ(ftp.listar("/up"), std::vector<std::string>{"a.db"});
    ftp.desconectar();
    EXPECT_EQ(lerArquivo(srv().raiz() / "up" / "a.db"), dados);
}

TEST_F(FtpTlsTest, AServerNotVouchedForByTheCaOrClearTextIsRefused) {
    struct Caso {
        const char* nome;
        std::function<void(FtpConfig&)> mudar;
        const char* trecho;
    } casos[] = {
        {"another CA", [&](FtpConfig& c) { c.ca = test::gerarOutraCa(tmp / "outra").string(); }, "certificate"},
        {"the system's CAs", [](FtpConfig& c) { c.ca.clear(); }, "certificate"},
        {"TLS off against a server that requires it", [](FtpConfig& c) { c.tls = false; }, "TLS required"},
    };
    for (auto& caso : casos) {
        FtpConfig c = config();
        // One change to a working configuration, so the refusal can be put down to that setting.
        // The expected text then tells a certificate failure from the server's own demand for TLS.
        caso.mudar(c);
        FtpClient ftp(c);
        try {
            ftp.conectar();
            FAIL() << caso.nome << ": connected";
        } catch (const ErroFtp& e) {
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << caso.nome << ": " << e.what();
        }
    }
}

TEST(FtpLimites, AServerThatAcceptsAndStaysSilentFailsWithinTheLimitNamingHostAndLimit) {
    test::ServidorMudo mudo;
    FtpConfig c;
    c.host = mudo.host();
    c.porta = mudo.port();
    c.usuario = "u";
    c.senha = "p";
    // Both limits are one second, yet the message must name tempoConexao: waiting for the greeting
    // of a server that has accepted counts as connecting, not as idling. The 1000 ms appear in the
    // text as 1 s.
    c.tempoConexaoMs = 1000;
    c.tempoOciosoMs = 1000;
    FtpClient ftp(c);
    const auto inicio = std::chrono::steady_clock::now();
    try {
        ftp.conectar();
        FAIL() << "connected to a silent server";
    } catch (const ErroFtp& e) {
        EXPECT_NE(std::string(e.what()).find("(servidor 127.0.0.1:" + std::to_string(mudo.port()) +
                                             "; limite de conexão tempoConexao = 1 s)"),
                  std::string::npos)
            << e.what();
    }
    // Five seconds leave room for a slow machine around the one-second limit. The steady clock is
    // not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
}

// A server that reads an upload at a trickle makes no useful progress: the store ends within the idle
// limit; one that reads steadily above the floor ends within the total limit. Each names its limit.
TEST(FtpLimites, AnUploadReadAtATrickleOrPastTheTotalLimitEndsNamingTheLimit) {
    // At 300 bytes per second the 8 MiB would take over seven hours, and with 0 as the total the
    // idle limit has to end it. At 256 KiB per second they take 32 seconds, so the 2-second total
    // is passed long before the 60-second idle limit could matter.
    struct Caso {
        long bytesPorSegundo;
        long ociosoMs;
        long totalMs;
        const char* texto;
    } casos[] = {
        {300, 1000, 0, "; limite de inatividade tempoOcioso = 1 s)"},
        {256 * 1024, 60000, 2000, "; limite total tempoTotal = 2 s)"},
    };
    TempDir tmp;
    escreverArquivo(tmp / "r.db", bytesAleatorios(8 * 1024 * 1024));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        FtpServerOpcoes op;
        op.bytesPorSegundo = c.bytesPorSegundo;
        FtpServer srv(op);
        FtpConfig config = configDe(srv);
        config.tempoOciosoMs = c.ociosoMs;
        config.tempoTotalMs = c.totalMs;
        FtpClient ftp(config);
        ftp.conectar();
        // Started after the login, so the time measured is that of the upload alone.
        const auto inicio = std::chrono::steady_clock::now();
        try {
            ftp.enviar(tmp / "r.db", "/r.db");
            FAIL() << "upload succeeded";
        } catch (const ErroFtp& e) {
            EXPECT_NE(std::string(e.what()).find("(servidor 127.0.0.1:" + std::to_string(srv.port()) + c.texto),
                      std::string::npos)
                << e.what();
        }
        // Well below the 32 seconds of the faster case, so an upload that merely ran to its end
        // could not pass.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(15));
    }
}

}  // namespace
}  // namespace zarn
