// The order-file set in an import folder: each stage a kill can stop it at, as its marks show it, and what
// the recovery then does, against the real site (the private MariaDB server) and a set the import wrote.
#include "orders/ConjuntoArquivosPedidos.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "SiteOrdersFixture.h"
#include "orders/ImportWorker.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

class ConjuntoArquivos : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        gConfig.usaNotaFiscal = true;
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        gConexao = conexao();
        // Orders 301 and 302, one item each.
        for (const int numero : {301, 302})
            db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, total) VALUES (" +
                          std::to_string(numero) + ", '7', -1, 1);INSERT INTO " + t("itens") +
                          " (numPedido, identificacao, codItem, quantidade, valor, subTotal) VALUES (" +
                          std::to_string(numero) + ", '7', " + std::to_string(numero * 10) + ", 1, 1, 1)");
    }

    // A whole set, written by the import: the three final names, stillCommit.xml, the orders marked written.
    void conjuntoEscrito() {
        for (const auto& e : fs::directory_iterator(tmp / "imp")) fs::remove(e.path());
        db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N', sttrivo = 'N'");
        TTPedidos().Execute();
        ASSERT_EQ(nomes(), (std::set<std::string>{"it_ped.dbf", "pedidos.dbf", "st_ped.dbf", "stillCommit.xml"}))
            << log();
        ASSERT_EQ(escritos(), 2);
    }
    std::set<std::string> nomes() const {
        std::set<std::string> r;
        for (const auto& e : fs::directory_iterator(tmp / "imp")) r.insert(e.path().filename().string());
        return r;
    }
    int escritos() const { return std::stoi(valor("SELECT COUNT(*) FROM " + t("pedidos") + " WHERE standroid = 'S'")); }
    void mover(const char* de, const char* para) const { fs::rename(imp(de), imp(para)); }
    void desfazerMovimentos() const {
        mover("pedidos.dbf", "ped_tmp.dbf");
        mover("it_ped.dbf", "itp_tmp.dbf");
        mover("st_ped.dbf", "stp_tmp.dbf");
    }
    // The work files published, stillCommit.xml not yet written nor the orders marked.
    void naoRegistrado() {
        desfazerMovimentos();
        fs::remove(imp("stillCommit.xml"));
        db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
    }
};

