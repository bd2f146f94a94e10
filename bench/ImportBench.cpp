// Import of 10,000 orders with 100,000 items from a private MariaDB server into the three ERP order
// files, beside the time the C client alone takes to read the same rows (one select of the orders, one of
// their items). Then a site with history: 3,000 new orders and 600 taken ones, every fifth number on two
// routes, read with the items table as older installations have it (no index on the order's number and
// route) and after the table check has given it one. Each measurement runs in a child process of its own,
// so that its peak memory is its own.
#include <mysql.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MariaDbServer.h"
#include "Medida.h"
#include "TempDir.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"
#include "orders/ImportState.h"
#include "orders/ImportWorker.h"
#include "orders/OrderFiles.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;

namespace {

constexpr int kPedidos = 10000;
constexpr int kItensPorPedido = 10;
constexpr int kNovosHistorico = 3000;
constexpr int kTomadosHistorico = 600;
const std::string kPrefixo = "12345678";

// The orders and their items: numbers 1..novos+tomados, the first `tomados` already taken by the ERP
// (statusRetorno 0); with `duasRotas` every fifth number is on the routes 7 and 10, otherwise each order
// is on route numero % 30.
void popular(const test::MariaDbServer& db, int novos, int tomados, bool duasRotas) {
    db.executar("DROP TABLE IF EXISTS zarn.`" + kPrefixo + "pedidos`, zarn.`" + kPrefixo + "itens`");
    if (!TPedidos::criarTabelas(kPrefixo, nullptr) || !TPedidos::verificarTabelas(kPrefixo, nullptr))
        throw std::runtime_error("cannot create the tables");
    const int total = novos + tomados;
    for (int lote = 0; lote < total; lote += 1000) {
        std::string ped =
            "INSERT INTO zarn.`" + kPrefixo +
            "pedidos` (numero, vendedor, codCliente, nFant, razao, cnpj, ie, fone, email, data, subTotal,"
            " desconto, totVenda, totBonif, total, identificacao, usuario, obs, prazo, conPag, statusRetorno,"
            " contato, cep, uf, cidade, bairro, endereco, numeroCli) VALUES ";
        std::string it = "INSERT INTO zarn.`" + kPrefixo +
                         "itens` (numPedido, codItem, descricao, un, quantidade, quantidade_f, valor, data, subTotal,"
                         " identificacao) VALUES ";
        bool primeiro = true;
        for (int n = lote + 1; n <= std::min(total, lote + 1000); ++n) {
            const std::string s = std::to_string(n);
            std::vector<std::string> rotas{std::to_string(n % 30)};
            if (duasRotas) rotas = n % 5 ? std::vector<std::string>{"7"} : std::vector<std::string>{"7", "10"};
            for (const std::string& rota : rotas) {
                ped += std::string(primeiro ? "" : ",") + "(" + s + ", " + std::to_string(n % 40) + ", " + s +
                       ", 'Mercadinho São José " + s + "', 'Comércio de Alimentos " + s +
                       " Ltda', '11.222.333/0001-44', '123456789', '(81) 3333-4444', 'compras" + s +
                       "@exemplo.com.br', '20/12/2024', 1234.5, 10.25, 1224.25, 0, 1224.25, '" + rota +
                       "', 'vendedor', 'Entregar pela manhã, portão lateral', '30/60/90', 'Boleto', " +
                       (n <= tomados ? "0" : "-1") +
                       ", 'Maria', '50000-000', 'PE', 'Recife', 'Boa Vista', 'Rua da Aurora', '123')";
                for (int i = 0; i < kItensPorPedido; ++i)
                    it += std::string(primeiro && i == 0 ? "" : ",") + "(" + s + ", " + std::to_string(1000 + i) +
                          ", 'Produto de exemplo número " + std::to_string(i) + "', 'UN', " + std::to_string(i + 1) +
                          ", " + (i % 3 == 0 ? "2.5" : "NULL") + ", 12.3456, '20/12/2024', 30.864, '" + rota + "')";
                primeiro = false;
            }
        }
        db.executar(ped);
        db.executar(it);
    }
}

// The items table as the site's older installations have it, or an account without ALTER: only its
// primary key.
void tirarIndiceItens(const test::MariaDbServer& db) {
    db.executar("ALTER TABLE zarn.`" + kPrefixo + "itens` DROP INDEX idx_pedido");
}

// The C client alone: the import's two selects, every row fetched.
long lerComClienteC(const test::MariaDbServer& db) {
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, db.host().c_str(), test::MariaDbServer::kUsuario, test::MariaDbServer::kSenha,
                            test::MariaDbServer::kBanco, static_cast<unsigned>(db.porta()), nullptr, 0))
        throw std::runtime_error(mysql_error(m));
    mysql_set_character_set(m, "utf8mb4");
    long linhas = 0;
    std::string ids;
    auto consultar = [&](const std::string& sql, bool guardarIds) {
        if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(m));
        MYSQL_RES* r = mysql_store_result(m);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            ++linhas;
            if (guardarIds) ids += (ids.empty() ? "" : ",") + std::string(row[0] ? row[0] : "0");
        }
        mysql_free_result(r);
    };
    const std::string p = "`" + kPrefixo + "pedidos`", i = "`" + kPrefixo + "itens`";
    consultar(" select * from " + p + " where statusRetorno = -1 order by id desc ", true);
    consultar(" select i.* from " + p + " as p  inner join " + i + " as i  on p.numero = i.numPedido " +
                  " and p.identificacao = i.identificacao  and p.id in ( " + ids + ")  and p.statusRetorno = -1 ",
              false);
    mysql_close(m);
    return linhas;
}

