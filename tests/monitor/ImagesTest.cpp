// Product image publishing against a real FTP server and an HTTP server that publishes the FTP folder
// "/www" as its web root, as the site does.
#include "publish/Imagens.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "FtpServer.h"
#include "FtpSettings.h"
#include "HttpServer.h"
#include "MonitorEngine.h"
#include "SartelJobs.h"
#include "ServidorMudo.h"
#include "TempDir.h"
#include "base/CodePage.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "publish/Md5.h"
#include "publish/PublicacaoFtp.h"
#include "services/MonitorServices.h"

namespace zarn {
namespace {

using test::escreverArquivo;
using test::lerArquivo;

constexpr const char* kCnpj = "11222333000144";

// `dados` after the first bytes of the format the name's extension says (a JPEG for any other name).
std::string comoImagem(const std::string& nome, const std::string& dados) {
    const std::string ext = lower(std::filesystem::path(nome).extension().string());
    if (ext == ".png") return std::string("\x89PNG\r\n\x1A\n", 8) + dados;
    if (ext == ".gif") return "GIF89a" + dados;
    if (ext == ".bmp") return "BM" + dados;
    if (ext == ".webp") return std::string("RIFF\x10\0\0\0WEBP", 12) + dados;
    return "\xFF\xD8\xFF\xE0" + dados;
}

std::filesystem::path criarWww(const test::FtpServer& srv) {
    std::filesystem::create_directories(srv.raiz() / "www" / "ftpclientes" / kCnpj);
    return srv.raiz() / "www";
}

// Records the labels, and sai.txt as it stands at each label.
class VisaoImagens : public MonitorView {
public:
    explicit VisaoImagens(std::filesystem::path sai) : sai_(std::move(sai)) {}
    void mensagem(const std::string& texto) override {
        mensagens.push_back(texto);
        std::error_code ec;
        sais.push_back(std::filesystem::exists(sai_, ec) ? lerArquivo(sai_) : "");
    }
    void progresso(bool visivel, int, int) override { barraVisivel = visivel; }
    std::vector<std::string> mensagens;
    std::vector<std::string> sais;
    bool barraVisivel = false;

private:
    std::filesystem::path sai_;
};

class PublicacaoImagens : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(d / "exp");
        std::filesystem::create_directories(d / "img");
        std::filesystem::create_directories(d / "home");
        gPastaPrograma = d / "home";
        definirPastaLog(d / "home");
        test::configurarEmpresaFtp(srv, d / "exp", kCnpj);
        gConfig.urlSite = http.url() + "/";
        definirVisao(&visao);
    }
    void TearDown() override {
        definirVisao(nullptr);
        gListaImagens.clear();
        gImagensLocais.limpar();
        gImagensSite.limpar();
    }

