// Upload of the mobile database with its checksum against a real FTP server (pyftpdlib), the progress
// reports into sai.txt, and a whole export run with usaFTP "S" against the FTP and MariaDB servers.
#include "publish/PublicacaoFtp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>

#include "ErpFixtures.h"
#include "FtpServer.h"
#include "FtpSettings.h"
#include "MariaDbServer.h"
#include "ServidorMudo.h"
#include "TempDir.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "export/ExportContext.h"
#include "export/ExportRun.h"
#include "orders/Pedidos.h"
#include "publish/Imagens.h"
#include "publish/Md5.h"
#include "services/MonitorServices.h"

namespace zarn {
namespace {

using test::escreverArquivo;
using test::FtpServer;
using test::FtpServerOpcoes;
using test::lerArquivo;
using test::TempDir;

// The number does double duty: it is the company's folder name under /www/ftpclientes on the
// server and the prefix of its orders table in the export test. Changing it moves both together,
// except for the folder list in FoldersAreMadeLevelByLevel, which spells it out.
constexpr const char* kCnpj = "12345678000190";

// A fixed seed gives the same bytes in every run, so a failure can be repeated. The content spans
// all byte values, zero and line ends included, so a transfer that treated the file as text or as
// a C string would show up in the comparison.
std::string bytesAleatorios(std::size_t n, unsigned semente = 3) {
    std::mt19937 gen(semente);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// The server's file operations in order: "DELE /path", "MKD /path", "RNFR /path", "RNTO /path", "STOR /path"
// (completed uploads).
std::vector<std::string> operacoes(const FtpServer& srv) {
    std::vector<std::string> r;
    // Commands are matched as they arrive, so one that the server refuses is listed as well. STOR
    // is taken from the completion line instead: an upload that breaks off leaves no entry.
    static const std::regex cmd(R"(<- (DELE|MKD|RNFR|RNTO) (\S+))");
    static const std::regex stor(R"(INFO .* STOR (\S+) completed=1)");
    const std::string raiz = srv.raiz().string();
    const std::string log = srv.log();
    std::size_t ini = 0;
    while (ini < log.size()) {
        std::size_t fim = log.find('\n', ini);
        // A last line without a line break is taken up to the end of the log. Then ini becomes
        // size + 1 and the loop ends.
        if (fim == std::string::npos) fim = log.size();
        const std::string linha = log.substr(ini, fim - ini);
        ini = fim + 1;
        std::smatch m;
        if (std::regex_search(linha, m, cmd)) {
            r.push_back(m[1].str() + " " + m[2].str());
        } else if (std::regex_search(linha, m, stor)) {
            std::string p = m[1].str();
            // The completion line names the file by its place on the local disk, while the
            // commands use the server's own paths. Cutting the root gives both the same form: root
            // + "/www/a.tmp" becomes "/www/a.tmp".
            if (startsWith(p, raiz)) p = p.substr(raiz.size());
            r.push_back("STOR " + p);
        }
    }
    return r;
}

// The line is written when the command arrives, so a login that is then refused counts too. Tests
// use it to show that an upload gave up before talking to the server.
bool houveLogin(const FtpServer& srv) { return contains(srv.log(), "<- USER"); }

// Records what the upload shows and every change of sai.txt it causes.
class VisaoUpload : public MonitorView {
public:
    explicit VisaoUpload(std::filesystem::path sai) : sai_(std::move(sai)) {}
    void mensagem(const std::string& texto) override { mensagens.push_back(texto); }
    // Runs inside the upload, on each progress call. The hook goes first, so a test can stop or
    // pause the server at a chosen byte. After that sai.txt is sampled: a report is seen only if a
    // progress call follows its writing, and repeated equal contents are kept once.
    void progresso(bool, int posicao, int maximo) override {
        ultimaPosicao = posicao;
        ultimoMaximo = maximo;
        maiorMaximo = std::max(maiorMaximo, maximo);
        if (aoProgredir) aoProgredir(posicao, maximo);
        std::error_code ec;
        // Before the first report there is no sai.txt, and reading it would be pointless. The
        // error_code form keeps a file system error from throwing into the middle of the transfer.
        if (!std::filesystem::exists(sai_, ec)) return;
        std::string s = lerArquivo(sai_);
        if (relatorios.empty() || relatorios.back() != s) relatorios.push_back(s);
    }
    std::vector<std::string> mensagens;
    std::vector<std::string> relatorios;  // distinct successive contents of sai.txt
    // -1 means that no progress call came. Zero would not do as the mark, because the end of a
    // transfer sets the position to 0.
    int ultimaPosicao = -1;
    int ultimoMaximo = -1;
    int maiorMaximo = -1;
    std::function<void(int, int)> aoProgredir;

private:
    std::filesystem::path sai_;
};

// Each test gets its own server, folder and view, but the publisher behind ftp(), gConfig,
// gPastaPrograma and the image list are shared by the whole process. SetUp therefore sets every
// value an upload depends on here, and TearDown takes back what refers to the test's own objects.
class Publicacao : public ::testing::Test {
protected:
    // The options must be known when srv is constructed, before SetUp runs, so derived fixtures
    // pass them here. The default lets TEST_F create this class without arguments.
    explicit Publicacao(FtpServerOpcoes opcoes = {}) : srv(opcoes) {}

    void SetUp() override {
        // Only the levels above the company's folder are made. The folder itself is left out on
        // purpose: the first upload has to create it, and tests that want it to exist make it with
        // remoto().
        std::filesystem::create_directories(srv.raiz() / "www" / "ftpclientes");
        std::filesystem::create_directories(d / "exp");
        gPastaPrograma = d / "home";
        std::filesystem::create_directories(gPastaPrograma);
        definirPastaLog(gPastaPrograma);
        test::configurarEmpresaFtp(srv, d / "exp", kCnpj);
        gListaImagens.clear();
        definirVisao(&visao);
        ftp().empFtpExport = 1;
        ftp().barraMaximo = 100;
        ftp().definirRelogio({});
    }
    void TearDown() override {
        // The view is a member of the fixture, which is destroyed after each test. Leaving it
        // registered would give the next progress call a dangling pointer. The clock set by a test
        // is dropped for the same reason, as it may refer to a local variable.
        definirVisao(nullptr);
        ftp().definirRelogio({});
        gListaImagens.clear();
    }

    static TPublicacaoFtp& ftp() { return publicacaoFtp(); }
    std::filesystem::path banco(const std::string& conteudo) {
        auto p = d / "exp" / "retaguarda.db";
        escreverArquivo(p, conteudo);
        return p;
    }
    // The server's files are looked at directly on disk, not through FTP, so a check neither adds
    // commands to the log nor needs the server running. Without a name it gives the company's
    // folder.
    std::filesystem::path remoto(const std::string& nome = "") const {
        auto p = srv.raiz() / "www" / "ftpclientes" / kCnpj;
        return nome.empty() ? p : p / nome;
    }
    std::string log() const {
        std::error_code ec;
        return std::filesystem::exists(gPastaPrograma / "log.txt", ec) ? lerArquivo(gPastaPrograma / "log.txt") : "";
    }
    std::string sai() const { return lerArquivo(d / "exp" / "sai.txt"); }

    FtpServer srv;
    TempDir d;
    // Built from d, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    VisaoUpload visao{d / "exp" / "sai.txt"};
};

TEST_F(Publicacao, FirstUploadCreatesTheFolderAndSendsDatabaseThenChecksum) {
    const std::string conteudo = bytesAleatorios(300 * 1024);
    auto arq = banco(conteudo);
    ASSERT_TRUE(ftp().envioFtp(arq, kCnpj)) << log();

    const std::string md5 = md5Texto(conteudo);
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), conteudo);
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5 + "\r\n");
    EXPECT_EQ(lerArquivo(gPastaPrograma / "matriz.txt"), md5 + "\r\n");
    EXPECT_EQ(md5Arquivo(arq), md5);
    const std::string pasta = std::string("/www/ftpclientes/") + kCnpj;
    // Both files travel under a .tmp name and are renamed once complete, the database before the
    // checksum. A reader who finds matriz.txt therefore finds the database it belongs to. There is
    // no DELE, since the new folder holds no old checksum.
    EXPECT_EQ(operacoes(srv),
              (std::vector<std::string>{"MKD " + pasta, "STOR " + pasta + "/retaguarda.db.tmp",
                                        "RNFR " + pasta + "/retaguarda.db.tmp", "RNTO " + pasta + "/retaguarda.db",
                                        "STOR " + pasta + "/matriz.txt.tmp", "RNFR " + pasta + "/matriz.txt.tmp",
                                        "RNTO " + pasta + "/matriz.txt"}));
    const std::string l = log();
    const auto enviando = l.find(" Enviando base de dados para o FTP\r\n");
    const auto ok = l.find(" OK: Enviado com sucesso\r\n");
    ASSERT_NE(enviando, std::string::npos) << l;
    EXPECT_GT(ok, enviando);
    EXPECT_EQ(visao.mensagens.front(), "Enviando base de dados para o FTP.");
    EXPECT_FALSE(ftp().IdFTP1.conectado());
    EXPECT_EQ(ftp().BytesToTransfer, 0u);  // reset by the end of the last transfer
    EXPECT_EQ(visao.ultimaPosicao, 0);
}

