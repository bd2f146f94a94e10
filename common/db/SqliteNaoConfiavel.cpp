/*
 * Opens a SQLite database that comes from outside and refuses it when its content fails a check.
 * abrirNaoConfiavel tests the header, opens the file read-only, restricts the connection through
 * protegerConexao and only then has SQLite verify the pages. exigirTabela and exigirEsquemaSimples
 * question the schema afterwards; they set no bounds themselves, so the caller protects the
 * connection first. These reads go through lerEsquema, which turns an SQLite error into the same
 * ErroNaoConfiavel that carries the refusals.
 */
#include "db/SqliteNaoConfiavel.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ArquivoSeguro.h"
#include "base/TextUtil.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

using Tipo = ErroNaoConfiavel::Tipo;

// Bounds for a file from outside: far above what a mobile database holds and what our own statements
// need, far below what could take the program's memory or time.
struct Limite {
    int id;
    int valor;
};
// These bind our own statements too: on a protected connection a query may have at most 10
// parameters, 3 selects in a compound and a LIKE pattern of 50 bytes. Zero worker threads keeps
// sorting on the calling thread, whose processor time is what limitarTrabalho measures.
constexpr Limite kLimites[] = {
    {SQLITE_LIMIT_LENGTH, 1000000},     // one value or row
    {SQLITE_LIMIT_SQL_LENGTH, 100000},  // one statement, the schema's included
    {SQLITE_LIMIT_COLUMN, 200},        {SQLITE_LIMIT_COMPOUND_SELECT, 3},      {SQLITE_LIMIT_VDBE_OP, 25000},
    {SQLITE_LIMIT_FUNCTION_ARG, 8},    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50}, {SQLITE_LIMIT_VARIABLE_NUMBER, 10},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 1},   {SQLITE_LIMIT_WORKER_THREADS, 0},
};

constexpr char kCabecalhoSqlite[] = "SQLite format 3";  // and its NUL: the first 16 bytes of the file

// A file shorter than 16 bytes gives a short read and is refused. That includes an empty file,
// which SQLite itself would open as an empty database.
bool temCabecalhoSqlite(const fs::path& arquivo) {
    ArquivoAberto a;
    std::string motivo;
    if (!abrirRegular(arquivo, a, motivo)) return false;
    char c[sizeof kCabecalhoSqlite] = {};
    return ::pread(a.descritor.fd(), c, sizeof c, 0) == static_cast<ssize_t>(sizeof c) &&
           std::memcmp(c, kCabecalhoSqlite, sizeof c) == 0;
}

// SQLite writes the value now in force to `feito`; starting it at -1 keeps a call that leaves it
// untouched from passing for 0 or 1. Failure is an ErroBanco because it concerns the library, not
// the file.
void configurar(sqlite3* db, int opcao, int valor) {
    int feito = -1;
    if (sqlite3_db_config(db, opcao, valor, &feito) != SQLITE_OK || feito != valor)
        throw ErroBanco("the SQLite library refused a setting of the untrusted database (" + std::to_string(opcao) +
                        ")");
}

// For messages only: a quote inside the name is not doubled, so names placed in SQL go through
// esquemaCitado.
std::string aspas(const std::string& nome) { return "\"" + nome + "\""; }

// A query of the checks; an error of SQLite itself while the schema is read means a damaged file.
template <typename F>
void lerEsquema(F&& f) {
    try {
        f();
    } catch (const ErroNaoConfiavel&) {
        // A refusal thrown inside f keeps its own kind instead of becoming Danificado.
        throw;
    } catch (const ErroBanco& e) {
        throw ErroNaoConfiavel(Tipo::Danificado, "está danificado (" + std::string(e.what()) + ")");
    }
}

// A schema name before a dot is an identifier and cannot be bound as a parameter, so it is quoted
// with inner quotes doubled: a"b becomes "a""b".
std::string esquemaCitado(const std::string& esquema) {
    std::string r = "\"";
    for (char c : esquema) r += c == '"' ? std::string("\"\"") : std::string(1, c);
    return r + "\"";
}

}  // namespace

