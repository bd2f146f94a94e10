// The export folder's disk fills up while the export writes its work file: the run ends with "erro",
// the last publication stays whole, the monitor keeps serving, and once there is room the next request
// publishes every row. The folder is a small tmpfs of its own (skipped where mount(2) is not allowed).
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "ExportTestSupport.h"
#include "FaultTestSupport.h"
#include "MonitorEngine.h"
#include "MonitorState.h"
#include "base/TextUtil.h"
#include "db/SqliteDb.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

constexpr int kProdutos = 2000;

// A tmpfs mounted on a folder for the test's life; its size can be changed while mounted.
class Tmpfs {
public:
    explicit Tmpfs(fs::path pasta) : pasta_(std::move(pasta)) {
        fs::create_directories(pasta_);
        if (::mount("tmpfs", pasta_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") == 0)
            montado_ = true;
        else
            erro_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
    }
    bool montado() const { return montado_; }
    const std::string& erro() const { return erro_; }
    bool redimensionar(std::uintmax_t bytes) {
        const std::string opcoes = "size=" + std::to_string(bytes);
        return ::mount("tmpfs", pasta_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, opcoes.c_str()) == 0;
    }
    std::uintmax_t usado() const {
        struct statvfs s {};
        ::statvfs(pasta_.c_str(), &s);
        return static_cast<std::uintmax_t>(s.f_blocks - s.f_bfree) * s.f_frsize;
    }

private:
    fs::path pasta_;
    bool montado_ = false;
    std::string erro_;
};

class FaultDiskFull : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disco.montado())
            GTEST_SKIP() << "no tmpfs for the export folder: mount(2) failed (" << disco.erro() << ")";
        gPastaPrograma = home.path();  // the program's folder (log.txt) is not on the full disk
        definirPastaLog(home.path());
        gConfig = TRecConfig{};
        gConfig.emp1.path_export = pasta.string();
        gConfig.emp1.cnpj = "12345678000190";
        gTmpRetaguarda1 = (pasta / "tmp_retaguarda.db").string();
        gConnStrExport1 = "Mode=Read;Initial Catalog=" + pasta.string();
        definirVisao(&visao);
        definirDormir([this](int ms) { sonos.push_back(ms); });
    }
    void TearDown() override {
        conexoesExportacao().banco.fechar();
        definirVisao(nullptr);
        definirDormir({});
    }
    void tabelasErp() { test::gerarTabelasErp(pasta, "--writer raw --produtos " + std::to_string(kProdutos)); }
    void pedirExportacao() { test::escreverArquivo(pasta / "export.txt", "EXPORTAR DADOS\r\n"); }
    std::string sai() { return test::lerArquivo(pasta / "sai.txt"); }
    std::string log() { return test::lerArquivo(home / "log.txt"); }
    long long publicados(const std::string& tabela) {
        SqliteDb db(pasta / "retaguarda.db", SqliteDb::Modo::Leitura);
        return std::stoll(db.valorTexto("select count(*) from " + tabela).value_or("-1"));
    }

    test::TempDir home;
    test::TempDir raiz;
    fs::path pasta = raiz / "exportar";
    Tmpfs disco{pasta};  // unmounted before `raiz` is removed
    test::VisaoGravada visao;
    std::vector<int> sonos;
    test::JobsReais jobs;
};

TEST_F(FaultDiskFull, FullDiskEndsWithErroAndTheNextRequestAfterRoomIsMadePublishesAll) {
    test::copiarModelo(pasta);
    tabelasErp();
    test::escreverArquivo(pasta / "retaguarda.db", "publicação anterior");
    // Room for what is there and a few pages more: the work file cannot take the products.
    ASSERT_TRUE(disco.redimensionar(disco.usado() + 64 * 1024)) << std::strerror(errno);

    MonitorEngine engine(jobs);
    pedirExportacao();
    engine.tickExportacao();
    EXPECT_FALSE(gExportando);
    EXPECT_FALSE(fs::exists(pasta / "export.txt"));
    EXPECT_TRUE(startsWith(sai(), "erro")) << sai() << "\n" << log();
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao atualizar")) << log();
    EXPECT_EQ(test::lerArquivo(pasta / "retaguarda.db"), "publicação anterior");

    // Room again; the ERP writes its tables anew and asks once more.
    ASSERT_TRUE(disco.redimensionar(64 << 20)) << std::strerror(errno);
    tabelasErp();
    pedirExportacao();
    engine.tickExportacao();
    EXPECT_TRUE(startsWith(sai(), "ok")) << sai() << "\n" << log();
    EXPECT_EQ(publicados("produtos"), kProdutos);
    EXPECT_FALSE(fs::exists(pasta / "prd.dbf"));
}

}  // namespace
}  // namespace zarn