TEST_F(Publicacao, TheNewDatabaseTakesItsNameWholeAndItsChecksumComesLast) {
    std::filesystem::create_directories(remoto());
    escreverArquivo(remoto("matriz.txt"), "OLD\r\n");
    escreverArquivo(remoto("retaguarda.db"), "old database");
    // An unrelated file in the same folder. No command in the expected list names it, so an upload
    // that cleared out the folder would fail here.
    escreverArquivo(remoto("outro.txt"), "x");
    // Between the DELE and the last RNTO the folder has no matriz.txt at all. That gap is wanted:
    // a client reading at that moment finds no checksum, rather than the old one beside the new
    // database.
    ASSERT_TRUE(ftp().envioFtp(banco("new database"), kCnpj)) << log();
    const std::string pasta = std::string("/www/ftpclientes/") + kCnpj;
    // The old checksum goes only once the new database has arrived whole, just before it takes its name.
    EXPECT_EQ(operacoes(srv),
              (std::vector<std::string>{"STOR " + pasta + "/retaguarda.db.tmp", "DELE " + pasta + "/matriz.txt",
                                        "RNFR " + pasta + "/retaguarda.db.tmp", "RNTO " + pasta + "/retaguarda.db",
                                        "STOR " + pasta + "/matriz.txt.tmp", "RNFR " + pasta + "/matriz.txt.tmp",
                                        "RNTO " + pasta + "/matriz.txt"}));
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), "new database");
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5Texto("new database") + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(remoto("retaguarda.db.tmp")));
}