    // An image file of that name in the images' folder: `conteudo` after its format's first bytes.
    std::string imagem(const std::string& nome, const std::string& conteudo) {
        escreverArquivo(d / "img" / nome, comoImagem(nome, conteudo));
        return (d / "img" / nome).string();
    }
    // export.txt asking for the images, in sections IMG1, IMG2, ... (or the numbers given).
    void pedido(const std::vector<std::string>& caminhos, std::vector<int> numeros = {}) {
        std::string s = "IMAGENS\r\n";
        for (std::size_t i = 0; i < caminhos.size(); ++i)
            s += "[IMG" + std::to_string(numeros.empty() ? int(i + 1) : numeros[i]) + "]\r\nnome=" + caminhos[i] +
                 "\r\n";
        escreverArquivo(d / "exp" / "export.txt", s);
    }
    // One request served as the export tick serves it.
    void publicar() {
        ASSERT_TRUE(criarListaImagens(d / "exp"));
        std::filesystem::remove(d / "exp" / "export.txt");
        atualizarImg(d / "exp", 1);
    }
    // The files stored on the server since the last call, in order (server paths below the image folder),
    // each counted when it took its name (uploads arrive under a temporary name and are renamed).
    std::vector<std::string> enviados() {
        static const std::regex stor(R"(<- RNTO (\S+))");
        const std::string pasta = std::string("/www/ftpclientes/") + kCnpj + "/img/";
        std::vector<std::string> r;
        const std::string log = srv.log();
        for (auto it = std::sregex_iterator(log.begin() + std::min(lidos_, log.size()), log.end(), stor);
             it != std::sregex_iterator(); ++it) {
            std::string p = (*it)[1].str();
            r.push_back(startsWith(p, pasta) ? p.substr(pasta.size()) : p);
        }
        lidos_ = log.size();
        return r;
    }
    std::filesystem::path remoto(const std::string& nome) const {
        return srv.raiz() / "www" / "ftpclientes" / kCnpj / "img" / nome;
    }
    std::string sai() const { return lerArquivo(d / "exp" / "sai.txt"); }
    std::string log() const {
        std::error_code ec;
        return std::filesystem::exists(d / "home" / "log.txt", ec) ? lerArquivo(d / "home" / "log.txt") : "";
    }
    std::string linha(const std::string& caminho) const {
        return std::filesystem::path(caminho).filename().string() + "|" + caminho + "|" + md5DeArquivo(caminho) +
               "\r\n";
    }

    test::TempDir d;
    test::FtpServer srv;
    test::HttpServer http{criarWww(srv)};
    VisaoImagens visao{d / "exp" / "sai.txt"};
    std::size_t lidos_ = 0;
};

TEST_F(PublicacaoImagens, FirstPublicationSendsEveryImageThenTheList) {
    const auto a = imagem("a.jpg", "AAAA");
    const auto b = imagem("b.jpg", "BBBBBB");
    pedido({a, b});
    publicar();
    EXPECT_EQ(enviados(), (std::vector<std::string>{"a.jpg", "b.jpg", "listaImg.txt"}));
    EXPECT_EQ(lerArquivo(d / "exp" / "listaImg.txt"), linha(a) + linha(b));
    EXPECT_EQ(lerArquivo(remoto("listaImg.txt")), linha(a) + linha(b));
    EXPECT_EQ(lerArquivo(remoto("b.jpg")), comoImagem("b.jpg", "BBBBBB"));
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(visao.mensagens.front(), "Enviando imagem 1 de 2");
    EXPECT_TRUE(startsWith(visao.mensagens.back(), "Atualizado: "));
    EXPECT_EQ(visao.sais.front(), "AGUARDE\r\n");
    EXPECT_FALSE(visao.barraVisivel);
}

TEST_F(PublicacaoImagens, UnchangedImagesAreNotSentAgainAndAChangedOneIs) {
    const auto a = imagem("a.jpg", "AAAA");
    const auto b = imagem("b.jpg", "BBBBBB");
    pedido({a, b});
    publicar();
    enviados();

    pedido({a, b});
    publicar();
    EXPECT_EQ(enviados(), (std::vector<std::string>{"listaImg.txt"}));
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(gImagensSite.tamanho(), 2u);

    imagem("b.jpg", "changed");
    pedido({a, b});
    publicar();
    EXPECT_EQ(enviados(), (std::vector<std::string>{"b.jpg", "listaImg.txt"}));
    EXPECT_EQ(lerArquivo(remoto("b.jpg")), comoImagem("b.jpg", "changed"));
    EXPECT_EQ(lerArquivo(remoto("listaImg.txt")), linha(a) + linha(b));
}

