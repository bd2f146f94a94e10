// The site catalogue sync, timed as users feel it: the whole worker (products, clients and users, then the
// rotation of retaguarda.db.old) at N products (300,000 by default), N/3 clients and a few dozen users,
// for a full load, 1% of the products and clients changed, 0.1% changed and nothing changed, side by side
// in one run, with the time of each of the worker's steps. The whole worker is timed up to the run told
// (run.vpStop), as the export run waits for it; the release of the replaced old copy, which the worker does
// after that, has a row of its own. Beside the full load, the products' baselines:
// (a) one INSERT per row with autocommit, (p) one prepared execution per row, (b) LOAD DATA LOCAL INFILE
// of the same rows (the file written from the mobile database included).
// The limit of an incremental run is what it cannot do without: read both files once (a plain sequential
// read(2) of retaguarda.db and retaguarda.db.old, 1 MiB at a time) and send the changed rows (the changed
// products and clients read from retaguarda.db by their codes and sent as the sync's own array updates).
// Goals: the 1% run at most 1.5x its limit; the run with nothing changed at most 25% of the 1% run.
// Each measurement runs in a child process of its own, so that its time and peak memory are its own.
// retaguarda.db is published as the export publishes it (a whole copy of the work file), and the old copy
// is the one the worker's previous run left.
//   bench_sync [products] [rows for the row-by-row baselines] [clients] [users]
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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "MariaDbServer.h"
#include "Medida.h"
#include "TempDir.h"
#include "base/ArquivoSeguro.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/SqliteDb.h"
#include "orders/SiteNames.h"
#include "orders/SiteSchema.h"
#include "publish/CopiaBanco.h"
#include "sync/ConexaoSync.h"
#include "sync/SincronizacaoSite.h"
#include "sync/SistemaSiteClientes.h"
#include "sync/SistemaSiteProdutos.h"
#include "sync/SistemaSiteUsuarios.h"
#include "sync/TRecExportacao.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;
using bench::medir;