TEST_F(Publicacao, ExistingFoldersAreKeptAndEmptyRemoteFilesReplaced) {
    std::filesystem::create_directories(remoto());
    ASSERT_TRUE(ftp().envioFtp(banco("db"), kCnpj)) << log();
    for (const auto& op : operacoes(srv)) EXPECT_FALSE(startsWith(op, "MKD")) << op;
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), "db");

    // Zero-length files under the final names must be replaced like full ones. This second upload
    // also shows that the same publisher object can be used again after a finished one.
    escreverArquivo(remoto("retaguarda.db"), "");
    escreverArquivo(remoto("matriz.txt"), "");
    ASSERT_TRUE(ftp().envioFtp(banco("db2"), kCnpj)) << log();
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), "db2");
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5Texto("db2") + "\r\n");
}

// A new company's first upload or image request: no folder of its own on the server yet, and none of the
// levels above it. Each level is made in turn, for the data and the images alike.
TEST_F(Publicacao, FoldersAreMadeLevelByLevel) {
    // Removes what SetUp made, so that only the server's root is left and the upload has to make
    // three levels.
    std::filesystem::remove_all(srv.raiz() / "www");
    ASSERT_TRUE(ftp().envioFtp(banco("db"), kCnpj)) << log();
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), "db");

    const std::filesystem::path img = d / "exp" / "foto.jpg";
    escreverArquivo(img, "\xff\xd8\xff\xe0 imagem");
    gConfig.emp2.cnpj = "99";
    // This is process-wide state that another test may have filled. Emptying it makes the image
    // upload look after its folders anew instead of relying on an earlier result.
    gPastaImgVerificada.clear();
    ASSERT_TRUE(envioFtpImg(img, "99")) << log();
    EXPECT_EQ(lerArquivo(srv.raiz() / "www" / "ftpclientes" / "99" / "img" / "foto.jpg"), "\xff\xd8\xff\xe0 imagem");
    // The log covers both uploads. The count of one for each folder shows that the image upload
    // makes only its own two levels and does not ask again for /www and /www/ftpclientes, which
    // the database upload had made.
    const std::vector<std::string> ops = operacoes(srv);
    for (const char* p : {"/www", "/www/ftpclientes", "/www/ftpclientes/12345678000190", "/www/ftpclientes/99",
                          "/www/ftpclientes/99/img"})
        EXPECT_EQ(std::count(ops.begin(), ops.end(), std::string("MKD ") + p), 1) << p;
    EXPECT_FALSE(contains(log(), "Diretorio já existe")) << log();
}

