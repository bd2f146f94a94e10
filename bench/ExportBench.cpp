// The export of products and clients from DBF into the mobile database, end to end, beside (a) the
// hand-rolled python peer (dbfread + sqlite3 executemany, one transaction) and (b) the bare prepared
// INSERT with a COMMIT every 200 rows. Each run is its own process, so its peak memory is its own.
//   [ZARN_BENCH_DIR=folder] bench_export [products] [clients]        (default 100000 50000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Medida.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/SqliteDb.h"
#include "dbf/DbfReader.h"
#include "export/ArquivoTrabalho.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportSteps.h"
#include "export/SchemaUpkeep.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;

namespace {

// The export's ways end with a status, 0 for success.
Medida medir(const std::function<int()>& f) {
    return bench::medir([&]() -> long { return f() == 0 ? 0 : -1; });
}

// The best of `vezes` runs (the machine's other load only ever slows a run down), each on fresh files.
Medida melhor(int vezes, const std::function<void()>& preparar, const std::function<int()>& f) {
    Medida m;
    for (int i = 0; i < vezes; ++i) {
        preparar();
        const Medida r = medir(f);
        if (i == 0 || (r.ok && r.segundos < m.segundos)) m = r;
    }
    return m;
}

int sistema(const std::string& cmd) { return std::system(cmd.c_str()) == 0 ? 0 : 1; }

void copiarTabelas(const fs::path& de, const fs::path& para, const fs::path& modelo) {
    fs::create_directories(para);
    for (const char* t : {"prd.dbf", "cli.dbf"}) fs::copy_file(de / t, para / t, fs::copy_options::overwrite_existing);
    fs::copy_file(modelo, para / "tmp_retaguarda.db", fs::copy_options::overwrite_existing);
}

// The export steps themselves, on the work file as the export run opens it and closes it (flushed to disk).
int nossa(const fs::path& pasta) {
    gPastaPrograma = pasta;
    definirPastaLog(pasta);
    gConfig.emp1.path_export = pasta.string();
    abrirArquivoTrabalho(conexoesExportacao().banco, pasta / "tmp_retaguarda.db");
    conexoesExportacao().pastaDbf = pasta;
    atualizarProdutos(pasta, 1);
    atualizarClientes(pasta, 1);
    fecharArquivoTrabalho(conexoesExportacao().banco);
    return fs::exists(marcaEscrita(pasta / "tmp_retaguarda.db")) ? 1 : 0;
}

// (b): the same reader, one prepared INSERT per table, plain values, COMMIT every 200 rows.
void carregarPreparado(SqliteDb& db, const fs::path& dbf, const char* tabela, const std::vector<Coluna>& colunas) {
    DbfReader r(dbf);
    std::vector<int> idx;
    for (const auto& c : colunas) idx.push_back(r.indice(c.campo));
    db.executar(std::string("delete from ") + tabela);
    SqliteStmt st = db.preparar(insertComParametros(tabela, colunas));
    db.executar("BEGIN");
    int n = 0;
    std::string texto;
    while (r.proximo()) {
        for (size_t i = 0; i < colunas.size(); ++i) {
            const int p = static_cast<int>(i) + 1;
            if (colunas[i].regra == Regra::Inteiro || colunas[i].regra == Regra::Decimal) {
                const auto v = r.numero(idx[i]);
                st.bind(p, v ? *v : 0.0);
            } else {
                r.texto(idx[i], texto);
                st.bind(p, std::string_view(texto));
            }
        }
        st.executar();
        if (++n == 200) {
            db.executar("COMMIT; BEGIN");
            n = 0;
        }
    }
    db.executar("COMMIT");
}

int preparado(const fs::path& pasta) {
    SqliteDb db(pasta / "tmp_retaguarda.db");
    carregarPreparado(db, pasta / "prd.dbf", "produtos", colunasProdutos());
    carregarPreparado(db, pasta / "cli.dbf", "clientes", colunasClientes());
    return 0;
}

void linha(const char* nome, const Medida& m, long registros) {
    std::printf("%-44s %7.2f s %9.0f rows/s  cpu %6.2f s  peak %6.1f MiB%s\n", nome, m.segundos, registros / m.segundos,
                m.cpu, m.picoKb / 1024.0, m.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const long produtos = argc > 1 ? std::atol(argv[1]) : 100000;
    const long clientes = argc > 2 ? std::atol(argv[2]) : 50000;
    // ZARN_BENCH_DIR picks the file system (for example /dev/shm, where a commit costs no disk flush).
    const char* base = std::getenv("ZARN_BENCH_DIR");
    const fs::path raiz =
        (base && *base ? fs::path(base) : fs::temp_directory_path()) / ("zarn-bench-" + std::to_string(getpid()));
    const fs::path fonte = fs::path(ZARN_SOURCE_DIR);
    fs::create_directories(raiz / "erp");

    // Sample tables (own raw writer, cp1252) and a work file already at the current columns.
    auto gerar = [&](const fs::path& pasta, long p, long c) {
        return sistema("/usr/bin/python3 '" + (fonte / "tests/support/erp_tables.py").string() + "' '" +
                       pasta.string() + "' --tabelas prd,cli --writer raw --produtos " + std::to_string(p) +
                       " --clientes " + std::to_string(c));
    };
    if (gerar(raiz / "erp", produtos, clientes) != 0 || gerar(raiz / "erp10", produtos / 10, clientes / 10) != 0) {
        std::fprintf(stderr, "cannot generate the sample tables\n");
        return 1;
    }
    const fs::path modelo = raiz / "modelo.db";
    fs::copy_file(fs::path(ZARN_BIN_DIR) / "tmp_retaguarda.db", modelo);
    {
        conexoesExportacao().banco.abrir(modelo);
        verificarEstruturaProdutos();
        verificarEstruturaClientes();
        conexoesExportacao().banco.fechar();
    }

    const long registros = produtos + clientes;
    std::printf("export of %ld products (56 columns) and %ld clients (25 columns) from DBF into SQLite, in %s\n",
                produtos, clientes, raiz.parent_path().c_str());

    copiarTabelas(raiz / "erp", raiz / "peer", modelo);
    const Medida a = medir([&] {
        return sistema("/usr/bin/python3 '" + (fonte / "bench/peer_export.py").string() + "' '" +
                       (raiz / "peer").string() + "' '" + (raiz / "peer/tmp_retaguarda.db").string() + "'");
    });
    const int vezes = 3;
    const Medida b = melhor(
        vezes, [&] { copiarTabelas(raiz / "erp", raiz / "prep", modelo); }, [&] { return preparado(raiz / "prep"); });
    const Medida n = melhor(
        vezes, [&] { copiarTabelas(raiz / "erp", raiz / "nossa", modelo); }, [&] { return nossa(raiz / "nossa"); });
    const Medida n10 = melhor(
        vezes, [&] { copiarTabelas(raiz / "erp10", raiz / "nossa10", modelo); },
        [&] { return nossa(raiz / "nossa10"); });

    linha("(a) python peer: dbfread + executemany", a, registros);
    linha("(b) prepared INSERT, COMMIT every 200 rows", b, registros);  // best of 3, as the two below
    linha("export steps (atualizarProdutos+Clientes)", n, registros);
    linha("export steps, a tenth of the records", n10, registros / 10);
    std::printf("speed-up over (a): %.1fx   time against (b): %.2fx   peak memory full/tenth: %.2f\n",
                a.segundos / n.segundos, n.segundos / b.segundos, static_cast<double>(n.picoKb) / n10.picoKb);
    const bool meta = a.segundos / n.segundos >= 8 && n.segundos / b.segundos <= 0.7;
    std::printf("goal: the export at least 8x (a) and at most 0.7x the time of (b): %.1fx, %.2fx (%s)\n",
                a.segundos / n.segundos, n.segundos / b.segundos, meta ? "met" : "NOT met");

    std::error_code ec;
    fs::remove_all(raiz, ec);
    return a.ok && b.ok && n.ok && n10.ok ? 0 : 1;
}
