// The FTP server is killed while an export run uploads a mobile database of a few megabytes (the server
// slowed down so that the kill lands mid-transfer): the run ends with erro and leaves no checksum beside
// the partial file; once the server is back, the next export request publishes the database whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ErpFixtures.h"
#include "FtpServer.h"
#include "FtpSettings.h"
#include "TempDir.h"
#include "base/CodePage.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/SqliteDb.h"
#include "export/ExportContext.h"
#include "export/ExportRun.h"
#include "publish/Imagens.h"
#include "publish/Md5.h"
#include "services/MonitorServices.h"
#include "services/MonitorView.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using test::lerArquivo;

constexpr const char* kCnpj = "55666777000188";
constexpr long kBytesLastro = 3 * 1024 * 1024;

struct VisaoProgresso : MonitorView {
    std::function<void(int, int)> aoProgredir;
    void progresso(bool, int posicao, int maximo) override {
        if (aoProgredir) aoProgredir(posicao, maximo);
    }
};

class FaultFtpUpload : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(srv.raiz() / "www" / "ftpclientes");
        fs::create_directories(exp());
        gPastaPrograma = d / "home";
        fs::create_directories(gPastaPrograma);
        definirPastaLog(gPastaPrograma);
        test::configurarEmpresaFtp(srv, exp(), kCnpj);
        gListaImagens.clear();
        gTmpRetaguarda1 = (exp() / "tmp_retaguarda.db").string();
        gConnStrExport1 =
            "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;"
            "Extended Properties=dBase IV;Mode=Read;Initial Catalog=" +
            exp().string() + "; OLE DB SERVICES = -1";
        test::copiarModelo(exp());
        // Incompressible bytes in the work file, so that the published database takes seconds to send.
        SqliteDb banco(gTmpRetaguarda1);
        banco.executar("CREATE TABLE lastro (b BLOB); INSERT INTO lastro VALUES (randomblob(" +
                       std::to_string(kBytesLastro) + "))");
        definirDormir([](int) {});
        definirVisao(&visao);
    }
    void TearDown() override {
        definirVisao(nullptr);
        definirDormir({});
        conexoesExportacao().banco.fechar();
    }
    fs::path exp() const { return d / "exp"; }
    fs::path remoto(const std::string& nome) const { return srv.raiz() / "www" / "ftpclientes" / kCnpj / nome; }
    std::string sai() const { return lerArquivo(exp() / "sai.txt"); }
    std::string log() const {
        std::error_code ec;
        return fs::exists(gPastaPrograma / "log.txt", ec) ? lerArquivo(gPastaPrograma / "log.txt") : "";
    }
    // One export request of the ERP: its tables, then the run.
    void exportar() {
        test::gerarTabelasErp(exp(), "--usuarios 2 --produtos 20 --clientes 5 --empresas 1 --parametros 1");
        atualizarAll(exp(), 1);
        conexoesExportacao().banco.fechar();
    }

    test::FtpServer srv{test::FtpServerOpcoes{.bytesPorSegundo = 400 * 1024}};
    test::TempDir d;
    VisaoProgresso visao;
};

TEST_F(FaultFtpUpload, ServerKilledMidUploadEndsWithErroAndTheNextRequestPublishes) {
    bool morto = false;
    visao.aoProgredir = [&](int posicao, int maximo) {
        if (maximo > 1000 && posicao > 1536 * 1024 && srv.running()) {
            srv.stop();
            morto = true;
        }
    };
    exportar();
    ASSERT_TRUE(morto) << "the upload ended before the server was killed\n" << log();
    EXPECT_EQ(paraUtf8(sai(), CodePage::Cp1252).rfind("erro\r\nenvioFtp() -> retaguarda.db não enviado: Store ", 0), 0u)
        << log();
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao conectar: ")) << log();
    EXPECT_FALSE(fs::exists(remoto("matriz.txt")));
    ASSERT_TRUE(fs::exists(exp() / "retaguarda.db"));
    EXPECT_GT(fs::file_size(exp() / "retaguarda.db"), static_cast<std::uintmax_t>(kBytesLastro));

    visao.aoProgredir = {};
    srv.start();
    exportar();
    EXPECT_EQ(sai(), "ok\r\n") << log();
    const std::string publicado = lerArquivo(exp() / "retaguarda.db");
    EXPECT_EQ(lerArquivo(remoto("retaguarda.db")), publicado);
    EXPECT_EQ(lerArquivo(remoto("matriz.txt")), md5Texto(publicado) + "\r\n");
}

}  // namespace
}  // namespace zarn