// Servers that lose a part of a file, miscount it or refuse to rename over a file.
class PublicacaoComFalha : public Publicacao, public ::testing::WithParamInterface<const char*> {
protected:
    // The parameter is already set when the fixture is constructed, so it can choose the server's
    // fault before the server starts.
    PublicacaoComFalha() : Publicacao(FtpServerOpcoes{.falha = GetParam()}) {}
};

TEST_P(PublicacaoComFalha, APublishedCopyIsReplacedOnlyByAWholeOne) {
    std::filesystem::create_directories(remoto());
    escreverArquivo(remoto("matriz.txt"), "OLD\r\n");
    escreverArquivo(remoto("retaguarda.db"), "old database");
    const std::string conteudo = bytesAleatorios(64 * 1024);
    const bool ok = ftp().envioFtp(banco(conteudo), kCnpj);
    if (std::string(GetParam()) == "rename") {
        // The old file goes first, then the whole new one takes its name.
        ASSERT_TRUE(ok) << log();
        EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), conteudo);
        EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5Texto(conteudo) + "\r\n");
        // With "rename" the upload has to succeed by another way, so the checks below, written for
        // a failed one, do not apply.
        return;
    }
    EXPECT_FALSE(ok);
    // With "cut" and "size" the mismatch is found while the new database still has its temporary
    // name, before the old checksum is deleted. So both published files survive, not just the
    // database.
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), "old database");
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), "OLD\r\n");
    EXPECT_TRUE(contains(ftp().ultimoErro, "o servidor guardou")) << ftp().ultimoErro;
    EXPECT_FALSE(contains(log(), "OK: Enviado com sucesso")) << log();
}

INSTANTIATE_TEST_SUITE_P(Falhas, PublicacaoComFalha, ::testing::Values("cut", "size", "rename"));

TEST_F(Publicacao, LocalFileAndCnpjAreCheckedBeforeAnyConnection) {
    struct Caso {
        bool arquivo;
        std::string cnpj;
        std::string linha;
    };
    // The first case lacks both the file and the number, and only the missing file may be logged:
    // that check comes first. The second has the file but a number made of spaces, which counts as
    // empty.
    for (const Caso& c : {Caso{false, "", " Erro: Arquivo nao existe -> "}, Caso{true, "   ", " Erro: Cnpj vazio"}}) {
        // Both cases write to the same log. Without removing it, the first case's message would
        // still be there and break the second case's check that it is absent.
        std::filesystem::remove(gPastaPrograma / "log.txt");
        auto arq = d / "exp" / "retaguarda.db";
        std::filesystem::remove(arq);
        if (c.arquivo) escreverArquivo(arq, "db");
        EXPECT_FALSE(ftp().envioFtp(arq, c.cnpj));
        const std::string l = log();
        EXPECT_TRUE(contains(l, c.linha)) << l;
        EXPECT_FALSE(contains(l, c.arquivo ? "Arquivo nao existe" : "Cnpj vazio")) << l;
        EXPECT_FALSE(houveLogin(srv));
    }
    EXPECT_TRUE(contains(log(), " Erro: Cnpj vazio"));
}

TEST_F(Publicacao, UnreadableDatabaseRaisesBeforeConnecting) {
    std::filesystem::create_directories(d / "exp" / "retaguarda.db");  // a folder: no checksum can be made
    // A local file that cannot be read raises an exception, while a missing one or a server
    // failure gives false. Callers have to deal with both.
    EXPECT_THROW(ftp().envioFtp(d / "exp" / "retaguarda.db", kCnpj), ErroArquivo);
    EXPECT_FALSE(houveLogin(srv));
}