// Messages are written to follow one of two openings, in lower case and without the final period:
// "O x.db não tem a tabela T." or "No x.db, a tabela T não tem as colunas: A."
std::string ErroNaoConfiavel::frase(std::string_view arquivo) const {
    const bool sobreOArquivo = tipo_ != Tipo::NaoTabela && tipo_ != Tipo::SemColunas;
    return (sobreOArquivo ? "O " + std::string(arquivo) + " " : "No " + std::string(arquivo) + ", ") + what() + ".";
}

void protegerConexao(SqliteDb& db, const UsoNaoConfiavel& uso) {
    sqlite3* h = db.handle();
    if (!h) throw ErroBanco("database not open");
    // Before anything reads the schema: it is outside input, and must not run SQL of its own.
    configurar(h, SQLITE_DBCONFIG_DEFENSIVE, 1);
    configurar(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    configurar(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0);
    configurar(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0);
    configurar(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    // sqlite3_limit silently cuts a value above the library's compiled maximum down to it, so
    // there is no failure to test.
    for (const Limite& l : kLimites) sqlite3_limit(h, l.id, l.valor);
    sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, uso.anexos);
    sqlite3_limit(h, SQLITE_LIMIT_EXPR_DEPTH, uso.profundidadeExpressao);
    // The bound reaches only statements prepared after it, so it is set before the first one runs.
    db.limitarTrabalho(uso.trabalhoPorComando);
    // Cells whose sizes do not fit their page are errors when read, not reads past them.
    db.executar("PRAGMA trusted_schema = OFF; PRAGMA cell_size_check = ON");
}

SqliteDb abrirNaoConfiavel(const fs::path& arquivo, const UsoNaoConfiavel& uso) {
    if (!temCabecalhoSqlite(arquivo)) throw ErroNaoConfiavel(Tipo::NaoSqlite, "não é um banco de dados SQLite");
    SqliteDb db;
    try {
        db.abrir(arquivo, SqliteDb::Modo::Leitura);
    } catch (const ErroBanco& e) {
        throw ErroNaoConfiavel(Tipo::NaoSqlite,
                               "não pôde ser aberto como banco de dados (" + std::string(e.what()) + ")");
    }
    // Outside the try and lerEsquema, so a refused setting reaches the caller as ErroBanco and is
    // not blamed on the file.
    protegerConexao(db, uso);
    std::vector<std::string> problemas;
    lerEsquema([&] {
        SqliteStmt st = db.preparar("PRAGMA quick_check");
        while (st.passo()) problemas.push_back(st.texto(0));
    });
    // A sound file answers with the single row "ok"; otherwise the rows are problems, and the
    // message quotes the first.
    if (problemas.size() != 1 || problemas[0] != "ok")
        throw ErroNaoConfiavel(Tipo::Danificado, "está danificado: a verificação das suas páginas falhou (" +
                                                     (problemas.empty() ? std::string("sem resposta") : problemas[0]) +
                                                     ")");
    // The settings live in the SQLite handle and the work bound in a shared heap object, so both
    // survive a move of `db`.
    return db;
}

void exigirTabela(SqliteDb& db, const std::string& tabela, std::initializer_list<const char*> colunas,
                  const std::string& esquema) {
    lerEsquema([&] {
        // The kind SQLite gives the object, whatever the text that created it says.
        SqliteStmt obj =
            db.preparar("select type from pragma_table_list where schema = ?1 and name = ?2 collate nocase");
        obj.bind(1, esquema).bind(2, tabela);
        if (!obj.passo()) throw ErroNaoConfiavel(Tipo::SemTabela, "não tem a tabela " + tabela);
        const std::string tipo = obj.texto(0);
        if (tipo == "view") throw ErroNaoConfiavel(Tipo::NaoTabela, tabela + " é uma visão, não uma tabela");
        if (tipo != "table")
            throw ErroNaoConfiavel(
                Tipo::NaoTabela,
                tabela + " não é uma tabela comum (" +
                    (tipo == "shadow" ? std::string("tabela de apoio de uma ") + "tabela virtual" : "tabela " + tipo) +
                    ")");
        // Stored columns only: a generated column would compute its value with the file's own SQL.
        std::vector<std::pair<std::string, int>> existentes;
        SqliteStmt info = db.preparar("select name, hidden from pragma_table_xinfo(?1, ?2)");
        // The table comes first here, the reverse of the query above.
        info.bind(1, tabela).bind(2, esquema);
        while (info.passo()) existentes.emplace_back(upper(info.texto(0)), static_cast<int>(info.inteiro(1)));
        std::string faltam;
        for (const char* c : colunas) {
            // A generated column has a non-zero `hidden`, so it is reported as missing even though
            // its name matches.
            const bool achou = std::any_of(existentes.begin(), existentes.end(),
                                           [&](const auto& e) { return e.first == upper(c) && e.second == 0; });
            // Collects every missing name before raising: with only ID present, asking for ID, CPF
            // and NOME reports "CPF, NOME".
            if (!achou) faltam += (faltam.empty() ? "" : ", ") + std::string(c);
        }
        if (!faltam.empty())
            throw ErroNaoConfiavel(Tipo::SemColunas, "a tabela " + tabela + " não tem as colunas: " + faltam);
    });
}

void exigirEsquemaSimples(SqliteDb& db, const std::string& esquema) {
    lerEsquema([&] {
        // sqlite_schema records virtual tables as plain 'table', so this query catches triggers
        // and views, and the list below tells the tables apart.
        SqliteStmt obj = db.preparar("select type, name from " + esquemaCitado(esquema) +
                                     ".sqlite_schema where type not in ('table', 'index') order by rowid limit 1");
        if (obj.passo()) {
            const std::string tipo = obj.texto(0), nome = obj.texto(1);
            throw ErroNaoConfiavel(Tipo::Esquema, tipo == "trigger" ? "tem o gatilho " + aspas(nome)
                                                  : tipo == "view"  ? "tem a visão " + aspas(nome)
                                                                   : "tem o objeto " + aspas(nome) + " (" + tipo + ")");
        }
        // A virtual table is named before its shadow tables, whatever order the list comes in.
        std::vector<std::string> tabelas;
        std::string virtual_, apoio, outro, outroTipo;
        SqliteStmt lista = db.preparar("select name, type from pragma_table_list where schema = ?1 order by name");
        lista.bind(1, esquema);
        while (lista.passo()) {
            const std::string nome = lista.texto(0), tipo = lista.texto(1);
            if (tipo == "table") {
                tabelas.push_back(nome);
            } else if (tipo == "virtual") {
                if (virtual_.empty()) virtual_ = nome;
            } else if (tipo == "shadow") {
                if (apoio.empty()) apoio = nome;
            } else if (outro.empty()) {
                outro = nome;
                outroTipo = tipo;
            }
        }
        if (!virtual_.empty()) throw ErroNaoConfiavel(Tipo::Esquema, "tem a tabela virtual " + aspas(virtual_));
        if (!apoio.empty())
            throw ErroNaoConfiavel(Tipo::Esquema, "tem a tabela de apoio " + aspas(apoio) + " de uma tabela virtual");
        if (!outro.empty())
            throw ErroNaoConfiavel(Tipo::Esquema, "tem o objeto " + aspas(outro) + " (" + outroTipo + ")");
        // Virtual tables have been refused by now, so a non-zero `hidden` can only mean a
        // generated column, virtual or stored.
        for (const std::string& t : tabelas) {
            SqliteStmt info = db.preparar("select name from pragma_table_xinfo(?1, ?2) where hidden <> 0 limit 1");
            info.bind(1, t).bind(2, esquema);
            if (info.passo())
                throw ErroNaoConfiavel(Tipo::Esquema, "tem a coluna calculada " + aspas(t + "." + info.texto(0)));
        }
    });
}

}  // namespace zarn
