// Import of 10,000 orders with 100,000 items from a private MariaDB server into the three ERP order
// files, beside the time the C client alone takes to read the same rows (one select of the orders, one of
// their items). Each measurement runs in a child process of its own, so that its peak memory is its own.
#include <mysql.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Medida.h"
#include "Conexao.h"
#include "ImportState.h"
#include "ImportWorker.h"
#include "LogFiles.h"
#include "MariaDbServer.h"
#include "MonitorConfig.h"
#include "OrderFiles.h"
#include "Pedidos.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;

namespace {

constexpr int kPedidos = 10000;
constexpr int kItensPorPedido = 10;
const std::string kPrefixo = "12345678";



void popular(const test::MariaDbServer& db, bool comIndice) {
    db.executar("DROP TABLE IF EXISTS zarn.`" + kPrefixo + "pedidos`, zarn.`" + kPrefixo + "itens`");
    if (!TPedidos::criarTabelas(kPrefixo, nullptr) || !TPedidos::verificarTabelas(kPrefixo, nullptr))
        throw std::runtime_error("cannot create the tables");
    for (int lote = 0; lote < kPedidos; lote += 1000) {
        std::string ped = "INSERT INTO zarn.`" + kPrefixo +
                          "pedidos` (numero, vendedor, codCliente, nFant, razao, cnpj, ie, fone, email, data, subTotal,"
                          " desconto, totVenda, totBonif, total, identificacao, usuario, obs, prazo, conPag, statusRetorno,"
                          " contato, cep, uf, cidade, bairro, endereco, numeroCli) VALUES ";
        std::string it = "INSERT INTO zarn.`" + kPrefixo +
                         "itens` (numPedido, codItem, descricao, un, quantidade, quantidade_f, valor, data, subTotal,"
                         " identificacao) VALUES ";
        for (int n = lote + 1; n <= lote + 1000; ++n) {
            const std::string s = std::to_string(n);
            ped += std::string(n > lote + 1 ? "," : "") + "(" + s + ", " + std::to_string(n % 40) + ", " + s +
                   ", 'Mercadinho São José " + s + "', 'Comércio de Alimentos " + s +
                   " Ltda', '11.222.333/0001-44', '123456789', '(81) 3333-4444', 'compras" + s +
                   "@exemplo.com.br', '20/12/2024', 1234.5, 10.25, 1224.25, 0, 1224.25, '" + std::to_string(n % 30) +
                   "', 'vendedor', 'Entregar pela manhã, portão lateral', '30/60/90', 'Boleto', -1, 'Maria', "
                   "'50000-000', 'PE', 'Recife', 'Boa Vista', 'Rua da Aurora', '123')";
            for (int i = 0; i < kItensPorPedido; ++i)
                it += std::string(n > lote + 1 || i > 0 ? "," : "") + "(" + s + ", " + std::to_string(1000 + i) +
                      ", 'Produto de exemplo número " + std::to_string(i) + "', 'UN', " + std::to_string(i + 1) +
                      ", " + (i % 3 == 0 ? "2.5" : "NULL") + ", 12.3456, '20/12/2024', 30.864, '" +
                      std::to_string(n % 30) + "')";
        }
        db.executar(ped);
        db.executar(it);
    }
    // The site's tables have no index on the join columns: without one the server's nested-loop join of
    // the items read takes about a minute for this volume, for both runs alike. The index keeps the
    // figures about the client's side (pass --sem-indice to measure the tables as created).
    if (comIndice)
        db.executar("ALTER TABLE zarn.`" + kPrefixo + "itens` ADD INDEX ix_bench (numPedido);"
                    "ALTER TABLE zarn.`" + kPrefixo + "pedidos` ADD INDEX ix_bench (numero)");
}

// The C client alone: the import's two selects, every row fetched.
long lerComClienteC(const test::MariaDbServer& db) {
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, db.host().c_str(), test::MariaDbServer::kUsuario, test::MariaDbServer::kSenha,
                            test::MariaDbServer::kBanco, static_cast<unsigned>(db.porta()), nullptr, 0))
        throw std::runtime_error(mysql_error(m));
    mysql_set_character_set(m, "utf8mb4");
    long linhas = 0;
    std::string lista;
    auto consultar = [&](const std::string& sql, bool guardarNumeros) {
        if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(m));
        MYSQL_RES* r = mysql_store_result(m);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            ++linhas;
            if (guardarNumeros) lista += (lista.empty() ? "" : ",") + std::string(row[1] ? row[1] : "0");
        }
        mysql_free_result(r);
    };
    const std::string p = "`" + kPrefixo + "pedidos`", i = "`" + kPrefixo + "itens`";
    consultar(" select * from " + p + " where statusRetorno = -1 order by id desc ", true);
    consultar(" select i.* from " + p + " as p  inner join " + i + " as i  on p.numero = i.numPedido " +
                  " and p.identificacao = i.identificacao  and i.numPedido in ( " + lista +
                  ")  and p.statusRetorno = -1 ",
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
        popular(db, comIndice);

        std::printf("bench_import: %d orders, %d items, MariaDB on 127.0.0.1%s\n", kPedidos, kPedidos * kItensPorPedido,
                    comIndice ? " (index on the join columns)" : " (tables as created, no index)");
        std::printf("%-28s %10s %12s %12s\n", "run", "seconds", "rows/s", "peak RSS MB");
        Medida melhorLeitura, melhorImport;
        for (int rodada = 0; rodada < 3; ++rodada) {
            Medida l = bench::medirOuFalhar([&] { return lerComClienteC(db); });
            Medida d = bench::medirOuFalhar(lerParaDatasets);
            Medida i = bench::medirOuFalhar([&] { return importar(tmp / "imp"); });
            for (auto [nome, m] : {std::pair{"C client read (baseline)", l}, std::pair{"  import's reads to datasets", d},
                                   std::pair{"import to order files", i}})
                std::printf("%-28s %10.3f %12.0f %12.1f\n", nome, m.segundos, m.linhas / m.segundos, m.picoKb / 1024.0);
            if (rodada == 0 || l.segundos < melhorLeitura.segundos) melhorLeitura = l;
            if (rodada == 0 || i.segundos < melhorImport.segundos) melhorImport = i;
        }
        std::printf("best: read %.3f s, import %.3f s, import/read = %.2fx (goal: within 2x)\n", melhorLeitura.segundos,
                    melhorImport.segundos, melhorImport.segundos / melhorLeitura.segundos);
        std::printf("order files: pedidos.dbf %ju bytes, it_ped.dbf %ju bytes\n",
                    static_cast<std::uintmax_t>(fs::file_size(tmp / "imp" / "pedidos.dbf")),
                    static_cast<std::uintmax_t>(fs::file_size(tmp / "imp" / "it_ped.dbf")));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
}
