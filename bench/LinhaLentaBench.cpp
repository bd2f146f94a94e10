// The monitor's work with the site across a slow line: a delaying TCP proxy of our own (25 ms each way,
// so 50 ms a round trip) between the monitor and a private MariaDB server, beside the same work on
// 127.0.0.1. Measured, with the round trips the proxy carried: the catalogue sync's full load and its
// incremental run with 1% of the products and clients changed, the import of orders with their items,
// and the order-status export, beside the opening of a connection alone. Each measurement runs in a
// child process of its own. It prints each job's round trips and added time, its goals and whether
// each is met:
//   - the import: at most 10 round trips, on one connection, and at most 1 s more than on 127.0.0.1;
//   - the order-status export: one exchange per flush (beyond opening its connection);
//   - the incremental sync: at most 2 round trips per table beyond opening its connection and its
//     batches (the round trips that executed a prepared statement), and at most 1 s more;
//   - the full load: multi-row statements (MySQL's way) at most 2x bulk execution.
//   bench_linha [products] [clients] [users] [orders]        (default 20000 2000 50 500)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "ErpFixtures.h"
#include "MariaDbServer.h"
#include "Medida.h"
#include "ProxyAtraso.h"
#include "TempDir.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/Conexao.h"
#include "db/SqliteDb.h"
#include "export/ArquivoTrabalho.h"
#include "export/ExportContext.h"
#include "export/ExportSteps.h"
#include "orders/ImportState.h"
#include "orders/ImportWorker.h"
#include "orders/OrderFiles.h"
#include "orders/Pedidos.h"
#include "orders/SiteSchema.h"
#include "status/StatusPedidos.h"
#include "sync/ConexaoSync.h"
#include "sync/SincronizacaoSite.h"

namespace fs = std::filesystem;
using namespace zarn;

