// The export of products and clients from DBF into the mobile database, end to end, beside (a) the
// hand-rolled python peer (dbfread + sqlite3 executemany, one transaction), (b) the bare prepared INSERT with
// a COMMIT every 200 rows, and (c) the one-transaction limit: the export's own reading into one prepared
// INSERT, one transaction, nothing else. At each size; each run is its own process, so its peak memory is
// its own.
//   [ZARN_BENCH_DIR=folder] bench_export [products clients]...   (default 100000 50000 300000 100000)
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Medida.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/SqliteDb.h"
#include "dbf/DbfReader.h"
#include "export/ArquivoTrabalho.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/ExportSteps.h"
#include "export/LeituraAntecipada.h"
#include "export/SchemaUpkeep.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;

namespace {

// The export at most this many times the one-transaction limit (c), at every size; and, as before, at least
// this many times faster than the python peer (a) and at most this share of the time of (b).
constexpr double kMetaLimite = 1.1;
constexpr double kMetaPeer = 8;
constexpr double kMetaLotes = 0.7;

// The export's ways end with a status, 0 for success.
Medida medir(const std::function<int()>& f) {
    return bench::medir([&]() -> long { return f() == 0 ? 0 : -1; });
}

// One way of loading: how its folder is made fresh, and the way itself.
struct Forma {
    std::function<void()> preparar;
    std::function<int()> executar;
    Medida melhor;
};

// The best of `vezes` runs of each way (the machine's other load only ever slows a run down), each on fresh
// files, the ways taking turns so that a slow spell of the machine falls on all of them.
void melhores(int vezes, std::vector<Forma*> formas) {
    for (int i = 0; i < vezes; ++i)
        for (Forma* f : formas) {
            f->preparar();
            const Medida r = medir(f->executar);
            if (i == 0 || (r.ok && r.segundos < f->melhor.segundos)) f->melhor = r;
        }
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

// (c), the one-transaction limit: the export's own reading (the DBF read and converted by its rules a few
// blocks ahead on a thread of its own, LeituraAntecipada) into one prepared INSERT per table, both tables in
// one transaction, straight on SQLite's API with the least it offers: no connection mutex, texts bound where
// the reader keeps them, the journal in memory and no wait for the disk until one flush of the file at the
// end (the export's work file ends flushed too). What is left is the reading and SQLite's own writing.
void executarLimite(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

void carregarLimite(sqlite3* db, const fs::path& dbf, const char* tabela, const std::vector<Coluna>& colunas) {
    DbfReader r(dbf);
    executarLimite(db, (std::string("delete from ") + tabela).c_str());
    const std::string sql = insertComParametros(tabela, colunas);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    LeituraAntecipada leitura(r, colunas);
    // A row's texts stay where the reader put them until its next proximo(), after this row's step.
    while (const std::vector<ValorSql>* valores = leitura.proximo()) {
        for (std::size_t i = 0; i < valores->size(); ++i) {
            const ValorSql& v = (*valores)[i];
            const int p = static_cast<int>(i) + 1;
            switch (v.tipo) {
            case ValorSql::Tipo::Inteiro: sqlite3_bind_int64(st, p, v.inteiro); break;
            case ValorSql::Tipo::Real: sqlite3_bind_double(st, p, v.real); break;
            case ValorSql::Tipo::Texto:
                sqlite3_bind_text64(st, p, v.texto.data(), v.texto.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            const std::string erro = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            throw std::runtime_error(erro);
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

int limite(const fs::path& pasta) {
    const fs::path arquivo = pasta / "tmp_retaguarda.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(arquivo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    try {
        executarLimite(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN");
        carregarLimite(db, pasta / "prd.dbf", "produtos", colunasProdutos());
        carregarLimite(db, pasta / "cli.dbf", "clientes", colunasClientes());
        executarLimite(db, "COMMIT");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    const bool gravado = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return gravado ? 0 : 1;
}

void linha(const char* nome, const Medida& m, long registros) {
    std::printf("%-46s %7.2f s %9.0f rows/s  cpu %6.2f s  peak %6.1f MiB%s\n", nome, m.segundos, registros / m.segundos,
                m.cpu, m.picoKb / 1024.0, m.ok ? "" : "  FAILED");
}

struct Tamanho {
    long produtos;
    long clientes;
};

// What one size gave: the export's speed-up over (a), its time against (b) and (c), and whether every way ran.
struct Resultado {
    double sobrePeer = 0;
    double contraLotes = 0;
    double contraLimite = 0;
    bool ok = false;
};

Resultado medirTamanho(const fs::path& raiz, const Tamanho& t) {
    const fs::path fonte = fs::path(ZARN_SOURCE_DIR);
    const fs::path aqui = raiz / std::to_string(t.produtos);
    fs::create_directories(aqui);

    // Sample tables (own raw writer, cp1252) and a work file already at the current columns.
    auto gerar = [&](const fs::path& pasta, long p, long c) {
        return sistema("/usr/bin/python3 '" + (fonte / "tests/support/erp_tables.py").string() + "' '" +
                       pasta.string() + "' --tabelas prd,cli --writer raw --produtos " + std::to_string(p) +
                       " --clientes " + std::to_string(c));
    };
    if (gerar(aqui / "erp", t.produtos, t.clientes) != 0 ||
        gerar(aqui / "erp10", t.produtos / 10, t.clientes / 10) != 0) {
        std::fprintf(stderr, "cannot generate the sample tables\n");
        return {};
    }
    const fs::path modelo = aqui / "modelo.db";
    fs::copy_file(fs::path(ZARN_BIN_DIR) / "tmp_retaguarda.db", modelo);
    {
        conexoesExportacao().banco.abrir(modelo);
        verificarEstruturaProdutos();
        verificarEstruturaClientes();
        conexoesExportacao().banco.fechar();
    }

    const long registros = t.produtos + t.clientes;
    std::printf("export of %ld products (56 columns) and %ld clients (25 columns) from DBF into SQLite, in %s\n",
                t.produtos, t.clientes, raiz.parent_path().c_str());

    copiarTabelas(aqui / "erp", aqui / "peer", modelo);
    const Medida a = medir([&] {
        return sistema("/usr/bin/python3 '" + (fonte / "bench/peer_export.py").string() + "' '" +
                       (aqui / "peer").string() + "' '" + (aqui / "peer/tmp_retaguarda.db").string() + "'");
    });
    auto forma = [&](const char* pasta, const char* erp, int (*f)(const fs::path&)) {
        return Forma{[=] { copiarTabelas(aqui / erp, aqui / pasta, modelo); }, [=] { return f(aqui / pasta); }, {}};
    };
    Forma b = forma("prep", "erp", preparado);
    Forma c = forma("limite", "erp", limite);
    Forma n = forma("nossa", "erp", nossa);
    Forma n10 = forma("nossa10", "erp10", nossa);
    melhores(3, {&b, &c, &n, &n10});

    linha("(a) python peer: dbfread + executemany", a, registros);
    linha("(b) prepared INSERT, COMMIT every 200 rows", b.melhor, registros);  // best of 3, as the three below
    linha("(c) one-transaction limit, the export's reader", c.melhor, registros);
    linha("export steps (atualizarProdutos+Clientes)", n.melhor, registros);
    linha("export steps, a tenth of the records", n10.melhor, registros / 10);
    const double s = n.melhor.segundos;
    std::printf(
        "speed-up over (a): %.1fx   time against (b): %.2fx   against (c): %.2fx   peak memory "
        "full/tenth: %.2f\n\n",
        a.segundos / s, s / b.melhor.segundos, s / c.melhor.segundos,
        static_cast<double>(n.melhor.picoKb) / n10.melhor.picoKb);
    return {a.segundos / s, s / b.melhor.segundos, s / c.melhor.segundos,
            a.ok && b.melhor.ok && c.melhor.ok && n.melhor.ok && n10.melhor.ok};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Tamanho> tamanhos;
    for (int i = 1; i + 1 < argc; i += 2) tamanhos.push_back({std::atol(argv[i]), std::atol(argv[i + 1])});
    if (tamanhos.empty()) tamanhos = {{100000, 50000}, {300000, 100000}};
    // ZARN_BENCH_DIR picks the file system (for example /dev/shm, where a commit costs no disk flush).
    const char* base = std::getenv("ZARN_BENCH_DIR");
    const fs::path raiz =
        (base && *base ? fs::path(base) : fs::temp_directory_path()) / ("zarn-bench-" + std::to_string(getpid()));

    bool ok = true, meta = true, metaAntes = true;
    std::string medidas, medidasAntes;
    for (const Tamanho& t : tamanhos) {
        const Resultado r = medirTamanho(raiz, t);
        ok = ok && r.ok;
        meta = meta && r.ok && r.contraLimite <= kMetaLimite;
        metaAntes = metaAntes && r.ok && r.sobrePeer >= kMetaPeer && r.contraLotes <= kMetaLotes;
        const char* sep = medidas.empty() ? "" : ", ";
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%ld products %.2fx", sep, t.produtos, r.contraLimite);
        medidas += buf;
        std::snprintf(buf, sizeof buf, "%s%ld products %.1fx, %.2fx", sep, t.produtos, r.sobrePeer, r.contraLotes);
        medidasAntes += buf;
    }
    std::printf("goal: the export at most %.1fx the time of the one-transaction limit (c) at every size: %s (%s)\n",
                kMetaLimite, medidas.c_str(), meta ? "met" : "NOT met");
    std::printf("goal: the export at least %.0fx (a) and at most %.1fx the time of (b) at every size: %s (%s)\n",
                kMetaPeer, kMetaLotes, medidasAntes.c_str(), metaAntes ? "met" : "NOT met");

    std::error_code ec;
    fs::remove_all(raiz, ec);
    return ok ? 0 : 1;
}