// The import's own reads into the in-memory datasets, without the files.
long lerParaDatasets() {
    gConexao = std::make_unique<TConexao>();
    gConexao->setCnpj(kPrefixo);
    gPedidos = std::make_unique<TPedidos>();
    gItens = std::make_unique<TItens>();
    gPedidos->lerPedidosSite(gConexao.get());
    gItens->lerItensSite(gConexao.get(), false);
    gItens->retorno().abrir();
    gPedidos->retorno().abrir();
    return gPedidos->retorno().quantidade() + gItens->retorno().quantidade();
}

long importar(const fs::path& pasta) {
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(pasta / f);
    gConexao = std::make_unique<TConexao>();
    gConexao->setCnpj(kPrefixo);
    TTPedidos().Execute();
    gItens->retorno().abrir();
    gPedidos->retorno().abrir();
    if (!fs::exists(pasta / "pedidos.dbf")) throw std::runtime_error("the import wrote no files");
    return gPedidos->retorno().quantidade() + gItens->retorno().quantidade();
}

}  // namespace

int main(int argc, char** argv) {
    // --sem-indice: the first run too with the items table as older installations have it (minutes).
    const bool comIndice = !(argc > 1 && std::string(argv[1]) == "--sem-indice");
    try {
        test::MariaDbServer db;
        db.start();
        test::TempDir tmp;
        for (const char* d : {"exp", "imp"}) fs::create_directories(tmp / d);
        definirFormaConexao(FormaConexao::Monitor);
        gPastaPrograma = tmp.path();
        db.escreverIni(tmp / "monitor.ini");
        definirPastaLog(tmp.path());
        definirPastaModelos(fs::path(ZARN_BIN_DIR) / "data");
        gConfig.emp1.path_export = (tmp / "exp").string();
        gConfig.emp1.path_import = (tmp / "imp").string();
        gEmpresaAtual = 1;
        gPathImportAtual = (tmp / "imp").string();
        popular(db, kPedidos, 0, false);
        if (!comIndice) tirarIndiceItens(db);

        std::printf("bench_import: %d orders, %d items, MariaDB on 127.0.0.1%s\n", kPedidos, kPedidos * kItensPorPedido,
                    comIndice ? " (tables as created)" : " (items table without its index)");
        std::printf("%-28s %10s %12s %12s\n", "run", "seconds", "rows/s", "peak RSS MB");
        Medida melhorLeitura, melhorImport;
        for (int rodada = 0; rodada < 3; ++rodada) {
            Medida l = bench::medirOuFalhar([&] { return lerComClienteC(db); });
            Medida d = bench::medirOuFalhar(lerParaDatasets);
            Medida i = bench::medirOuFalhar([&] { return importar(tmp / "imp"); });
            for (auto [nome, m] : {std::pair{"C client read (baseline)", l},
                                   std::pair{"  import's reads to datasets", d}, std::pair{"import to order files", i}})
                std::printf("%-28s %10.3f %12.0f %12.1f\n", nome, m.segundos, m.linhas / m.segundos, m.picoKb / 1024.0);
            if (rodada == 0 || l.segundos < melhorLeitura.segundos) melhorLeitura = l;
            if (rodada == 0 || i.segundos < melhorImport.segundos) melhorImport = i;
        }
        std::printf("best: read %.3f s, import %.3f s, import/read = %.2fx (goal: within 2x)\n", melhorLeitura.segundos,
                    melhorImport.segundos, melhorImport.segundos / melhorLeitura.segundos);
        std::printf("order files: pedidos.dbf %ju bytes, it_ped.dbf %ju bytes\n",
                    static_cast<std::uintmax_t>(fs::file_size(tmp / "imp" / "pedidos.dbf")),
                    static_cast<std::uintmax_t>(fs::file_size(tmp / "imp" / "it_ped.dbf")));

        // A site with history: the items of taken orders stay in the table, and the same number on two
        // routes doubles some orders. Without the index the server compares each order read with each item.
        popular(db, kNovosHistorico, kTomadosHistorico, true);
        std::printf(
            "\nsite with history: %d new orders and %d taken, every fifth number on two routes, "
            "%d items an order\n",
            kNovosHistorico, kTomadosHistorico, kItensPorPedido);
        std::printf("%-40s %10s %12s\n", "import's reads to datasets", "seconds", "rows/s");
        tirarIndiceItens(db);
        const Medida sem = bench::medirOuFalhar(lerParaDatasets);
        std::printf("%-40s %10.3f %12.0f\n", "items table without index (older sites)", sem.segundos,
                    sem.linhas / sem.segundos);
        if (!TPedidos::verificarTabelas(kPrefixo, nullptr)) throw std::runtime_error("the table check failed");
        const Medida com = bench::medirOuFalhar(lerParaDatasets);
        std::printf("%-40s %10.3f %12.0f\n", "after the table check added the index", com.segundos,
                    com.linhas / com.segundos);
        if (sem.linhas != com.linhas) throw std::runtime_error("the two reads returned different rows");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
}