namespace {

const std::string kPrefixo = "12345678000190";

// A table of the mobile database with the sync's columns (texts varchar(100), numbers float, a client's or
// user's codigo integer), filled with n rows by `valor`(row, column, parameter number).
template <typename V>
void criarTabela(SqliteDb& db, const std::string& nome, const std::vector<ColunaCatalogo>& colunas, int n, V&& valor) {
    std::string cols, marcas;
    for (const auto& c : colunas) {
        cols += (cols.empty() ? "" : ", ") + std::string(c.nome) +
                (c.tipo == TipoParametro::Texto  ? " varchar(100)"
                 : c.tipo == TipoParametro::Real ? " float"
                                                 : " integer");
        marcas += marcas.empty() ? "?" : ",?";
    }
    db.executar("create table " + nome + " (" + cols + ")");
    SqliteTransacao tr(db);
    SqliteStmt st = db.preparar("insert into " + nome + " values (" + marcas + ")");
    for (int i = 0; i < n; ++i) {
        int k = 1;
        for (const auto& c : colunas) valor(st, i, c, k++);
        st.executar();
    }
    tr.confirmar();
}

// The mobile database: n products (56 columns, as the export types them), and clients and users when asked.
void criarBanco(const fs::path& arquivo, int n, int clientes = 0, int usuarios = 0) {
    SqliteDb db(arquivo, SqliteDb::Modo::Criar);
    criarTabela(db, "produtos", colunasCatalogo("produtos"), n,
                [](SqliteStmt& st, int i, const ColunaCatalogo& c, int k) {
                    if (c.nome == "codigo")
                        st.bind(k, static_cast<std::int64_t>(i + 1));
                    else if (c.nome == "descricao")
                        st.bind(k, "Produto de teste número " + std::to_string(i) + " D'Ávila 500 g");
                    else if (c.nome == "detalhes")
                        st.bind(k, "Detalhe do produto " + std::to_string(i) + " com \"aspas\" e acentuação");
                    else if (c.nome == "unidade")
                        st.bind(k, "UN");
                    else if (c.nome == "imagem")
                        st.bind(k, "prod" + std::to_string(i) + ".jpg");
                    else if (c.tipo == TipoParametro::Texto)
                        st.bind(k, std::string(c.nome.substr(0, 1)));
                    else
                        st.bind(k, (i % 1000) + 0.25 * k);
                });
    if (clientes > 0)
        criarTabela(db, "clientes", colunasCatalogo("clientes"), clientes,
                    [](SqliteStmt& st, int i, const ColunaCatalogo& c, int k) {
                        if (c.nome == "codigo")
                            st.bind(k, static_cast<std::int64_t>(i + 1));
                        else if (c.nome == "nome")
                            st.bind(k, "Mercadinho São José " + std::to_string(i));
                        else if (c.nome == "razao")
                            st.bind(k, "Comércio D'Ávila " + std::to_string(i) + " Ltda");
                        else if (c.nome == "endereco")
                            st.bind(k, "Rua das Flores, " + std::to_string(i % 2000));
                        else if (c.tipo == TipoParametro::Texto)
                            st.bind(k, std::string(c.nome.substr(0, 1)));
                        else if (c.tipo == TipoParametro::Inteiro)
                            st.bind(k, static_cast<std::int64_t>(i % 50));
                        else
                            st.bind(k, (i % 500) + 0.5 * k);
                    });
    if (usuarios > 0)
        criarTabela(db, "usuarios", colunasCatalogo("usuarios"), usuarios,
                    [](SqliteStmt& st, int i, const ColunaCatalogo& c, int k) {
                        if (c.nome == "codigo")
                            st.bind(k, static_cast<std::int64_t>(i + 1));
                        else if (c.tipo == TipoParametro::Texto)
                            st.bind(k, std::string(c.nome.substr(0, 3)) + std::to_string(i));
                        else
                            st.bind(k, 1.5);
                    });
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
    for (const auto& c : colunasCatalogo("produtos")) s += (s.empty() ? "" : ", ") + std::string(c.nome);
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
    for (const auto& c : colunasCatalogo("produtos")) {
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

// --- The whole worker ---------------------------------------------------------------------------------

// The worker's steps (definirObservadorEtapas) and their lines here.
constexpr std::pair<const char*, const char*> kEtapas[] = {{"verificação", "checks of retaguarda.db and .old"},
                                                           {"exclusões", "deletion check"},
                                                           {"produtos", "products"},
                                                           {"clientes", "clients"},
                                                           {"usuários", "users"},
                                                           {"rotação", "rotation"}};

// What /proc/self/io says the process has read through read(2) and its kin (SQLite's reads included).
long long bytesLidos() {
    std::ifstream f("/proc/self/io");
    std::string chave;
    long long v = 0;
    while (f >> chave >> v)
        if (chave == "rchar:") return v;
    return -1;
}

// One measured run of the worker, with its steps' times and the bytes the child read, as the child wrote
// them to `relato` (one "name seconds" line per step, then "lidos" bytes). Its time is the measured child's,
// as for the limits, without what the worker still does once the run is told (run.vpStop set, as the export
// run waits for it): the release of the replaced old copy, timed apart.
struct Rodada {
    Medida m;
    std::map<std::string, double> etapas;
    double lidosMb = 0;
    double liberado = 0;  // from the run told to the worker's return
    double trabalhador() const { return m.segundos - liberado; }
};

Rodada rodarTrabalhador(const fs::path& relato) {
    Rodada r;
    r.m = medir([&] {
        std::ofstream out(relato, std::ios::trunc);
        const long long lidos0 = bytesLidos();
        using Relogio = std::chrono::steady_clock;
        const Relogio::time_point inicio = Relogio::now();
        Relogio::time_point t = inicio, avisado{};
        TRecExportacao run;
        run.pIDEmp = 1;
        // Told on the worker's thread right after each step; "fim" right after run.vpStop was set.
        definirObservadorEtapas([&](const char* etapa) {
            const auto agora = Relogio::now();
            if (std::string_view(etapa) == "fim" && run.vpStop) avisado = agora;
            out << etapa << ' ' << std::chrono::duration<double>(agora - t).count() << '\n';
            t = agora;
        });
        executarSincronizacaoSite(run);
        const auto fim = Relogio::now();
        if (avisado == Relogio::time_point{}) avisado = fim;
        out << "liberado " << std::chrono::duration<double>(fim - avisado).count() << '\n';
        out << "lidos " << (bytesLidos() - lidos0) << '\n';
        return run.vpErro ? -1L : 1L;
    });
    std::ifstream in(relato);
    std::string nome;
    double v = 0;
    while (in >> nome >> v) {
        if (nome == "lidos")
            r.lidosMb = v / 1e6;
        else if (nome == "liberado")
            r.liberado = v;
        else
            r.etapas[nome] += v;
    }
    return r;
}

// The work file of a run: the base database with the products and clients whose code is a multiple of
// `cada` changed (none when 0), published as the export publishes it.
void publicar(const fs::path& base, const fs::path& pasta, int cada) {
    const fs::path trabalho = pasta / "tmp_retaguarda.db";
    fs::copy_file(base, trabalho, fs::copy_options::overwrite_existing);
    if (cada > 0) {
        SqliteDb l(trabalho);
        const std::string m = std::to_string(cada);
        l.executar("update produtos set descricao = descricao || ' novo' where codigo % " + m +
                   " = 0; update clientes set nome = nome || ' n' where codigo % " + m + " = 0");
    }
    copiarBancoInteiro(trabalho, pasta / "retaguarda.db");
}

// Sends the rows of `tabela` whose code is a multiple of `cada`, read from `banco`, as the sync's update
// of the columns it carries; the rows sent.
long enviarMudadas(const fs::path& banco, const std::string& tabela, int cada) {
    const std::vector<const ColunaCatalogo*> colunas = colunasDoComando(tabela, ComandoSync::Incremental);
    std::string sets;
    std::vector<TipoParametro> tipos;
    for (const ColunaCatalogo* c : colunas) {
        sets += (sets.empty() ? "" : ", ") + std::string(c->nome) + " = ?";
        tipos.push_back(c->tipo);
    }
    tipos.push_back(colunas[0]->tipo);
    ConexaoSync con;
    auto e = con.prepararArray("update " + nomeSite(kPrefixo, tabela) + " set " + sets + " where codigo = ?", tipos);
    SqliteDb local(banco, SqliteDb::Modo::Leitura);
    SqliteStmt q = local.preparar("select * from " + tabela + " where codigo % " + std::to_string(cada) + " = 0");
    std::vector<int> campos;  // of each column, in the local row
    for (const ColunaCatalogo* c : colunas)
        for (int k = 0; k < q.colunas(); ++k)
            if (q.nomeColuna(k) == c->origem) campos.push_back(k);
    if (campos.size() != colunas.size()) throw std::runtime_error("the mobile database lacks a column of " + tabela);
    auto ligar = [&](size_t i) {
        const int c = campos[i];
        if (colunas[i]->tipo == TipoParametro::Texto)
            e->texto(q.texto(c));
        else if (colunas[i]->tipo == TipoParametro::Real)
            e->real(q.real(c));
        else
            e->inteiro(q.inteiro(c));
    };
    while (q.passo()) {
        for (size_t i = 0; i < colunas.size(); ++i) ligar(i);
        ligar(0);
        e->fimLinha();
    }
    e->concluir();
    return static_cast<long>(e->linhas());
}

long lerInteiro(const fs::path& arquivo) {
    ArquivoAberto a = abrirRegular(arquivo);
    std::vector<char> buf(1 << 20);
    long long total = 0;
    for (ssize_t n; (n = ::read(a.descritor.fd(), buf.data(), buf.size())) > 0;) total += n;
    return static_cast<long>(total >> 20);
}

// The limit of an incremental run (see the header).
long limite(const fs::path& pasta, int cada) {
    lerInteiro(pasta / "retaguarda.db");
    lerInteiro(pasta / "retaguarda.db.old");
    if (cada == 0) return 0;
    return enviarMudadas(pasta / "retaguarda.db", "produtos", cada) +
           enviarMudadas(pasta / "retaguarda.db", "clientes", cada);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 300000;
    const int nLinha = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int nClientes = argc > 3 ? std::atoi(argv[3]) : n / 3;
    const int nUsuarios = argc > 4 ? std::atoi(argv[4]) : 40;
    try {
        test::TempDir tmp;
        test::MariaDbServer db;
        db.start();
        db.executar("set global local_infile = 1");
        // As a production server: every commit flushed to disk, a buffer pool that holds the tables.
        db.executar("set global innodb_flush_log_at_trx_commit = 1");
        db.executar("set global innodb_buffer_pool_size = 536870912");
        const fs::path pasta = tmp / "exp";
        fs::create_directories(pasta);
        gPastaPrograma = tmp.path();
        definirPastaLog(tmp.path());
        db.escreverIni(tmp / "monitor.ini");
        gConfig.emp1.path_export = pasta.string();
        gConfig.emp1.cnpj = kPrefixo;
        db.executar("use zarn;\n" + scriptTabelas(kPrefixo));
        const fs::path banco = tmp / "base.db";
        const fs::path pequeno = tmp / "pequeno" / "retaguarda.db";
        fs::create_directories(pequeno.parent_path());
        criarBanco(banco, n, nClientes, nUsuarios);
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
        Medida vazio = medir([] { return 0L; });
        std::printf("baseline process peak: %ld kB\n", vazio.picoKb);

        // The whole worker. Full load: empty site tables, no old copy.
        for (const char* t : {"produtos", "clientes", "usuarios"})
            db.executar("truncate table zarn." + nomeSite(kPrefixo, t));
        fs::remove(pasta / "retaguarda.db.old");
        publicar(banco, pasta, 0);
        const fs::path relato = tmp / "etapas.txt";
        struct Caso {
            const char* nome;
            int cada;  // every cada-th product and client changed; 0: none; -1: the full load
            Rodada r;
            Medida lim;
        };
        std::vector<Caso> casos = {{"full load", -1, {}, {}},
                                   {"1% changed", 100, {}, {}},
                                   {"0.1% changed", 1000, {}, {}},
                                   {"nothing changed", 0, {}, {}}};
        casos[0].r = rodarTrabalhador(relato);
        const long carregadas = contar(db);
        const long clientesNoSite =
            std::stol(*db.consultar("select count(*) from zarn." + nomeSite(kPrefixo, "clientes"))[0][0]);
        bool ok = casos[0].r.m.ok && carregadas == n && clientesNoSite == nClientes;
        for (size_t i = 1; i < casos.size(); ++i) {
            Caso& c = casos[i];
            // The site and the old copy hold the base; the published database has the change.
            publicar(banco, pasta, c.cada);
            if (c.cada > 0) {
                c.lim = medir([&] { return limite(pasta, c.cada); });
                // The site back to the base for the worker's own run.
                medir([&] {
                    return enviarMudadas(banco, "produtos", c.cada) + enviarMudadas(banco, "clientes", c.cada);
                });
            } else {
                c.lim = medir([&] { return limite(pasta, 0); });
            }
            c.r = rodarTrabalhador(relato);
            ok = ok && c.r.m.ok && c.lim.ok;
            if (c.cada > 0) {
                const long mudadas = std::stol(
                    *db.consultar("select count(*) from zarn." + tabela() + " where descricao like '% novo'")[0][0]);
                if (mudadas != n / c.cada) {
                    std::printf("FAILED: %s: %ld products changed on the site, %d expected\n", c.nome, mudadas,
                                n / c.cada);
                    ok = false;
                }
                // Back to the base: the site and the old copy (an untimed run of the worker).
                publicar(banco, pasta, 0);
                ok = rodarTrabalhador(relato).m.ok && ok;
            }
        }

        std::printf("\nThe whole sync worker: %d products, %d clients, %d users\n", n, nClientes, nUsuarios);
        std::printf("%-34s", "step (s)");
        for (const Caso& c : casos) std::printf(" %16s", c.nome);
        std::printf("\n");
        for (const auto& [e, nome] : kEtapas) {
            std::printf("%-34s", nome);
            for (const Caso& c : casos) {
                auto it = c.r.etapas.find(e);
                std::printf(" %16.2f", it == c.r.etapas.end() ? 0.0 : it->second);
            }
            std::printf("\n");
        }
        std::printf("%-34s", "whole worker");
        for (const Caso& c : casos) std::printf(" %16.2f", c.r.trabalhador());
        std::printf("\n%-34s", "released after the end (s)");
        for (const Caso& c : casos) std::printf(" %16.3f", c.r.liberado);
        std::printf("\n%-34s", "read by the worker (MB)");
        for (const Caso& c : casos) std::printf(" %16.0f", c.r.lidosMb);
        std::printf("\n%-34s", "peak (kB)");
        for (const Caso& c : casos) std::printf(" %16ld", c.r.m.picoKb);
        std::printf("\n%-34s %16s", "limit: read both, send changed", "");
        for (size_t i = 1; i < casos.size(); ++i) std::printf(" %16.2f", casos[i].lim.segundos);
        std::error_code ec;
        std::printf("\nretaguarda.db %.0f MB; full load %.2f s (products step alone, bulk batches)\n",
                    static_cast<double>(fs::file_size(pasta / "retaguarda.db", ec)) / 1e6,
                    casos[0].r.etapas["produtos"]);
        const Caso& um = casos[1];
        const Caso& nada = casos[3];
        std::printf("goal: 1%% changed at most 1.5x its limit: %.2f s against %.2f s, %.2fx (%s)\n", um.r.trabalhador(),
                    um.lim.segundos, um.r.trabalhador() / um.lim.segundos,
                    um.r.trabalhador() <= 1.5 * um.lim.segundos ? "met" : "NOT met");
        std::printf("goal: nothing changed at most 25%% of the 1%% run: %.0f%% (%s)\n",
                    100 * nada.r.trabalhador() / um.r.trabalhador(),
                    nada.r.trabalhador() <= 0.25 * um.r.trabalhador() ? "met" : "NOT met");
        if (!ok) std::printf("FAILED: a run did not end well\n");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 1;
    }
}
