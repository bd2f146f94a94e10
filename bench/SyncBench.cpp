// Full load of N products (56 columns; 100,000 by default) from the mobile database into the site's
// products table by the catalogue sync (bulk array execution in batches), beside (a) one INSERT per row
// with autocommit, (p) one prepared execution per row, and (b) LOAD DATA LOCAL INFILE of the same rows
// (the file written from the mobile database included); then an incremental run with 1% of the products
// changed. Each measurement runs in a child process of its own, so that its peak memory is its own.
//   bench_sync [products] [rows for the row-by-row baselines]
#include <mysql.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "MariaDbServer.h"
#include "Medida.h"
#include "TempDir.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/SqliteDb.h"
#include "orders/SiteNames.h"
#include "orders/SiteSchema.h"
#include "publish/CopiaBanco.h"
#include "sync/ConexaoSync.h"
#include "sync/SistemaSiteProdutos.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;
using bench::medir;

namespace {

const std::string kPrefixo = "12345678000190";

// The products table of the mobile database, its 56 columns typed as the export's.
void criarBanco(const fs::path& arquivo, int n) {
    SqliteDb db(arquivo, SqliteDb::Modo::Criar);
    std::string cols;
    for (const auto& c : TSistemaSiteProdutos::colunasProdutos())
        cols += (cols.empty() ? "" : ", ") + c.nome + (c.tipo == TipoParametro::Texto ? " varchar(100)" : " float");
    db.executar("create table produtos (" + cols + ")");
    SqliteTransacao tr(db);
    std::string marcas;
    for (size_t i = 0; i < TSistemaSiteProdutos::colunasProdutos().size(); ++i) marcas += i ? ",?" : "?";
    SqliteStmt st = db.preparar("insert into produtos values (" + marcas + ")");
    for (int i = 0; i < n; ++i) {
        int k = 1;
        for (const auto& c : TSistemaSiteProdutos::colunasProdutos()) {
            if (c.nome == "codigo")
                st.bind(k++, static_cast<std::int64_t>(i + 1));
            else if (c.nome == "descricao")
                st.bind(k++, "Produto de teste número " + std::to_string(i) + " D'Ávila 500 g");
            else if (c.nome == "detalhes")
                st.bind(k++, "Detalhe do produto " + std::to_string(i) + " com \"aspas\" e acentuação");
            else if (c.nome == "unidade")
                st.bind(k++, "UN");
            else if (c.nome == "imagem")
                st.bind(k++, "prod" + std::to_string(i) + ".jpg");
            else if (c.tipo == TipoParametro::Texto)
                st.bind(k++, c.nome.substr(0, 1));
            else {
                st.bind(k, (i % 1000) + 0.25 * k);
                ++k;
            }
        }
        st.executar();
    }
    tr.confirmar();
}

MYSQL* conectar(const test::MariaDbServer& db) {
    MYSQL* m = mysql_init(nullptr);
    unsigned int um = 1;
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &um);
    if (!mysql_real_connect(m, db.host().c_str(), test::MariaDbServer::kUsuario, test::MariaDbServer::kSenha,
                            test::MariaDbServer::kBanco, static_cast<unsigned>(db.porta()), nullptr, 0))
        throw std::runtime_error(mysql_error(m));
    mysql_set_character_set(m, "utf8");
    return m;
}