namespace {

const std::string kPrefixo = "12345678000190";
constexpr int kItensPorPedido = 10;

struct Resultado {
    bench::Medida m;
    std::uint64_t idas = 0, conexoes = 0, lotes = 0;
    double extra = 0;  // seconds over the same run on 127.0.0.1 (the slow line's result only)
};

// The catalogue tables the sync walks.
constexpr int kTabelasSync = 3;
// Records of ped_st.dbf per flush of the order-status export: the first after the 51st record, then
// every 51 (a file of odd statuses only, as pedSt writes it).
constexpr int kRegistrosPorFlush = 51;

// The mobile database of the sample ERP tables, through the export steps.
void exportar(const fs::path& pasta, long produtos, long clientes, long usuarios) {
    test::gerarTabelasErp(pasta, "--writer raw --tabelas usr,prd,cli,emp --usuarios " + std::to_string(usuarios) +
                                     " --produtos " + std::to_string(produtos) + " --clientes " +
                                     std::to_string(clientes) + " --empresas 1");
    test::copiarModelo(pasta);
    ConexoesExportacao& cx = conexoesExportacao();
    abrirArquivoTrabalho(cx.banco, pasta / "tmp_retaguarda.db");
    cx.pastaDbf = pasta;
    atualizarUsuarios(pasta, 1);
    atualizarProdutos(pasta, 1);
    atualizarClientes(pasta, 1);
    atualizarEmpresa(pasta, 1);
    fecharArquivoTrabalho(cx.banco);
    fs::copy_file(pasta / "tmp_retaguarda.db", pasta / "retaguarda.db", fs::copy_options::overwrite_existing);
}

void portaNoIni(const fs::path& ini, int porta) {
    IniFile f(ini);
    f.writeString("DADOS", "PORT", std::to_string(porta));
    f.save();
}

long sincronizar() {
    TRecExportacao run;
    run.pIDEmp = 1;
    executarSincronizacaoSite(run);
    return run.vpErro ? -1 : 1;
}

// Orders 1..n of route 7, new, with kItensPorPedido items each.
void pedidos(const test::MariaDbServer& db, int n) {
    if (!TPedidos::criarTabelas(kPrefixo, nullptr) || !TPedidos::verificarTabelas(kPrefixo, nullptr))
        throw std::runtime_error("cannot create the order tables");
    std::string ped = "INSERT INTO zarn.`" + kPrefixo +
                      "pedidos` (numero, vendedor, codCliente, nFant, razao, total, identificacao, usuario, obs,"
                      " statusRetorno, statusInterno, statusTrivo) VALUES ";
    std::string it = "INSERT INTO zarn.`" + kPrefixo +
                     "itens` (numPedido, codItem, descricao, un, quantidade, valor, subTotal, identificacao) VALUES ";
    for (int i = 1; i <= n; ++i) {
        const std::string s = std::to_string(i);
        ped += std::string(i > 1 ? "," : "") + "(" + s + ", 3, " + s + ", 'Mercadinho São José " + s + "', 'Comércio " +
               s + " Ltda', 123.45, '7', 'vendedor', 'Entregar pela manhã', -1, 0, 0)";
        for (int k = 0; k < kItensPorPedido; ++k)
            it += std::string(i > 1 || k > 0 ? "," : "") + "(" + s + ", " + std::to_string(1000 + k) +
                  ", 'Produto número " + std::to_string(k) + "', 'UN', 2, 12.5, 25, '7')";
    }
    db.executar(ped);
    db.executar(it);
}

long importar(const fs::path& pasta) {
    for (const char* f : {"pedidos.dbf", "it_ped.dbf", "st_ped.dbf"}) fs::remove(pasta / f);
    gConexao = std::make_unique<TConexao>();
    gConexao->setCnpj(kPrefixo);
    TTPedidos().Execute();
    if (!fs::exists(pasta / "pedidos.dbf")) return -1;
    return gPedidos->retorno().quantidade() + gItens->retorno().quantidade();
}

void pedSt(const fs::path& arquivo, int n) {
    std::string r = "[";
    for (int i = 1; i <= n; ++i)
        r += (i > 1 ? "," : "") + std::string("[7,") + std::to_string(i) + ",\"" + (i % 2 ? "1" : "3") + "\"," +
             (i % 3 ? "150.5" : "null") + "," + (i % 4 ? "\"ok\"" : "null") + "]";
    test::criarDbf(arquivo, "ROTA N(5,0); PEDIDO N(10,0); STATUS C(1); VALOR_RET N(12,2); OBS_RET C(40)", r + "]");
}

long conectar() {
    TConexao con;
    con.Conectar();
    con.DesConectar();
    return 1;
}

long exportarStatus(const fs::path& pasta) {
    TConexao con;
    con.setCnpj(kPrefixo);
    atualizarStatusPed(pasta, 1, &con);
    return fs::exists(pasta / "ped_st.dbf") ? -1 : 1;
}

void linha(const char* nome, const Resultado& local, Resultado& lenta) {
    lenta.extra = lenta.m.segundos - local.m.segundos;
    std::printf("%-34s %8.2f s %8.2f s %+8.2f s %8llu %6llu %8llu%s\n", nome, local.m.segundos, lenta.m.segundos,
                lenta.extra, static_cast<unsigned long long>(lenta.idas),
                static_cast<unsigned long long>(lenta.conexoes), static_cast<unsigned long long>(lenta.lotes),
                local.m.ok && lenta.m.ok ? "" : "  FAILED");
}

const char* cumprida(bool ok) { return ok ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    const long produtos = argc > 1 ? std::atol(argv[1]) : 20000;
    const long clientes = argc > 2 ? std::atol(argv[2]) : 2000;
    const long usuarios = argc > 3 ? std::atol(argv[3]) : 50;
    const int nPedidos = argc > 4 ? std::atoi(argv[4]) : 500;
    try {
        test::TempDir tmp;
        test::MariaDbServer db;
        db.start();
        bench::ProxyAtraso proxy(db.host(), db.porta(), std::chrono::milliseconds(25));
        const fs::path exp = tmp / "exp", imp = tmp / "imp";
        fs::create_directories(exp);
        fs::create_directories(imp);
        definirFormaConexao(FormaConexao::Monitor);
        gPastaPrograma = tmp.path();
        definirPastaLog(tmp.path());
        definirPastaModelos(fs::path(ZARN_BIN_DIR) / "data");
        db.escreverIni(tmp / "monitor.ini");
        gConfig.emp1.path_export = exp.string();
        gConfig.emp1.path_import = imp.string();
        gConfig.emp1.cnpj = kPrefixo;
        gEmpresaAtual = 1;
        gPathImportAtual = imp.string();
        db.executar("use zarn;\n" + scriptTabelas(kPrefixo));
        exportar(exp, produtos, clientes, usuarios);
        pedidos(db, nPedidos);

        // One way, on 127.0.0.1 or through the proxy, after `preparar`.
        auto medir = [&](bool lenta, const std::function<void()>& preparar, const std::function<long()>& f) {
            portaNoIni(tmp / "monitor.ini", lenta ? proxy.porta() : db.porta());
            preparar();
            proxy.zerar();
            Resultado r;
            r.m = bench::medir(f);
            r.idas = proxy.idasEVoltas();
            r.conexoes = proxy.conexoes();
            r.lotes = proxy.lotes();
            return r;
        };
        auto par = [&](const std::function<void()>& preparar, const std::function<long()>& f) {
            return std::pair{medir(false, preparar, f), medir(true, preparar, f)};
        };

        std::printf("The site across a slow line: %ld products, %ld clients, %ld users; %d orders with %d items\n",
                    produtos, clientes, usuarios, nPedidos, nPedidos * kItensPorPedido);
        std::printf("%-34s %10s %10s %10s %8s %6s %8s\n", "run", "127.0.0.1", "50 ms RTT", "extra", "RTs", "conns",
                    "batches");

        auto [conLocal, conLenta] = par([] {}, conectar);
        linha("opening a connection", conLocal, conLenta);
        const std::uint64_t abrir = conLenta.idas;

        const fs::path banco = exp / "retaguarda.db", old = exp / "retaguarda.db.old";
        auto vazio = [&] {
            fs::remove(old);
            for (const char* t : {"produtos", "clientes", "usuarios"})
                db.executar("truncate table zarn.`" + kPrefixo + t + "`");
        };
        auto contarProdutos = [&] {
            return std::stol(*db.consultar("select count(*) from zarn.`" + kPrefixo + "produtos`")[0][0]);
        };
        auto [cargaLocal, cargaLenta] = par(vazio, sincronizar);
        linha("sync full load", cargaLocal, cargaLenta);
        const bool cargaCompleta = contarProdutos() == produtos;
        // The way a MySQL server (no bulk execution) is written, forced against this one.
        auto [multiLocal, multiLenta] = par(vazio, [] {
            definirModoArraySync(ModoArray::MultiLinha);
            return sincronizar();
        });
        linha("sync full load, multi-row (MySQL)", multiLocal, multiLenta);
        const bool multiCompleta = contarProdutos() == produtos;

        // The old copy is the database as loaded; 1% of the products and clients change after it.
        const fs::path anterior = tmp / "anterior.db";
        fs::copy_file(banco, anterior, fs::copy_options::overwrite_existing);
        {
            SqliteDb l(banco);
            l.executar(
                "update produtos set descricao = descricao || ' novo' where codigo % 100 = 0;"
                "update clientes set nome = nome || ' n' where codigo % 100 = 0");
        }
        auto [incLocal, incLenta] =
            // The rotation leaves the old copy a link of retaguarda.db: it is replaced, never written through.
            par(
                [&] {
                    fs::remove(old);
                    fs::copy_file(anterior, old);
                },
                sincronizar);
        linha("sync incremental, 1% changed", incLocal, incLenta);

        auto [impLocal, impLenta] = par([] {}, [&] { return importar(imp); });
        linha("import of the orders", impLocal, impLenta);

        auto [stLocal, stLenta] =
            par([&] { pedSt(exp / "ped_st.dbf", nPedidos); }, [&] { return exportarStatus(exp); });
        linha("order-status export", stLocal, stLenta);

        const double porFlush = static_cast<double>(stLenta.idas - std::min(stLenta.idas, abrir)) /
                                ((nPedidos + kRegistrosPorFlush - 1) / kRegistrosPorFlush);
        const double porTabela =
            static_cast<double>(incLenta.idas - std::min(incLenta.idas, abrir + incLenta.lotes)) / kTabelasSync;
        std::printf(
            "opening a connection takes %llu round trips; they are left out of the counts per flush and per "
            "table below\n",
            static_cast<unsigned long long>(abrir));
        std::printf("goal: import of the orders at most 10 round trips on one connection: %llu on %llu (%s)\n",
                    static_cast<unsigned long long>(impLenta.idas), static_cast<unsigned long long>(impLenta.conexoes),
                    cumprida(impLenta.idas <= 10 && impLenta.conexoes == 1));
        std::printf("goal: import of the orders over 50 ms at most 1 s more than on 127.0.0.1: %+.2f s (%s)\n",
                    impLenta.extra, cumprida(impLenta.extra <= 1.0));
        std::printf("goal: order-status export one exchange per flush: %.2f (%s)\n", porFlush,
                    cumprida(porFlush <= 1.0));
        std::printf("goal: incremental sync at most 2 round trips per table beyond its batches: %.2f (%s)\n", porTabela,
                    cumprida(porTabela <= 2.0));
        std::printf("goal: incremental sync over 50 ms at most 1 s more than on 127.0.0.1: %+.2f s (%s)\n",
                    incLenta.extra, cumprida(incLenta.extra <= 1.0));
        std::printf("goal: full load over 50 ms, multi-row statements at most 2x bulk execution: %.2fx (%s)\n",
                    multiLenta.m.segundos / cargaLenta.m.segundos,
                    cumprida(multiLenta.m.segundos <= 2 * cargaLenta.m.segundos));
        if (!cargaCompleta || !multiCompleta) std::printf("FAILED: the site table does not hold every product\n");
        return cargaCompleta && multiCompleta && multiLocal.m.ok && multiLenta.m.ok && cargaLocal.m.ok &&
                       cargaLenta.m.ok && incLocal.m.ok && incLenta.m.ok && impLocal.m.ok && impLenta.m.ok &&
                       stLocal.m.ok && stLenta.m.ok && conLocal.m.ok && conLenta.m.ok
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_linha: %s\n", e.what());
        return 1;
    }
}