TEST_F(PublicacaoImagens, ReadingStopsAtTheFirstMissingSection) {
    const auto a = imagem("a.jpg", "1");
    const auto b = imagem("b.jpg", "2");
    const auto c = imagem("c.jpg", "3");
    pedido({a, b, c}, {1, 2, 4});
    ASSERT_TRUE(criarListaImagens(d / "exp"));
    EXPECT_EQ(gListaImagens, (std::vector<std::string>{a, b}));
    EXPECT_EQ(gImagensLocais.tamanho(), 2u);
    ASSERT_NE(gImagensLocais.buscar("b.jpg"), nullptr);
    EXPECT_EQ(gImagensLocais.buscar("b.jpg")->md5, md5Texto(comoImagem("b.jpg", "2")));
}

TEST_F(PublicacaoImagens, DataExportsEmptyTheListsAndBadRequestsRaise) {
    pedido({imagem("a.jpg", "1")});
    ASSERT_TRUE(criarListaImagens(d / "exp"));
    for (const char* dados : {"  EXPORTAR DADOS  \r\n[IMG1]\r\nnome=x\r\n", "\r\n", ""}) {
        escreverArquivo(d / "exp" / "export.txt", dados);
        EXPECT_FALSE(criarListaImagens(d / "exp")) << dados;
        EXPECT_TRUE(gListaImagens.empty());
        EXPECT_TRUE(gImagensLocais.vazio());
    }
    struct Caso {
        const char* nome;
        std::vector<std::string> caminhos;
    };
    const auto a = imagem("a.jpg", "1");
    std::filesystem::create_directories(d / "outra");
    escreverArquivo(d / "outra" / "a.jpg", comoImagem("a.jpg", "2"));
    for (const Caso& c : {Caso{"missing file", {a, (d / "img" / "nada.jpg").string()}}, Caso{"empty name", {a, ""}},
                          Caso{"same file name twice", {a, (d / "outra" / "a.jpg").string()}}}) {
        pedido(c.caminhos);
        EXPECT_THROW(criarListaImagens(d / "exp"), Erro) << c.nome;
        EXPECT_TRUE(gListaImagens.empty()) << c.nome;
    }
}

TEST_F(PublicacaoImagens, MissingThirdOfFiveStopsTheSendingAndTheNextRequestSendsTheRest) {
    std::vector<std::string> caminhos;
    for (int i = 1; i <= 5; ++i) caminhos.push_back(imagem("i" + std::to_string(i) + ".jpg", std::string(i, 'x')));
    pedido(caminhos);
    ASSERT_TRUE(criarListaImagens(d / "exp"));
    std::filesystem::remove(caminhos[2]);
    atualizarImg(d / "exp", 1);

    // The list is not published: it would claim images 3 to 5 for the site.
    EXPECT_EQ(enviados(), (std::vector<std::string>{"i1.jpg", "i2.jpg"}));
    EXPECT_FALSE(std::filesystem::exists(remoto("listaImg.txt")));
    EXPECT_EQ(sai(), "erro\r\n3 arquivo nao existe\r\n");
    EXPECT_TRUE(std::find(visao.mensagens.begin(), visao.mensagens.end(), "Arquivo nao existe") !=
                visao.mensagens.end());

    // The ERP puts the image back and asks again: everything is sent, then the whole list.
    imagem("i3.jpg", "xxx");
    pedido(caminhos);
    publicar();
    EXPECT_EQ(enviados(), (std::vector<std::string>{"i1.jpg", "i2.jpg", "i3.jpg", "i4.jpg", "i5.jpg", "listaImg.txt"}));
    std::string lista;
    for (const auto& c : caminhos) lista += linha(c);
    EXPECT_EQ(lerArquivo(remoto("listaImg.txt")), lista);
    EXPECT_EQ(sai(), "ok\r\n");
}

TEST_F(PublicacaoImagens, PublishedLineWithoutTwoSeparatorsIsIgnored) {
    const auto a = imagem("a.jpg", "AAAA");
    const auto b = imagem("b.jpg", "BBBB");
    std::filesystem::create_directories(remoto("").parent_path());
    escreverArquivo(remoto("listaImg.txt"),
                    "b.jpg|" + md5Texto(comoImagem("b.jpg", "BBBB")) + "\r\n" + linha(a) + "\r\nlixo\r\n");
    pedido({a, b});
    publicar();
    EXPECT_EQ(enviados(), (std::vector<std::string>{"b.jpg", "listaImg.txt"}));
    EXPECT_EQ(gImagensSite.tamanho(), 1u);
    EXPECT_EQ(sai(), "ok\r\n");
}

