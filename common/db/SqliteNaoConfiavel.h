// SQLite files that anyone but this connection may have written (a download, a file of a shared folder
// that someone can replace) opened as untrusted, and the checks they pass before a query of ours reads
// them: the schema runs no SQL of its own (defensive mode, no trusted schema, no triggers or views, no
// extensions), lengths and statement sizes are bounded, each statement has a bound on its work, the pages
// pass PRAGMA quick_check, and the tables read are plain tables (their kind as SQLite itself reports it,
// never the text of their CREATE statement) with stored columns.
#pragma once
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/Errors.h"
#include "db/SqliteDb.h"

namespace zarn {

// What a connection on an untrusted file may do beyond reading its tables with small queries.
struct UsoNaoConfiavel {
    int anexos = 0;                                       // other database files it may attach
    int profundidadeExpressao = 50;                       // of its own statements' expressions
    std::chrono::milliseconds trabalhoPorComando{10000};  // processor time of one statement's run
};

// A file refused, and why. what() is the reason in Portuguese, without the file's name ("não é um banco
// de dados SQLite", "produtos é uma visão, não uma tabela"); frase() puts it in a sentence about the file.
class ErroNaoConfiavel : public ErroBanco {
public:
    enum class Tipo {
        NaoSqlite,   // not a SQLite file, or it cannot be opened as one
        Danificado,  // its pages fail the check, or a query on it ran past its bound
        SemTabela,   // a table read is missing
        NaoTabela,   // a table read is a view, a virtual or a shadow table
        SemColunas,  // a table read lacks a column read (or has it computed)
        Esquema,     // the schema holds a trigger, a view, a virtual table or a computed column
    };
    ErroNaoConfiavel(Tipo tipo, const std::string& motivo) : ErroBanco(motivo), tipo_(tipo) {}
    const char* classe() const noexcept override { return "ErroNaoConfiavel"; }
    Tipo tipo() const { return tipo_; }
    // The file cannot be read as a database at all (as opposed to holding tables other than expected).
    bool danificado() const { return tipo_ == Tipo::NaoSqlite || tipo_ == Tipo::Danificado; }
    // "O <arquivo> <motivo>." or "No <arquivo>, <motivo>.", as the reason reads ("arquivo baixado").
    std::string frase(std::string_view arquivo) const;

private:
    Tipo tipo_;
};

// The settings of an untrusted connection on an open one, before anything reads its schema. Raises
// ErroBanco when the library refuses one of them.
void protegerConexao(SqliteDb& db, const UsoNaoConfiavel& uso = {});

// Opens `arquivo` read-only (a link at its name refused), protects the connection and checks its pages.
// Raises ErroNaoConfiavel (NaoSqlite, Danificado).
SqliteDb abrirNaoConfiavel(const std::filesystem::path& arquivo, const UsoNaoConfiavel& uso = {});

// `tabela` of `esquema` ("main", or the name an attached file was given) is a plain table holding every
// column of `colunas` as a stored column. Raises ErroNaoConfiavel (SemTabela, NaoTabela, SemColunas).
void exigirTabela(SqliteDb& db, const std::string& tabela, std::initializer_list<const char*> colunas,
                  const std::string& esquema = "main");

// Every object of `esquema` is a plain table with stored columns or an index: no trigger, no view, no
// virtual table (whatever its module) and none of their shadow tables. Raises ErroNaoConfiavel (Esquema).
void exigirEsquemaSimples(SqliteDb& db, const std::string& esquema = "main");

}  // namespace zarn