// Every stage, the record of a recorded set sound or not, and a folder without a set: the stage found,
// the action the table gives it, and what the folder, the site's marks and the log hold after.
TEST_F(ConjuntoArquivos, TheRecoveryTakesEachStageAsItsTableSays) {
    const std::set<std::string> kFinais = {"it_ped.dbf", "pedidos.dbf", "st_ped.dbf", "stillCommit.xml"};
    const std::set<std::string> kNada;
    struct Caso {
        const char* nome;
        std::function<void()> arrumar;  // from the whole set to the folder a kill left
        bool temporarios;
        std::optional<EtapaConjunto> etapa;
        AcaoRecuperacao acao;
        bool pronto;  // recuperarArquivosPedidos's result
        std::set<std::string> depois;
        int escritos;                     // orders marked written on the site after
        std::vector<std::string> linhas;  // in log.txt after
    };
    const std::string pasta = (tmp / "imp").string();
    const Caso casos[] = {
        {"no set",
         [&] {
             for (const auto& f : kFinais) fs::remove(imp(f.c_str()));
         },
         false,
         std::nullopt,
         AcaoRecuperacao::Nada,
         true,
         kNada,
         2,
         {}},
        {"the ERP's set, whole", [] {}, false, std::nullopt, AcaoRecuperacao::Nada, true, kFinais, 2, {}},
        {"copying the templates",
         [&] {
             for (const auto& f : kFinais) fs::remove(imp(f.c_str()));
             test::escreverArquivo(imp("ped_tmp.dbf.0123456789ab.tmp"), "");
             test::escreverArquivo(imp("stp_tmp.dbf.0123456789ab.tmp"), "half");
         },
         true,
         EtapaConjunto::Preenchendo,
         AcaoRecuperacao::Nada,
         true,
         kNada,
         2,
         {" Arquivos temporários removidos: 1 de " + pasta + "/ped_tmp.dbf",
          " Arquivos temporários removidos: 1 de " + pasta + "/stp_tmp.dbf"}},
        {"published, not recorded",
         [&] {
             naoRegistrado();
             test::escreverArquivo(imp("stillCommit.xml.0123456789ab.tmp"), "<DATAP");
         },
         true,
         EtapaConjunto::Gravado,
         AcaoRecuperacao::Remover,
         true,
         kNada,
         0,
         {" Arquivos de pedidos incompletos removidos de " + pasta + ": ped_tmp.dbf, itp_tmp.dbf, stp_tmp.dbf"}},
        {"publishing: one work name of three",
         [&] {
             naoRegistrado();
             mover("itp_tmp.dbf", "itp_tmp.dbf.0123456789ab.tmp");
             fs::remove(imp("stp_tmp.dbf"));
         },
         true,
         EtapaConjunto::Gravado,
         AcaoRecuperacao::Remover,
         true,
         kNada,
         0,
         {" Arquivos de pedidos incompletos removidos de " + pasta + ": ped_tmp.dbf"}},
        {"recorded, the written mark missing",
         [&] {
             desfazerMovimentos();
             db().executar("UPDATE " + t("pedidos") + " SET standroid = 'N'");
         },
         false,
         EtapaConjunto::Registrado,
         AcaoRecuperacao::Remarcar,
         true,
         kFinais,
         2,
         {" Arquivos de pedidos interrompidos concluídos em " + pasta + ": it_ped.dbf, st_ped.dbf, pedidos.dbf"}},
        {"recorded, the record damaged since",
         [&] {
             desfazerMovimentos();
             test::escreverArquivo(imp("stillCommit.xml"), "<?xml version=\"1.0\"?><DATAPACKET");
         },
         false,
         EtapaConjunto::Registrado,
         AcaoRecuperacao::Remarcar,
         true,
         kNada,
         0,
         {" Erro: " + pasta + "/stillCommit.xml vazio ou danificado: Invalid data packet: ",
          " Arquivos de pedidos incompletos removidos de " + pasta + ": ped_tmp.dbf, itp_tmp.dbf, stp_tmp.dbf"}},
        {"recorded, the record emptied since",
         [&] {
             desfazerMovimentos();
             DataSet d;
             d.carregarXml(imp("stillCommit.xml"));
             d.esvaziar();
             test::escreverArquivo(imp("stillCommit.xml"), d.paraXml());
         },
         false,
         EtapaConjunto::Registrado,
         AcaoRecuperacao::Remarcar,
         true,
         kNada,
         0,
         {" Erro: " + pasta + "/stillCommit.xml vazio ou danificado: sem pedidos",
          " Arquivos de pedidos incompletos removidos de " + pasta + ": ped_tmp.dbf, itp_tmp.dbf, stp_tmp.dbf"}},
        // A record that cannot be read says nothing of what the set holds: the set waits, as it is.
        {"recorded, the record a link",
         [&] {
             desfazerMovimentos();
             fs::rename(imp("stillCommit.xml"), tmp / "fora.xml");
             fs::create_symlink(tmp / "fora.xml", imp("stillCommit.xml"));
         },
         false,
         EtapaConjunto::Registrado,
         AcaoRecuperacao::Remarcar,
         false,
         {"itp_tmp.dbf", "ped_tmp.dbf", "stillCommit.xml", "stp_tmp.dbf"},
         2,
         {" Erro: Arquivos de pedidos pendentes em " + pasta + " aguardam o site: "}},
        {"moving: pedidos.dbf not yet",
         [&] { mover("pedidos.dbf", "ped_tmp.dbf"); },
         false,
         EtapaConjunto::Movendo,
         AcaoRecuperacao::Concluir,
         true,
         kFinais,
         2,
         {" Arquivos de pedidos interrompidos concluídos em " + pasta + ": pedidos.dbf"}},
        {"moving: st_ped.dbf and pedidos.dbf not yet",
         [&] {
             mover("pedidos.dbf", "ped_tmp.dbf");
             mover("st_ped.dbf", "stp_tmp.dbf");
         },
         false,
         EtapaConjunto::Movendo,
         AcaoRecuperacao::Concluir,
         true,
         kFinais,
         2,
         {" Arquivos de pedidos interrompidos concluídos em " + pasta + ": st_ped.dbf, pedidos.dbf"}},
        {"moved, a work file left over",
         [&] { fs::copy_file(imp("it_ped.dbf"), imp("itp_tmp.dbf")); },
         false,
         EtapaConjunto::Movido,
         AcaoRecuperacao::Remover,
         true,
         kFinais,
         2,
         {" Arquivos de pedidos incompletos removidos de " + pasta + ": itp_tmp.dbf"}},
    };
    std::set<EtapaConjunto> vistas;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        conjuntoEscrito();
        c.arrumar();
        fs::remove(tmp / "home" / "log.txt");
        if (!c.temporarios) {
            // The stage is told by the names alone once the temporaries are gone.
            EXPECT_EQ(etapaEncontrada(tmp / "imp", false), c.etapa);
        }
        if (c.etapa) {
            vistas.insert(*c.etapa);
            EXPECT_EQ(acaoRecuperacao(*c.etapa), c.acao);
        }
        EXPECT_EQ(recuperarArquivosPedidos(tmp / "imp", p), c.pronto) << log();
        EXPECT_EQ(nomes(), c.depois) << log();
        EXPECT_EQ(escritos(), c.escritos);
        const std::string l = log();
        for (const std::string& linha : c.linhas) EXPECT_NE(l.find(linha), std::string::npos) << linha << "\n" << l;
        if (c.linhas.empty()) {
            EXPECT_EQ(l, "");
        }
        // A second pass finds nothing more to do with a folder that is ready.
        if (c.pronto) {
            EXPECT_EQ(etapaEncontrada(tmp / "imp", false), std::nullopt);
        }
    }
    // Every stage of the set is among the cases.
    for (const EtapaConjunto e : kEtapasConjunto) EXPECT_TRUE(vistas.count(e)) << static_cast<int>(e);
}

// The one reading of stillCommit.xml, as the recovery and the replay of the read commits both take it.
TEST_F(ConjuntoArquivos, StillCommitIsReadOnceForBothItsReaders) {
    conjuntoEscrito();
    const fs::path still = imp("stillCommit.xml");
    DataSet ds;
    EXPECT_EQ(lerStillCommit(still, ds), "");
    EXPECT_EQ(ds.quantidade(), 2);
    test::escreverArquivo(still, "");
    EXPECT_NE(lerStillCommit(still, ds), "");
    fs::remove(still);
    EXPECT_THROW(lerStillCommit(still, ds), ErroArquivo);
}

}  // namespace
}  // namespace zarn
