// Faults of the ERP's tables: a DBF file cut short while the reader is in the middle of it, and an export
// run that meets it. The run must end with "erro", keep the last publication and the table, and the next
// request with a whole table must publish every row.
#include "dbf/DbfReader.h"

#include <filesystem>
#include <string>

#include "ExportTestSupport.h"
#include "FaultTestSupport.h"
#include "MonitorEngine.h"
#include "MonitorState.h"
#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/SqliteDb.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// Enough products for the table to span several read-ahead blocks of the reader.
constexpr int kProdutos = 3000;

// Size of prd.dbf with only its first `registros` records (and half of the next one).
std::uintmax_t tamanhoAte(const DbfCabecalho& cab, std::uint32_t registros) {
    return cab.tamCabecalho + static_cast<std::uintmax_t>(cab.tamRegistro) * registros + cab.tamRegistro / 2;
}

// A view that runs code when the export shows a given message: the moment the step has opened its table.
class VisaoComGatilho : public test::VisaoGravada {
public:
    void mensagem(const std::string& texto) override {
        VisaoGravada::mensagem(texto);
        if (texto == quando && acao) {
            auto a = std::move(acao);
            acao = {};
            a();
        }
    }
    std::string quando;
    std::function<void()> acao;
};

class FaultDbf : public test::PastaExportacao {
protected:
    void SetUp() override {
        PastaExportacao::SetUp();
        definirVisao(&visaoGatilho);
        gTmpRetaguarda1 = (d / "tmp_retaguarda.db").string();
        gConnStrExport1 = "Mode=Read;Initial Catalog=" + d.path().string();
    }
    long long publicados(const std::string& tabela) {
        SqliteDb db(d / "retaguarda.db", SqliteDb::Modo::Leitura);
        return std::stoll(db.valorTexto("select count(*) from " + tabela).value_or("-1"));
    }
    void pedirExportacao() { test::escreverArquivo(d / "export.txt", "EXPORTAR DADOS\r\n"); }

    VisaoComGatilho visaoGatilho;
    test::JobsReais jobs;
};

TEST_F(FaultDbf, ReaderCutShortMidFileRaisesAfterTheWholeRecords) {
    test::gerarTabelasErp(d.path(), "--tabelas prd --writer raw --produtos " + std::to_string(kProdutos));
    DbfReader r(d.path(), "prd");
    ASSERT_TRUE(r.proximo());
    const std::uint32_t restam = kProdutos / 2;
    fs::resize_file(r.arquivo(), tamanhoAte(r.cabecalho(), restam));

    const int cod = r.indice("COD_RED");
    std::uint32_t lidos = 1;
    try {
        while (r.proximo()) {
            ++lidos;
            ASSERT_EQ(r.numero(cod), static_cast<double>(lidos)) << "record " << lidos;
        }
        FAIL() << "a table cut short read to its end as if whole (" << lidos << " records)";
    } catch (const ErroArquivo& e) {
        EXPECT_TRUE(contains(e.what(), "truncated")) << e.what();
    }
    EXPECT_LE(lidos, restam);
}

TEST_F(FaultDbf, ExportOfATableCutWhileReadEndsWithErroAndTheNextRequestPublishesAll) {
    const std::string tabelas = "--produtos " + std::to_string(kProdutos) + " --writer raw";
    test::gerarTabelasErp(d.path(), tabelas);
    test::escreverArquivo(d / "retaguarda.db", "publicação anterior");
    MonitorEngine engine(jobs);

    // The ERP's copy of prd.dbf stops halfway while the products step reads it.
    visaoGatilho.quando = "Lendo DBF de prdodutos";
    visaoGatilho.acao = [&] {
        DbfReader cab(d / "prd.dbf");
        fs::resize_file(d / "prd.dbf", tamanhoAte(cab.cabecalho(), kProdutos / 2));
    };
    pedirExportacao();
    engine.tickExportacao();
    ASSERT_FALSE(visaoGatilho.acao) << "the products step never started";
    EXPECT_FALSE(gExportando);
    EXPECT_FALSE(existe("export.txt"));
    EXPECT_TRUE(startsWith(sai(), "erro")) << sai();
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao atualizar produtos da empresa 1")) << log();
    EXPECT_EQ(test::lerArquivo(d / "retaguarda.db"), "publicação anterior");
    EXPECT_TRUE(existe("prd.dbf"));

    // The ERP writes its tables again and asks once more.
    test::gerarTabelasErp(d.path(), tabelas);
    pedirExportacao();
    engine.tickExportacao();
    EXPECT_TRUE(startsWith(sai(), "ok")) << sai() << log();
    EXPECT_EQ(publicados("produtos"), kProdutos);
    EXPECT_FALSE(existe("prd.dbf"));
}

}  // namespace
}  // namespace zarn