void sql(MYSQL* m, const std::string& s) {
    if (mysql_real_query(m, s.data(), s.size()) != 0) throw std::runtime_error(mysql_error(m));
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

std::string tabela() { return nomeSite(kPrefixo, "produtos"); }

std::string colunasSql() {
    std::string s;
    for (const auto& c : TSistemaSiteProdutos::colunasProdutos()) s += (s.empty() ? "" : ", ") + c.nome;
    return s;
}

// (a) One INSERT statement text per row, escaped by the connector, with autocommit.
long insertPorLinha(const test::MariaDbServer& db, const fs::path& banco, int limite) {
    MYSQL* m = conectar(db);
    SqliteDb local(banco, SqliteDb::Modo::Leitura);
    SqliteStmt q =
        local.preparar("select * from produtos order by cast(codigo as int) limit " + std::to_string(limite));
    long n = 0;
    std::string buf;
    while (q.passo()) {
        std::string s = "insert into " + tabela() + " (" + colunasSql() + ") values (";
        for (int c = 0; c < q.colunas(); ++c) {
            const std::string v = q.texto(c);
            buf.resize(v.size() * 2 + 1);
            buf.resize(mysql_real_escape_string(m, buf.data(), v.data(), v.size()));
            s += (c ? ",'" : "'") + buf + "'";
        }
        sql(m, s + ")");
        ++n;
    }
    mysql_close(m);
    return n;
}

// (p) One prepared statement, one execution per row.
long preparadoPorLinha(const fs::path& banco, int limite) {
    ConexaoSync con;
    std::vector<TipoParametro> tipos;
    std::string marcas;
    for (const auto& c : TSistemaSiteProdutos::colunasProdutos()) {
        tipos.push_back(c.tipo);
        marcas += marcas.empty() ? "?" : ",?";
    }
    auto e = con.prepararArray("insert into " + tabela() + " (" + colunasSql() + ") values (" + marcas + ")", tipos,
                               ModoArray::PorLinha);
    SqliteDb local(banco, SqliteDb::Modo::Leitura);
    SqliteStmt q =
        local.preparar("select * from produtos order by cast(codigo as int) limit " + std::to_string(limite));
    while (q.passo()) {
        for (int c = 0; c < q.colunas(); ++c) {
            if (tipos[c] == TipoParametro::Texto)
                e->texto(q.texto(c));
            else
                e->real(q.real(c));
        }
        e->fimLinha();
    }
    e->concluir();
    return static_cast<long>(e->linhas());
}

// (b) The rows written to a tab-separated file, then LOAD DATA LOCAL INFILE.
long loadData(const test::MariaDbServer& db, const fs::path& banco, const fs::path& arquivo) {
    {
        std::ofstream f(arquivo, std::ios::binary);
        SqliteDb local(banco, SqliteDb::Modo::Leitura);
        SqliteStmt q = local.preparar("select * from produtos order by cast(codigo as int)");
        std::string linha;
        while (q.passo()) {
            linha.clear();
            for (int c = 0; c < q.colunas(); ++c) {
                if (c) linha += '\t';
                for (char ch : q.texto(c)) {
                    if (ch == '\t' || ch == '\n' || ch == '\\') linha += '\\';
                    linha += ch;
                }
            }
            linha += '\n';
            f << linha;
        }
    }
    MYSQL* m = conectar(db);
    sql(m, "load data local infile '" + arquivo.string() + "' into table " + tabela() + " character set utf8 (" +
               colunasSql() + ")");
    const long n = static_cast<long>(mysql_affected_rows(m));
    mysql_close(m);
    return n;
}

// The product sync on an empty site table: the full load as a first sync makes it (the index on codigo
// made on the empty table, then the load).
long cargaSync(const fs::path& pasta) {
    TSistemaSiteProdutos m(pasta, kPrefixo, 1);
    m.sincronizarProdutos();
    return 1;
}

long contar(const test::MariaDbServer& db) {
    return std::stol(*db.consultar("select count(*) from zarn." + tabela())[0][0]);
}

void linha(const char* nome, const Medida& m, long linhas, double base) {
    std::printf("%-46s %8ld rows %8.2f s %10.0f rows/s %8ld kB peak  %s\n", nome, linhas, m.segundos,
                linhas / m.segundos, m.picoKb,
                base > 0 ? ("x" + std::to_string(linhas / m.segundos / base)).c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int nLinha = argc > 2 ? std::atoi(argv[2]) : 10000;
    try {
        test::TempDir tmp;
        test::MariaDbServer db;
        db.start();
        db.executar("set global local_infile = 1");
        // As a production server: every commit flushed to disk, a buffer pool that holds the table.
        db.executar("set global innodb_flush_log_at_trx_commit = 1");
        db.executar("set global innodb_buffer_pool_size = 268435456");
        gPastaPrograma = tmp.path();
        definirPastaLog(tmp.path());
        db.escreverIni(tmp / "monitor.ini");
        gConfig.emp1.path_export = tmp.path().string();
        gConfig.emp1.cnpj = kPrefixo;
        db.executar("use zarn;\n" + scriptTabelas(kPrefixo));
        const fs::path banco = tmp / "retaguarda.db";
        const fs::path pequeno = tmp / "pequeno" / "retaguarda.db";
        fs::create_directories(pequeno.parent_path());
        criarBanco(banco, n);
        criarBanco(pequeno, n / 10);
        // The first full load adds the nine columns, so that every method below writes the same table.
        cargaSync(pequeno.parent_path());
        auto limpar = [&] { db.executar("truncate table zarn." + tabela()); };

        std::printf("Full load of products into the site table (56 columns), MariaDB %s\n",
                    db.consultar("select version()")[0][0]->c_str());
        limpar();
        Medida a = medir([&] { return insertPorLinha(db, banco, nLinha); });
        const double baseA = a.linhas / a.segundos;
        linha("(a) one INSERT per row, autocommit", a, a.linhas, 0);
        limpar();
        Medida pr = medir([&] { return preparadoPorLinha(banco, nLinha); });
        linha("(p) prepared, one execution per row", pr, pr.linhas, baseA);
        limpar();
        Medida b = medir([&] { return loadData(db, banco, tmp / "produtos.tsv"); });
        linha("(b) LOAD DATA LOCAL INFILE (file written too)", b, b.linhas, baseA);
        limpar();
        Medida s10 = medir([&] { return cargaSync(pequeno.parent_path()); });
        linha("sync full load, bulk batches (N/10)", s10, contar(db), baseA);
        limpar();
        Medida s = medir([&] { return cargaSync(tmp.path()); });
        const long carregadas = contar(db);
        linha("sync full load, bulk batches", s, carregadas, baseA);
        Medida vazio = medir([] { return 0L; });
        std::printf("baseline process peak: %ld kB\n", vazio.picoKb);

        // Incremental: 1% of the products changed against the old copy.
        const fs::path anterior = tmp / "anterior.db";
        fs::copy_file(banco, anterior, fs::copy_options::overwrite_existing);
        {
            SqliteDb l(banco);
            l.executar("update produtos set descricao = descricao || ' novo' where codigo % 100 = 0");
        }
        fs::copy_file(anterior, tmp / "retaguarda.db.old", fs::copy_options::overwrite_existing);
        const Medida inc = medir([&] {
            TSistemaSiteProdutos m(tmp.path(), kPrefixo, 1);
            m.sincronizarProdutos();
            return 1L;
        });
        const long mudadas =
            std::stol(*db.consultar("select count(*) from zarn." + tabela() + " where descricao like '% novo'")[0][0]);
        std::printf("%-46s %8ld rows %8.2f s (full load %.2f s)  %8ld kB peak\n", "incremental run, 1% changed",
                    mudadas, inc.segundos, s.segundos, inc.picoKb);
        std::printf("goal: incremental at most 15%% of the full load: %.0f%% (%s)\n", 100 * inc.segundos / s.segundos,
                    inc.segundos <= 0.15 * s.segundos ? "met" : "NOT met");
        // What the sync worker does around the product step, on the same files (not in the ratio): the check
        // of the old copy, and the deletion check (greatest old code, then the difference query).
        const Medida verif = medir([&] { return defeitoDoBanco(tmp / "retaguarda.db.old").empty() ? 1L : 0L; });
        const Medida excl = medir([&] {
            TSistemaSiteProdutos m(tmp.path(), kPrefixo, 1);
            return m.verificarExclusoes() ? 0L : 1L;
        });
        std::printf("%-46s %8.2f s\n%-46s %8.2f s\n", "  + quick_check of the old copy", verif.segundos,
                    "  + deletion check (verificarExclusoes)", excl.segundos);
        return carregadas == n && mudadas == n / 100 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 1;
    }
}