TEST_F(Publicacao, RefusedLoginAndUnreachableServerGiveFalseWithTheMessage) {
    gConfig.senhaFTP = "errada";
    EXPECT_FALSE(ftp().envioFtp(banco("db"), kCnpj));
    // The server's reply code for a refused login, 530, must reach the log within the message, so
    // that a wrong password can be told from an unreachable server.
    EXPECT_TRUE(std::regex_search(log(), std::regex(R"(\d\d:\d\d:\d\dERRO: Erro ao conectar: .*530)"))) << log();
    EXPECT_FALSE(std::filesystem::exists(remoto("retaguarda.db")));

    gConfig.senhaFTP = srv.senha();
    srv.stop();
    EXPECT_FALSE(ftp().envioFtp(banco("db"), kCnpj));
    // The client stays as the failure left it; the next upload sets it up anew.
    srv.start();
    // The restarted server may listen on another port, so the configuration takes it over before
    // the next upload.
    gConfig.portaFTP = srv.port();
    EXPECT_TRUE(ftp().envioFtp(banco("db"), kCnpj)) << log();
}

TEST_F(Publicacao, SecondCompanyRewritesTheSameLocalChecksum) {
    ASSERT_TRUE(ftp().envioFtp(banco("one"), kCnpj));
    gConfig.emp2.cnpj = "99";
    ASSERT_TRUE(ftp().envioFtp(banco("two"), "99"));
    // There is one local matriz.txt for all companies, and the last upload wins. It cannot be used
    // to tell what another company has published; the copies on the server are separate.
    EXPECT_EQ(lerArquivo(gPastaPrograma / "matriz.txt"), md5Texto("two") + "\r\n");
    EXPECT_EQ(lerArquivo(srv.raiz() / "www" / "ftpclientes" / "99" / "matriz.txt"), md5Texto("two") + "\r\n");
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5Texto("one") + "\r\n");
}

// The events on a clock of our own: a report into sai.txt at most every 5 seconds.
TEST_F(Publicacao, ProgressReportsEveryFiveSeconds) {
    std::uint32_t relogio = 1000;
    ftp().definirRelogio([&] { return relogio; });
    struct Caso {
        std::uint32_t duracaoMs;
        std::vector<std::string> relatorios;
    };
    // The limit must be exceeded, not just reached. At t = 5000 nothing is written; at 5500 the
    // position is 550 of 1200, cut down to 45%. The next report comes at 11000 with 1100 of 1200,
    // 91%. Three seconds give none, so a short transfer leaves no sai.txt.
    for (const Caso& c : {Caso{12000, {"Aguarde : FTP -> 45%\r\n", "Aguarde : FTP -> 91%\r\n"}}, Caso{3000, {}}}) {
        std::filesystem::remove(d / "exp" / "sai.txt");
        visao.relatorios.clear();
        ftp().BytesToTransfer = 1200;
        ftp().IdFTP1WorkBegin(0);  // size not announced: the file's size is the bar's maximum
        EXPECT_EQ(visao.ultimoMaximo, 1200);
        const std::uint32_t inicio = relogio;
        for (std::uint32_t t = 0; t <= c.duracaoMs; t += 500) {
            relogio = inicio + t;
            ftp().IdFTP1Work(t / 10);  // 100 bytes a second
        }
        // Checked before the end event, because that one resets the progress.
        EXPECT_EQ(visao.ultimaPosicao, static_cast<int>(c.duracaoMs / 10));
        ftp().IdFTP1WorkEnd();
        EXPECT_EQ(ftp().BytesToTransfer, 0u);
        EXPECT_EQ(visao.relatorios, c.relatorios) << c.duracaoMs;
    }

    // An announced size is the maximum; company 2's sai.txt gets its reports.
    gConfig.emp2.path_export = (d / "exp2").string();
    std::filesystem::create_directories(d / "exp2");
    ftp().empFtpExport = 2;
    ftp().IdFTP1WorkBegin(4000);
    EXPECT_EQ(visao.ultimoMaximo, 4000);
    // One millisecond past the limit is enough for a report: 1000 of 4000 gives 25%.
    relogio += 5001;
    ftp().IdFTP1Work(1000);
    EXPECT_EQ(lerArquivo(d / "exp2" / "sai.txt"), "Aguarde : FTP -> 25%\r\n");

    // Quiet while an image publication holds its list.
    gListaImagens = {"a.jpg"};
    visao.ultimaPosicao = -1;
    ftp().IdFTP1WorkBegin(10);
    // Six seconds would be enough for a report of 5 of 10, or 50%. That neither the bar nor
    // sai.txt changes is thus due to the list and not to the clock.
    relogio += 6000;
    ftp().IdFTP1Work(5);
    EXPECT_EQ(visao.ultimaPosicao, -1);
    EXPECT_EQ(lerArquivo(d / "exp2" / "sai.txt"), "Aguarde : FTP -> 25%\r\n");
}

