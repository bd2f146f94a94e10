// What the export tests share: an export folder with the work file and the connections of a run on it,
// a view that records what the steps show, and sleeps recorded instead of slept.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErpFixtures.h"
#include "TempDir.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "export/ExportContext.h"
#include "services/MonitorServices.h"

namespace zarn::test {

class VisaoGravada : public MonitorView {
public:
    void datasEmpresa(int empresa, const TRecEmp* /*emp*/) override { datas.push_back(empresa); }
    void mensagem(const std::string& texto) override { mensagens.push_back(texto); }
    void progresso(bool, int, int) override { ++progressos; }
    std::vector<int> datas;
    std::vector<std::string> mensagens;
    int progressos = 0;
};

class PastaExportacao : public ::testing::Test {
protected:
    void SetUp() override {
        gPastaPrograma = d.path();
        definirPastaLog(d.path());
        gConfig = TRecConfig{};
        gConfig.emp1.path_export = d.path().string();
        gConfig.emp1.cnpj = "12345678000190";
        copiarModelo(d.path());
        definirVisao(&visao);
        definirDormir([this](int ms) { sonos.push_back(ms); });
    }
    void TearDown() override {
        conexoesExportacao().banco.fechar();
        definirVisao(nullptr);
        definirDormir({});
    }
    // The connections as the run leaves them for its steps.
    void conectar() {
        conexoesExportacao().banco.abrir(d / "tmp_retaguarda.db");
        conexoesExportacao().pastaDbf = d.path();
    }
    long long contar(const std::string& tabela) {
        SqliteDb db(d / "tmp_retaguarda.db", SqliteDb::Modo::Leitura);
        return std::stoll(db.valorTexto("select count(*) from " + tabela).value_or("-1"));
    }
    std::string log() { return lerArquivo(d / "log.txt"); }
    std::string sai() { return lerArquivo(d / "sai.txt"); }
    bool existe(const char* nome) { return std::filesystem::exists(d / nome); }
    // A real fault of the database: the insert of one code aborts.
    void falharNoCodigo(SqliteDb& db, const std::string& tabela, int codigo) {
        db.executar("CREATE TRIGGER falha_" + tabela + " BEFORE INSERT ON " + tabela + " WHEN NEW.codigo = " +
                    std::to_string(codigo) + " BEGIN SELECT RAISE(ABORT, 'falha de teste'); END;");
    }

    TempDir d;
    VisaoGravada visao;
    std::vector<int> sonos;
};

}  // namespace zarn::test
