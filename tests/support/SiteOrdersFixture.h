// Fixture of the tests on the site's orders, in either program: the shared private MariaDB server, a home
// folder, the ERP folder, the installed order file templates and a fresh company prefix for every test.
// As the monitor (the default), monitor.ini in the home folder pointing at the server, log.txt there and one
// company with export and import folders; as the order desk, the home folder is its own, where the test
// writes config.ini (formaBalcao() turns a monitor's test into the order desk's with one).
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MariaDbServer.h"
#include "TempDir.h"
#include "base/FormaPrograma.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"
#include "orders/ImportState.h"
#include "orders/InvoiceResults.h"
#include "orders/OrderFiles.h"
#include "orders/Pedidos.h"

namespace zarn::test {

class SiteOrdersTest : public ::testing::Test {
protected:
    explicit SiteOrdersTest(FormaConexao forma = FormaConexao::Monitor) : forma_(forma) {}

    static MariaDbServer& db() {
        MariaDbServer& s = MariaDbServer::compartilhado();
        s.start();
        return s;
    }

    void SetUp() override {
        const bool monitor = forma_ == FormaConexao::Monitor;
        for (const char* d : {"home", "trivo"}) std::filesystem::create_directories(tmp / d);
        definirFormaConexao(forma_);
        if (monitor) {
            for (const char* d : {"exp", "imp"}) std::filesystem::create_directories(tmp / d);
            gPastaPrograma = tmp / "home";
            db().escreverIni(tmp / "home" / "monitor.ini");
            definirPastaLog(tmp / "home");
            gConfig = TRecConfig{};
            gConfig.emp1.path_export = (tmp / "exp").string();
            gConfig.emp1.path_import = (tmp / "imp").string();
            gEmpresaAtual = 1;
            gPathImportAtual = (tmp / "imp").string();
            gImportando = false;
        } else {
            definirPastaOrderDesk(tmp / "home");
        }
        definirPastaModelos(std::filesystem::path(ZARN_BIN_DIR) / "data");
        gImportacaoFinalizada = false;
        liberarEstadoImportacao();
        // The prefix's first digit and letter tell the two programs' tables apart on the shared server.
        static int n = 0;
        p = (monitor ? "9" : "7") + std::to_string(::getpid() % 100000) + (monitor ? "x" : "d") + std::to_string(++n);
    }
    // The program's form as the fixture set it up, whatever the test switched to.
    void TearDown() override {
        liberarEstadoImportacao();
        definirFormaConexao(forma_);
    }

    // The order desk's config.ini beside its program (the home folder), with this test's prefix.
    void formaBalcao() {
        definirPastaOrderDesk(tmp / "home");
        db().escreverIni(tmp / "home" / "config.ini");
        IniFile ini(tmp / "home" / "config.ini");
        ini.writeString("DADOS", "CNPJ", p);
        ini.writeString("DADOS", "PATH", (tmp / "trivo").string());
        ini.save();
        definirFormaConexao(FormaConexao::OrderDesk);
    }

    // Company 1 on this test's prefix with its site tables, the invoice system on, its folders read from
    // gConfig by the invoice operations.
    void prepararNotas() {
        ASSERT_TRUE(TPedidos::criarTabelas(p, nullptr));
        ASSERT_TRUE(TPedidos::verificarTabelas(p, nullptr));
        gConfig.emp1.cnpj = p;
        gConfig.usaNotaFiscal = true;
        esquecerEmpresaNotas();
    }

    // A connection object of the program's form on this test's prefix.
    std::unique_ptr<TConexao> conexao() {
        auto c = std::make_unique<TConexao>();
        c->setCnpj(p);
        return c;
    }

    // `zarn`.`<prefix><suffix>` for statements run as root.
    std::string t(const std::string& sufixo) const { return "zarn.`" + p + sufixo + "`"; }
    std::string log() const { return lerArquivo(tmp / "home" / "log.txt"); }
    std::string sai() const { return lerArquivo(tmp / "exp" / "sai.txt"); }
    std::filesystem::path imp(const char* nome) const { return tmp / "imp" / nome; }
    // One value as root ("NULL" for null).
    std::string valor(const std::string& sql) const {
        auto r = db().consultar(sql);
        if (r.empty() || r[0].empty()) return "<no row>";
        return r[0][0] ? *r[0][0] : "NULL";
    }

    // Order `numero` of route 7 with one item, every text as long as its field in the ERP's order files
    // and ending in an accent (the site's columns are as wide or wider). Returns, per order file field
    // ("pedidos.N_FANT", "it_ped.DESCRICAO"), the text it must hold.
    std::map<std::string, std::string> pedidoLarguraTotal(int numero) {
        static const std::vector<std::pair<const char*, std::pair<const char*, int>>> pedido = {
            {"nFant", {"N_FANT", 40}},    {"razao", {"RAZAO", 40}},   {"cnpj", {"CNPJ_CPF", 20}},
            {"ie", {"IE", 40}},           {"fone", {"FONE", 20}},     {"email", {"EMAIL", 100}},
            {"obs", {"OBS", 254}},        {"prazo", {"PRAZO", 100}},  {"conPag", {"CONPAG", 100}},
            {"contato", {"CONTATO", 40}}, {"cep", {"CEP", 20}},       {"uf", {"UF", 2}},
            {"cidade", {"CIDADE", 50}},   {"bairro", {"BAIRRO", 50}}, {"endereco", {"ENDERECO", 60}},
            {"numeroCli", {"NUMERO", 10}}};
        auto texto = [&](const std::string& nome, int largura) {
            std::string s = std::to_string(numero) + nome + " ";
            while (s.size() < static_cast<size_t>(largura) * 2) s += "Ação São João ";
            // Cut by characters (an accented letter is two bytes in UTF-8), then an accent last.
            std::string r;
            for (size_t i = 0, n = 0; i < s.size() && n + 1 < static_cast<size_t>(largura); ++n) {
                size_t fim = i + 1;
                while (fim < s.size() && (static_cast<unsigned char>(s[fim]) & 0xC0) == 0x80) ++fim;
                r.append(s, i, fim - i);
                i = fim;
            }
            return r + "ç";
        };
        std::map<std::string, std::string> esperado;
        std::string colunas = "numero, identificacao, statusRetorno", valores = std::to_string(numero) + ", '7', -1";
        for (const auto& [coluna, campo] : pedido) {
            const std::string v = texto(coluna, campo.second);
            colunas += std::string(", ") + coluna;
            valores += ", '" + v + "'";
            esperado[std::string("pedidos.") + campo.first] = v;
        }
        const std::string descricao = texto("descricao", 100);
        esperado["it_ped.DESCRICAO"] = descricao;
        db().executar("INSERT INTO " + t("pedidos") + " (" + colunas + ") VALUES (" + valores +
                      ");"
                      "INSERT INTO " +
                      t("itens") +
                      " (numPedido, codItem, descricao, quantidade, valor, subTotal,"
                      " identificacao) VALUES (" +
                      std::to_string(numero) + ", 1, '" + descricao + "', 1, 1, 1, '7')");
        return esperado;
    }

    TempDir tmp;
    std::string p;

private:
    FormaConexao forma_;
};

}  // namespace zarn::test