TEST_F(Publicacao, FailsOnAnUnwritableChecksumFile) {
    // The checksum is written locally before the connection is made, so a missing folder stops the
    // upload with the server untouched. The log folder was set in SetUp and does not follow this
    // change.
    gPastaPrograma = d / "missing-folder";
    EXPECT_THROW(ftp().envioFtp(banco("db"), kCnpj), ErroArquivo);
    EXPECT_FALSE(houveLogin(srv));
}

// The whole export run with usaFTP "S": the statuses of ped_st.dbf reach the site's orders, the database
// and its checksum reach the company's FTP folder, and sai.txt ends "ok".
TEST_F(Publicacao, ExportRunWithFtpPublishesTheDatabaseAndSendsTheStatuses) {
    test::MariaDbServer& db = test::MariaDbServer::compartilhado();
    db.start();
    db.escreverIni(gPastaPrograma / "monitor.ini");
    definirFormaConexao(FormaConexao::Monitor);
    const std::filesystem::path exp = d / "exp";
    ASSERT_TRUE(TPedidos::criarTabelas(kCnpj, nullptr));
    const std::string pedidos = std::string("zarn.`") + kCnpj + "pedidos`";
    // The database server is shared with other tests and the table may hold rows from them, while
    // the checks below count on exactly two.
    db.executar("DELETE FROM " + pedidos);
    db.executar("INSERT INTO " + pedidos +
                " (numero, identificacao, statusRetorno) VALUES (10, '3', -1), (11, '3', -1)");
    test::gerarTabelasErp(exp, "--usuarios 2 --produtos 20 --clientes 5 --empresas 1 --parametros 1");
    // Order 10 comes with status "5", a value and a note; order 11 with "0" and empty fields.
    // After the run the first is stored as status 6 with its value and note, and the second keeps
    // the -1 it was inserted with.
    test::criarDbf(exp / "ped_st.dbf", "ROTA N(5,0); PEDIDO N(10,0); STATUS C(1); VALOR_RET N(12,2); OBS_RET C(40)",
                   R"([[3, 10, "5", 99.9, "separado"], [3, 11, "0", null, null]])");
    test::copiarModelo(exp);
    gTmpRetaguarda1 = (exp / "tmp_retaguarda.db").string();
    gConnStrExport1 =
        "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;"
        "Extended Properties=dBase IV;Mode=Read;Initial Catalog=" +
        exp.string() + "; OLE DB SERVICES = -1";
    // Waits within the run return at once, which keeps the test short. The empty function set
    // after the run takes this replacement away again for later tests.
    definirDormir([](int) {});

    atualizarAll(exp, 1);
    definirDormir({});
    conexoesExportacao().banco.fechar();

    EXPECT_EQ(sai(), "ok\r\n") << log();
    // The expected content is read after the run, since the export itself produces this file.
    // Comparing it with the server's copy shows that nothing changed it after it was sent.
    const std::string publicado = lerArquivo(exp / "retaguarda.db");
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), publicado);
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5Texto(publicado) + "\r\n");
    auto linhas = db.consultar("SELECT numero, statusRetorno, valorRetorno, obsRetorno, statusTrivo FROM " + pedidos +
                               " ORDER BY numero");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(*linhas[0][1], "6");
    EXPECT_EQ(*linhas[0][2], "99.9");
    EXPECT_EQ(*linhas[0][3], "separado");
    EXPECT_EQ(*linhas[0][4], "1");
    EXPECT_EQ(*linhas[1][1], "-1");
    // The status table is consumed by the run, so the same statuses are not applied again by the
    // next one.
    EXPECT_FALSE(std::filesystem::exists(exp / "ped_st.dbf"));
    const std::string l = log();
    EXPECT_TRUE(contains(l, " OK: Atualizado Status Pedidos")) << l;
    EXPECT_TRUE(contains(l, " OK: Enviado com sucesso")) << l;
}

