// What the three catalogue modules share: the local connection on the mobile database, the site
// connection, the per-table decision (full load, or updates and inserts above the site's greatest code)
// and the operations behind it, with their error reports in sai.txt and log.txt. Each module describes
// its table (columns, bindings, text treatments, statements) and names its own entry and operations.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ArrayExec.h"
#include "SqliteDb.h"

namespace zarn {

class ConexaoSync;

// How a text column's value reaches the site.
enum class Tratamento {
    ComoLido,  // as read
    Escapado,  // every " becomes \"
    Removido   // every " is removed
};

std::string aplicarTratamento(std::string_view texto, Tratamento t);

// One column of a table's write statements, in the order they name it.
struct ColunaSync {
    std::string nome;
    TipoParametro tipo;
    Tratamento carga = Tratamento::ComoLido;        // full load
    Tratamento incremental = Tratamento::ComoLido;  // incremental insert and updates
};

// A statement with ":nome" parameters turned into '?' markers, and the names in marker order.
struct ComandoNomeado {
    std::string sql;
    std::vector<std::string> nomes;
};
ComandoNomeado converterParametros(std::string_view texto);

class TSincronizacaoTabela {
public:
    // The company of the run: its export folder, its CNPJ (the site tables' prefix) and its number.
    TSincronizacaoTabela(std::filesystem::path pasta, std::string cnpj, int pIDEmp);
    virtual ~TSincronizacaoTabela();

    // How many operation failures have been reported so far, by every module (the sync worker compares
    // the count before and after its steps).
    static int falhasReportadas();

    bool makeConSqlite(const std::string& sufixo = "");
    bool makeConMysql();
    bool VerificaBaseSiteVazia();
    bool gerarSqlInicialInsertSite();
    void makeEditSemOld(std::int64_t last);
    void makeEditComOld();
    void makeInsertMaiorQueSite(std::int64_t last);
    // The shared decision; never raises for a failed operation (each reports its own).
    void sincronizar();
    // Gives the site table an index on codigo when it has none, so that each update of a row finds it
    // without reading the whole table. True when the index is there.
    bool criarIndiceCodigo();
    // Closes and releases both connections.
    void fechar();

    const std::filesystem::path& pasta() const { return pasta_; }
    std::filesystem::path arquivoOld() const { return pasta_ / "retaguarda.db.old"; }
    std::string tabelaSite() const;  // the quoted site table name

protected:
    enum class Escrita { Carga, Incremental };

    // --- What a module says about its table -----------------------------------------------------------
    virtual std::string tabelaLocal() const = 0;                 // "produtos"
    virtual std::string nomeGetLast() const = 0;                 // "getLastProdutoSite"
    virtual std::string sqlGetLast() const = 0;
    virtual std::string selectCarga() const = 0;
    virtual std::string selectSemOld(std::int64_t last) const = 0;
    virtual std::string selectMaiorQue(std::int64_t last) const = 0;
    virtual std::string selectComparacao() const = 0;
    virtual std::string insertCarga() const = 0;
    virtual std::string insertIncremental() const = 0;
    virtual std::string update() const = 0;
    virtual const std::vector<ColunaSync>& colunas() const = 0;
    // Runs before the full load's insert (products: the columns the table creation does not make).
    virtual void antesDaCarga() {}

    // The greatest code on the site; 0 when none or on error.
    std::int64_t getLastSite();
    // Runs the local query and sends its rows through one array execution of `comando`; the rows sent.
    std::uint64_t escreverArray(std::string_view consulta, std::string_view comando, Escrita escrita);
    std::string attachOld() const;
    // "insert into T (c1, ...) values (:c1, ...)" and "update T set c1 = :c1, ... where codigo = :_codigo"
    // over the first n columns.
    std::string insertPadrao(size_t n) const;
    std::string updatePadrao(size_t n) const;

    // Reports: name + "() -> " + text in sai.txt ("ERRO") and "ERRO: " + the same in the log.
    void reportar(std::string_view operacao, std::string_view texto) const;
    void naoConectado(std::string_view operacao) const { reportar(operacao, "Não conectado"); }

    bool localConectado() const { return local_.aberto(); }
    bool siteConectado() const { return site_ != nullptr; }
    SqliteDb& local() { return local_; }
    ConexaoSync& site() { return *site_; }
    const std::string& cnpj() const { return cnpj_; }

private:
    std::filesystem::path pasta_;
    std::string cnpj_;
    int emp_;
    SqliteDb local_;
    std::shared_ptr<ConexaoSync> site_;  // the run's shared connection, when it has one (ConexaoSync.h)
};

// Column lists for statements: "a, b, c" and ":a, :b, :c", and "a = :a, b = :b".
std::string listaColunas(const std::vector<ColunaSync>& c, size_t n);
std::string listaParametros(const std::vector<ColunaSync>& c, size_t n);
std::string listaAtribuicoes(const std::vector<ColunaSync>& c, size_t n);
// The local rows left-joined to the old copy's on equal codigo, kept when a test `A.c <> A2.c` holds.
std::string consultaComparacao(std::string_view tabela, std::string_view apelido,
                               const std::vector<std::string>& comparadas);

}  // namespace zarn
