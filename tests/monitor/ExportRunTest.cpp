#include "export/ExportRun.h"

#include "SqliteDb.h"
#include "TextUtil.h"
#include "ExportTestSupport.h"

namespace zarn {
namespace {

class ExecucaoExportacao : public test::PastaExportacao {
protected:
    void SetUp() override {
        PastaExportacao::SetUp();
        gTmpRetaguarda1 = (d / "tmp_retaguarda.db").string();
        gConnStrExport1 =
            "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
            "Mode=Read;Initial Catalog=" + d.path().string() + "; OLE DB SERVICES = -1";
    }
    long long contarPublicado(const std::string& tabela) {
        SqliteDb db(d / "retaguarda.db", SqliteDb::Modo::Leitura);
        return std::stoll(db.valorTexto("select count(*) from " + tabela).value_or("-1"));
    }
    // Positions of the texts in the log, in order; fails when one is missing or out of order.
    void emOrdem(const std::vector<std::string>& linhas) {
        const std::string l = log();
        size_t pos = 0;
        for (const auto& t : linhas) {
            const size_t p = l.find(t, pos);
            ASSERT_NE(p, std::string::npos) << "missing or out of order: " << t << "\n" << l;
            pos = p + t.size();
        }
    }
};

TEST_F(ExecucaoExportacao, FullRunPublishesEveryRowAndRemovesTheTables) {
    test::gerarTabelasErp(d.path(), "--usuarios 5 --produtos 250 --clientes 30 --empresas 1 --parametros 1");
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "ok")) << sai();
    EXPECT_EQ(contarPublicado("usuarios"), 5);
    EXPECT_EQ(contarPublicado("produtos"), 250);
    EXPECT_EQ(contarPublicado("clientes"), 30);
    EXPECT_EQ(contarPublicado("empresa"), 1);
    EXPECT_EQ(contarPublicado("parametros"), 1);
    for (const char* f : {"usr.dbf", "prd.dbf", "cli.dbf", "emp.dbf", "par.dbf"}) EXPECT_FALSE(existe(f)) << f;
    emOrdem({" *** Atualizando dados da empresa 1 ***", " Inicio de atualização de usuario SQLite",
             " OK: Atualizado usuario SQLite", " Inicio de atualização de produtos SQLite",
             " OK: Atualizado produtos SQLite", " Inicio de atualização de clientes SQLite",
             " OK: Atualizado clientes SQLite", " Inicio de atualização de empresa SQLite",
             " OK: Atualizado empresa SQLite", " Inicio de atualização de parametros SQLite",
             " OK: Atualizado parametros SQLite", " Inicio de Otimização de banco", " OK: Otimizado.",
             " *** Fim de atualização Empresa 1 ***\r\n \r\n"});
    EXPECT_FALSE(contains(log(), "statusPed"));  // usaFTP is not "S"
    EXPECT_TRUE(sonos.empty());
    EXPECT_FALSE(conexoesExportacao().banco.aberto());
    ASSERT_FALSE(visao.mensagens.empty());
    EXPECT_TRUE(startsWith(visao.mensagens.back(), "Atualizado: "));
}

TEST_F(ExecucaoExportacao, WithoutParOnlyTheParameterStepIsSkipped) {
    test::gerarTabelasErp(d.path(), "--tabelas usr,prd,cli,emp");
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "ok"));
    EXPECT_FALSE(contains(log(), "parametros"));
    emOrdem({" OK: Atualizado empresa SQLite", " Inicio de Otimização de banco", " OK: Otimizado."});
}

TEST_F(ExecucaoExportacao, WithoutUsrTheWorkFileIsPublishedUnchanged) {
    test::gerarTabelasErp(d.path(), "--tabelas prd,cli,emp,par");
    {
        SqliteDb db(d / "tmp_retaguarda.db");
        db.executar("insert into produtos(codigo) values(77)");
    }
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "ok"));
    EXPECT_FALSE(contains(log(), "Inicio de atualização"));
    EXPECT_EQ(contarPublicado("produtos"), 1);
    EXPECT_TRUE(existe("prd.dbf"));
}

TEST_F(ExecucaoExportacao, StepErrorLeavesTheOldPublication) {
    test::gerarTabelasErp(d.path());
    test::escreverArquivo(d / "retaguarda.db", "publicação anterior");
    {
        SqliteDb db(d / "tmp_retaguarda.db");
        db.executar("CREATE TRIGGER f BEFORE INSERT ON produtos BEGIN SELECT RAISE(ABORT, 'disco cheio'); END;");
    }
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "erro"));
    EXPECT_EQ(test::lerArquivo(d / "retaguarda.db"), "publicação anterior");
    EXPECT_TRUE(contains(log(), "ERRO: Erro ao atualizar produtos da empresa 1"));
    EXPECT_FALSE(contains(log(), "Fim de atualização"));
    EXPECT_TRUE(existe("prd.dbf"));
    EXPECT_FALSE(existe("usr.dbf"));  // the users step before it finished
}

TEST_F(ExecucaoExportacao, ConnectionFailures) {
    struct Caso {
        const char* nome;
        std::string work;
        std::string conn;
    };
    const Caso casos[] = {
        {"no work file", "", gConnStrExport1},
        {"missing folder", gTmpRetaguarda1, "Initial Catalog=" + (d / "nada").string()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        gTmpRetaguarda1 = c.work;
        gConnStrExport1 = c.conn;
        std::filesystem::remove(d / "log.txt");
        atualizarAll(d.path(), 1);
        EXPECT_TRUE(startsWith(sai(), "erro"));
        emOrdem({" ERRO: Erro ao conectar ao banco de dados (Exportar) - Empresa:1", " Mensagem de erro:"});
        EXPECT_FALSE(contains(log(), "Atualizando dados"));
        EXPECT_FALSE(existe("retaguarda.db"));
    }
}

TEST_F(ExecucaoExportacao, PublicationThatKeepsFailingEndsWithErro) {
    // A folder in the way of retaguarda.db can be neither deleted nor copied over.
    std::filesystem::create_directories(d / "retaguarda.db" / "x");
    atualizarAll(d.path(), 1);
    EXPECT_TRUE(startsWith(sai(), "erro"));
    EXPECT_EQ(sonos, std::vector<int>(static_cast<size_t>(kTentativasPublicacao - 1), 60000));
    emOrdem({" ERRO: Erro ao publicar retaguarda.db - Empresa:1", " Mensagem de erro:",
             " *** Fim de atualização Empresa 1 ***"});
}

TEST_F(ExecucaoExportacao, CompanyTwoReportsInItsOwnFolder) {
    test::TempDir pasta2;
    test::copiarModelo(pasta2.path());
    gConfig.usarEmp2 = "S";
    gConfig.emp2.path_export = pasta2.path().string();
    gTmpRetaguarda2 = (pasta2 / "tmp_retaguarda.db").string();
    gConnStrExport2 = "Mode=ReadWrite;Initial Catalog=" + pasta2.path().string();
    test::gerarTabelasErp(pasta2.path(), "--produtos 3");
    atualizarAll(pasta2.path(), 2);
    EXPECT_TRUE(startsWith(test::lerArquivo(pasta2 / "sai.txt"), "ok"));
    EXPECT_FALSE(existe("sai.txt"));
    EXPECT_TRUE(std::filesystem::exists(pasta2 / "retaguarda.db"));
    EXPECT_TRUE(contains(log(), " *** Atualizando dados da empresa 2 ***"));
    EXPECT_FALSE(gConfig.emp2.produtos.empty());
    EXPECT_TRUE(gConfig.emp1.produtos.empty());
}

}  // namespace
}  // namespace zarn