// A slowed-down server: the upload lasts several seconds.
class PublicacaoLenta : public Publicacao {
protected:
    // At 400 KB a second, 3 MB take about 7.7 seconds and 4 MB about 10. The first is long enough
    // to pass the five-second report interval, and both leave time to interfere halfway.
    PublicacaoLenta() : Publicacao(FtpServerOpcoes{.bytesPorSegundo = 400 * 1024}) {}
};

TEST_F(PublicacaoLenta, ServerStoppedMidUploadLeavesThePublishedPairInPlace) {
    std::filesystem::create_directories(remoto());
    escreverArquivo(remoto("matriz.txt"), "OLD\r\n");
    escreverArquivo(remoto("retaguarda.db"), "old");
    const std::string conteudo = bytesAleatorios(4 * 1024 * 1024);
    visao.aoProgredir = [&](int posicao, int maximo) {
        // About 1.5 MB of 4 MB, so the break falls well inside the database and before any rename.
        // The running() check keeps later progress calls from stopping the server twice.
        if (maximo > 0 && posicao > 1536 * 1024 && srv.running()) srv.stop();
    };
    EXPECT_FALSE(ftp().envioFtp(banco(conteudo), kCnpj));
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao conectar: ")) << log();
    EXPECT_FALSE(contains(log(), "OK: Enviado com sucesso"));
    // The published pair stays as it was: the part that arrived is only under the temporary name.
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), "OLD\r\n");
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), "old");
}

// A server that accepts and never answers, and one that hangs in the middle of the upload: each upload
// fails within its limit, the log naming the server and the limit.
TEST_F(PublicacaoLenta, AHungServerEndsTheUploadWithinItsTimeLimit) {
    gConfig.limites.conexao = 1;
    gConfig.limites.ocioso = 1;
    {
        test::ServidorMudo mudo;
        gConfig.pathFTP = mudo.host();
        gConfig.portaFTP = mudo.port();
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp().envioFtp(banco("db"), kCnpj));
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
        EXPECT_TRUE(contains(
            log(), "(servidor 127.0.0.1:" + std::to_string(mudo.port()) + "; limite de conexão tempoConexao = 1 s)"))
            << log();
    }
    // A busy machine may take a while to open the data connection: only the idle limit is short here.
    gConfig.limites.conexao = 15;
    gConfig.limites.ocioso = 2;
    gConfig.pathFTP = srv.host();
    gConfig.portaFTP = srv.port();
    const std::string conteudo = bytesAleatorios(4 * 1024 * 1024);
    // The server is paused once only. The flag also proves below that the pause was reached, so
    // the failure cannot come from an earlier error.
    bool pausado = false;
    visao.aoProgredir = [&](int posicao, int maximo) {
        if (!pausado && maximo > 0 && posicao > 1536 * 1024) {
            srv.pausar();
            pausado = true;
        }
    };
    // Reaching the pause takes about 4 seconds at the server's speed and the idle limit adds 2,
    // which leaves ample room under the 15 allowed.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp().envioFtp(banco(conteudo), kCnpj));
    // Resumed before the checks, so that the fixture does not have to shut down a paused server.
    srv.retomar();
    EXPECT_TRUE(pausado);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(15));
    EXPECT_TRUE(contains(
        log(), "(servidor 127.0.0.1:" + std::to_string(srv.port()) + "; limite de inatividade tempoOcioso = 2 s)"))
        << log();
    EXPECT_FALSE(contains(log(), "OK: Enviado com sucesso"));
}

TEST_F(PublicacaoLenta, UploadPastFiveSecondsReportsItsPercentage) {
    const std::string conteudo = bytesAleatorios(3 * 1024 * 1024);
    ASSERT_TRUE(ftp().envioFtp(banco(conteudo), kCnpj)) << log();
    ASSERT_FALSE(visao.relatorios.empty());
    for (const std::string& r : visao.relatorios)
        EXPECT_TRUE(std::regex_match(r, std::regex(R"(Aguarde : FTP -> (\d|[1-9]\d|100)%\r\n)"))) << r;
    // The largest maximum is compared, not the last: the small checksum file is sent after the
    // database and replaces the last value.
    EXPECT_EQ(visao.maiorMaximo, static_cast<int>(conteudo.size()));
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), conteudo);
}

}  // namespace
}  // namespace zarn