TEST_F(PublicacaoImagens, WithoutTheSitesListEveryImageIsSent) {
    const auto a = imagem("a.jpg", "AAAA");
    pedido({a});
    publicar();
    enviados();
    // The same request with the site unreachable (or no address): everything again.
    for (const std::string& url : {std::string("http://127.0.0.1:1"), std::string()}) {
        gConfig.urlSite = url;
        pedido({a});
        publicar();
        EXPECT_EQ(enviados(), (std::vector<std::string>{"a.jpg", "listaImg.txt"})) << url;
        EXPECT_EQ(lerArquivo(d / "exp" / "listaImg.txt"), linha(a));
    }
}

TEST_F(PublicacaoImagens, WithoutFtpInUseNothingIsSent) {
    gConfig.usaFTP = "";
    pedido({imagem("a.jpg", "A")});
    publicar();
    EXPECT_EQ(sai(), "erro\r\nPARAMETRO (USA FTP) NAO DEFINIDO \r\n");
    EXPECT_FALSE(contains(srv.log(), "<- USER"));
    ASSERT_EQ(visao.mensagens.size(), 1u);
    EXPECT_TRUE(std::regex_match(visao.mensagens[0], std::regex(R"(Erro: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
        << visao.mensagens[0];
}

TEST_F(PublicacaoImagens, FtpFailuresEndTheRunWithErro) {
    pedido({imagem("a.jpg", "A"), imagem("b.jpg", "B")});
    gConfig.senhaFTP = "errada";
    publicar();
    EXPECT_TRUE(std::regex_search(log(), std::regex("(^|\n)Erro ao conectar: .*530.*\r\nFim: \\d\\d/"))) << log();
    auto it = std::find(visao.mensagens.begin(), visao.mensagens.end(), "Erro de ftp");
    ASSERT_NE(it, visao.mensagens.end());
    EXPECT_EQ(sai(), "erro\r\n1 erro de ftp\r\n");
    EXPECT_TRUE(enviados().empty());

    gConfig.senhaFTP = srv.senha();
    gConfig.emp1.cnpj = " ";
    pedido({imagem("a.jpg", "A")});
    publicar();
    EXPECT_TRUE(contains(log(), "\nErro: Cnpj vazio\r\n")) << log();
    EXPECT_EQ(sai(), "erro\r\n1 erro de ftp\r\n");
}

TEST_F(PublicacaoImagens, ImageFolderIsCheckedOncePerRunAndMadeWhereMissing) {
    pedido({imagem("a.jpg", "A"), imagem("b.jpg", "B")});
    publicar();
    const std::string l = srv.log();
    std::size_t mkd = 0;
    for (std::size_t p = l.find("<- MKD"); p != std::string::npos; p = l.find("<- MKD", p + 1)) ++mkd;
    EXPECT_EQ(mkd, 1u);
    EXPECT_FALSE(contains(log(), "Diretorio já existe"));

    // A company whose folder was never made by a database upload: its folders are made level by level.
    gConfig.emp1.cnpj = "99";
    pedido({imagem("a.jpg", "A")});
    publicar();
    EXPECT_FALSE(contains(log(), "Erro ao conectar: ")) << log();
    EXPECT_TRUE(std::filesystem::exists(srv.raiz() / "www" / "ftpclientes" / "99" / "img" / "a.jpg"));
}

// The site's list naming an image twice is the site's slip, not the request's: its first line counts, the
// log says so once, and this request and the next are served.
TEST_F(PublicacaoImagens, ADuplicateInThePublishedListIsAWarning) {
    const auto a = imagem("a.jpg", "A");
    const auto b = imagem("b.jpg", "B");
    std::filesystem::create_directories(remoto("").parent_path());
    escreverArquivo(remoto("listaImg.txt"), linha(a) + linha(a) + "b.jpg|x|0\r\n" + linha(b) + linha(b));
    pedido({a, b});
    publicar();
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(enviados(), (std::vector<std::string>{"b.jpg", "listaImg.txt"}));  // b's first line is out of date
    const std::regex aviso(R"((^|\n)\d\d/\d\d/\d{4} \d\d:\d\d:\d\d Aviso: listaImg.txt do site com nome de imagem )"
                           R"(repetido \(vale a primeira linha\): a.jpg, b.jpg\r\n)");
    EXPECT_TRUE(std::regex_search(log(), aviso)) << log();
    EXPECT_EQ(lerArquivo(remoto("listaImg.txt")), linha(a) + linha(b));

    pedido({a, b});
    publicar();
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(enviados(), (std::vector<std::string>{"listaImg.txt"}));
}

// Only images leave the machine. Beside a good image, each request names something else: it is left out
// with one log line, the good image and the list are sent, and nothing of the monitor's home reaches the
// server.
TEST_F(PublicacaoImagens, OnlyImagesOutsideTheHomeAreSent) {
    namespace fs = std::filesystem;
    escreverArquivo(d / "home" / "monitor.ini", "[CONFIG]\r\nSENHA=segredo\r\n");
    escreverArquivo(d / "home" / "foto.jpg", comoImagem("foto.jpg", "da casa"));
    fs::create_directories(d / "home" / "sub");
    escreverArquivo(d / "home" / "sub" / "foto2.jpg", comoImagem("foto2.jpg", "da casa"));
    fs::create_directory_symlink(d / "home", d / "atalho");
    escreverArquivo(d / "img" / "falsa.jpg", "[CONFIG]\r\nSENHA=segredo\r\n");
    escreverArquivo(d / "img" / "trocada.png", comoImagem("x.jpg", "jpeg"));
    escreverArquivo(d / "img" / "vazia.gif", "");
    escreverArquivo(d / "img" / "dados.txt", comoImagem("dados.jpg", "texto"));
    const auto alvo = imagem("alvo.jpg", "alvo");
    fs::create_symlink(alvo, d / "img" / "link.jpg");
    fs::create_symlink(d / "home" / "monitor.ini", d / "img" / "ini.jpg");
    fs::create_directories(d / "img" / "pasta.jpg");
    struct Caso {
        const char* nome;
        fs::path caminho;
        const char* motivo;
    };
    const std::vector<Caso> casos = {
        {"monitor.ini of the home", d / "home" / "monitor.ini", "está na pasta do monitor"},
        {"an image in the home", d / "home" / "foto.jpg", "está na pasta do monitor"},
        {"an image below the home", d / "home" / "sub" / "foto2.jpg", "está na pasta do monitor"},
        {"an image reached through a folder link into the home", d / "atalho" / "foto.jpg", "está na pasta do monitor"},
        {"a home path with dots", d / "img" / ".." / "home" / "foto.jpg", "está na pasta do monitor"},
        {"a text named as an image", d / "img" / "falsa.jpg", "não é uma imagem jpg, jpeg, png, gif, bmp ou webp"},
        {"an image of another format", d / "img" / "trocada.png", "não é uma imagem jpg, jpeg, png, gif, bmp ou webp"},
        {"an empty file", d / "img" / "vazia.gif", "não é uma imagem jpg, jpeg, png, gif, bmp ou webp"},
        {"an image without an image name", d / "img" / "dados.txt",
         "não é uma imagem jpg, jpeg, png, gif, bmp ou webp"},
        {"a link to an image", d / "img" / "link.jpg", "é um link simbólico"},
        {"a link to monitor.ini", d / "img" / "ini.jpg", "é um link simbólico"},
        {"a folder", d / "img" / "pasta.jpg", "não é um arquivo comum"},
    };
    int k = 0;
    for (const Caso& c : casos) {
        const std::string boa = "boa" + std::to_string(++k) + ".jpg";
        const auto b = imagem(boa, "boa");
        fs::remove(d / "home" / "log.txt");
        pedido({c.caminho.string(), b});
        publicar();
        EXPECT_EQ(enviados(), (std::vector<std::string>{boa, "listaImg.txt"})) << c.nome;
        EXPECT_EQ(sai(), "ok\r\n") << c.nome;
        EXPECT_EQ(lerArquivo(remoto("listaImg.txt")), linha(b)) << c.nome;
        const std::string esperado = " Erro: Imagem não enviada: " + c.caminho.string() + " (" + c.motivo + ")\r\n";
        const std::string l = log();
        EXPECT_EQ(l.size() > 19 ? l.substr(19) : l, esperado) << c.nome;
    }
    for (const char* nome : {"monitor.ini", "foto.jpg", "foto2.jpg", "falsa.jpg", "link.jpg", "ini.jpg", "log.txt"})
        EXPECT_FALSE(fs::exists(remoto(nome))) << nome;
}

// Every image format by its first bytes, whatever the case of its extension.
TEST_F(PublicacaoImagens, EveryImageFormatIsSent) {
    std::vector<std::string> caminhos, nomes;
    for (const char* nome : {"a.jpg", "b.JPEG", "c.png", "d.gif", "e.Bmp", "f.webp"}) {
        caminhos.push_back(imagem(nome, nome));
        nomes.push_back(nome);
    }
    escreverArquivo(d / "img" / "g.gif", "GIF87a" + std::string("old"));
    caminhos.push_back((d / "img" / "g.gif").string());
    nomes.push_back("g.gif");
    pedido(caminhos);
    publicar();
    nomes.push_back("listaImg.txt");
    EXPECT_EQ(enviados(), nomes);
    EXPECT_EQ(sai(), "ok\r\n");
    EXPECT_EQ(log(), "");
}

// An image that turns into a link to the home between the request's reading and its sending is not sent
// (it is checked again, and sent from the file checked), and the list does not name it.
TEST_F(PublicacaoImagens, AnImageSwappedForALinkBeforeItsSendingIsLeftOut) {
    escreverArquivo(d / "home" / "monitor.ini", "[CONFIG]\r\nSENHA=segredo\r\n");
    const auto a = imagem("a.jpg", "A");
    const auto b = imagem("b.jpg", "B");
    pedido({a, b});
    ASSERT_TRUE(criarListaImagens(d / "exp"));
    std::filesystem::remove(a);
    std::filesystem::create_symlink(d / "home" / "monitor.ini", a);
    atualizarImg(d / "exp", 1);
    EXPECT_EQ(enviados(), (std::vector<std::string>{"b.jpg", "listaImg.txt"}));
    EXPECT_FALSE(std::filesystem::exists(remoto("a.jpg")));
    EXPECT_EQ(lerArquivo(remoto("listaImg.txt")), linha(b));
    EXPECT_TRUE(contains(log(), " Erro: Imagem não enviada: " + a + " (é um link simbólico)\r\n")) << log();
    EXPECT_EQ(sai(), "ok\r\n");
}

// The export tick with the program's jobs: a request that cannot be read is answered and removed, and
// company 2's request is served on the next tick.
TEST_F(PublicacaoImagens, UnreadableRequestDoesNotBlockTheOtherCompany) {
    std::filesystem::create_directories(d / "exp2");
    gConfig.usarEmp2 = "S";
    gConfig.emp2.path_export = (d / "exp2").string();
    gConfig.emp2.cnpj = kCnpj;
    pedido({imagem("a.jpg", "A"), (d / "img" / "nada.jpg").string()});
    const auto b = imagem("b.jpg", "B");
    escreverArquivo(d / "exp2" / "export.txt", "IMAGENS\r\n[IMG1]\r\nnome=" + b + "\r\n");
    definirDormir([](int) {});
    SartelJobs jobs;
    MonitorEngine engine(jobs);
    engine.tickExportacao();
    EXPECT_FALSE(std::filesystem::exists(d / "exp" / "export.txt"));
    EXPECT_TRUE(startsWith(paraUtf8(sai(), CodePage::Cp1252), "erro\r\nNão foi possível abrir o arquivo")) << sai();
    EXPECT_TRUE(std::filesystem::exists(d / "exp2" / "export.txt"));
    engine.tickExportacao();
    definirDormir({});
    EXPECT_FALSE(std::filesystem::exists(d / "exp2" / "export.txt"));
    EXPECT_EQ(lerArquivo(d / "exp2" / "sai.txt"), "ok\r\n");
    EXPECT_EQ(enviados(), (std::vector<std::string>{"b.jpg", "listaImg.txt"}));
}

// A site that accepts the list's request and never answers: the job ends "erro" within the idle limit, the
// log names the host and the limit, nothing is sent, and the next tick is served.
TEST_F(PublicacaoImagens, ASilentWebServerEndsTheJobWithErroWithinItsLimit) {
    test::ServidorMudo mudo;
    gConfig.urlSite = "http://127.0.0.1:" + std::to_string(mudo.port());
    gConfig.limites.conexao = 1;
    gConfig.limites.ocioso = 1;
    pedido({imagem("a.jpg", "A")});
    definirDormir([](int) {});
    SartelJobs jobs;
    MonitorEngine engine(jobs);
    const auto inicio = std::chrono::steady_clock::now();
    engine.tickExportacao();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(8));
    EXPECT_TRUE(startsWith(sai(), "erro\r\n")) << sai();
    EXPECT_TRUE(contains(log(), " ERRO: ErroHttp-GET http://127.0.0.1:" + std::to_string(mudo.port()))) << log();
    EXPECT_TRUE(contains(
        log(), "(servidor 127.0.0.1:" + std::to_string(mudo.port()) + "; limite de inatividade tempoOcioso = 1 s)"))
        << log();
    EXPECT_TRUE(enviados().empty());

    gConfig.urlSite = http.url();
    gConfig.limites = LimitesRede{};
    pedido({imagem("a.jpg", "A")});
    engine.tickExportacao();
    definirDormir({});
    EXPECT_EQ(sai(), "ok\r\n") << log();
}

// A published list past tamanhoMaxListaImg (announced, or growing without end), one that trickles, or an
// https address redirected to http: the job ends "erro" within its limits with the reason in the log,
// nothing is sent, and the local listaImg.txt stays as it was.
TEST_F(PublicacaoImagens, AListPastItsLimitsEndsTheJobAndTheLocalCopyStays) {
    const std::string caminho = std::string("/ftpclientes/") + kCnpj + "/img/listaImg.txt";
    const auto a = imagem("a.jpg", "A");
    std::filesystem::create_directories(remoto("").parent_path());
    escreverArquivo(remoto("listaImg.txt"), linha(a));
    struct Caso {
        const char* nome;
        test::HttpServerOpcoes opcoes;
        std::string motivo;
    };
    const Caso casos[] = {
        {"a length past the limit",
         {.enorme = {{caminho, 300LL * 1024 * 1024}}},
         "listaImg.txt do site recusada: passa do limite de 1 MB (CONFIG/tamanhoMaxListaImg); a cópia local ficou "
         "como estava."},
        {"a body without end", {.semFim = {caminho}}, "passa do limite de 1 MB (CONFIG/tamanhoMaxListaImg)"},
        {"a trickle", {.gotejar = {{caminho, 2.5}}}, "; limite de inatividade tempoOcioso = 1 s)"},
        {"https redirected to http",
         {.tls = true, .redirecionar = {{caminho, http.url() + caminho}}},
         "listaImg.txt do site recusada: o endereço https redirecionou para " + http.url() + caminho + ", sem TLS."},
    };
    definirDormir([](int) {});
    SartelJobs jobs;
    MonitorEngine engine(jobs);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::HttpServerOpcoes o = c.opcoes;
        o.raiz = srv.raiz() / "www";
        test::HttpServer site(o);
        gConfig.urlSite = site.url();
        gConfig.siteCA = site.tls() ? site.tls()->ca.string() : "";
        gConfig.tamanhoMaxListaImg = 1;
        gConfig.limites.ocioso = 1;
        escreverArquivo(d / "exp" / "listaImg.txt", "anterior.jpg|C:\\anterior.jpg|00\r\n");
        pedido({a});
        const auto inicio = std::chrono::steady_clock::now();
        engine.tickExportacao();
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(8));
        EXPECT_TRUE(startsWith(sai(), "erro\r\n")) << sai();
        EXPECT_TRUE(contains(log(), " ERRO: ErroHttp-")) << log();
        EXPECT_TRUE(contains(log(), c.motivo)) << log();
        EXPECT_EQ(lerArquivo(d / "exp" / "listaImg.txt"), "anterior.jpg|C:\\anterior.jpg|00\r\n");
        EXPECT_TRUE(enviados().empty());
    }
    definirDormir({});
    EXPECT_FALSE(contains(http.log(), "listaImg.txt")) << http.log();
}

// The uploads over explicit TLS and the published list read back over HTTPS, both verified against the
// CAs the installation names.
TEST(PublicacaoImagensTls, ImagesGoOverFtpTlsAndTheListComesBackOverHttps) {
    test::TempDir d;
    std::filesystem::create_directories(d / "exp");
    std::filesystem::create_directories(d / "home");
    gPastaPrograma = d / "home";
    definirPastaLog(d / "home");
    test::FtpServerOpcoes o;
    o.tls = true;
    test::FtpServer ftps(o);
    test::HttpServer https(criarWww(ftps), 0, true);
    test::configurarEmpresaFtp(ftps, d / "exp", kCnpj);
    gConfig.ftpTLS = "S";
    gConfig.ftpCA = ftps.tls()->ca.string();
    gConfig.urlSite = https.url();
    gConfig.siteCA = https.tls()->ca.string();
    escreverArquivo(d / "a.jpg", comoImagem("a.jpg", "AAAA"));
    auto servir = [&] {
        escreverArquivo(d / "exp" / "export.txt", "IMAGENS\r\n[IMG1]\r\nnome=" + (d / "a.jpg").string() + "\r\n");
        ASSERT_TRUE(criarListaImagens(d / "exp"));
        std::filesystem::remove(d / "exp" / "export.txt");
        atualizarImg(d / "exp", 1);
    };
    servir();
    EXPECT_EQ(lerArquivo(d / "exp" / "sai.txt"), "ok\r\n") << lerArquivo(d / "home" / "log.txt");
    const auto img = ftps.raiz() / "www" / "ftpclientes" / kCnpj / "img";
    EXPECT_EQ(lerArquivo(img / "a.jpg"), comoImagem("a.jpg", "AAAA"));
    // The second request finds the list over HTTPS and sends no image again.
    std::filesystem::remove(img / "a.jpg");
    servir();
    EXPECT_EQ(lerArquivo(d / "exp" / "sai.txt"), "ok\r\n");
    EXPECT_FALSE(std::filesystem::exists(img / "a.jpg"));
    EXPECT_TRUE(std::filesystem::exists(img / "listaImg.txt"));
    gListaImagens.clear();
    gImagensLocais.limpar();
    gImagensSite.limpar();
}

}  // namespace
}  // namespace zarn
