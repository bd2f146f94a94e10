// A thin owner of a SQLite connection and its prepared statements. Every failure raises ErroBanco with
// SQLite's own message.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace zarn {

class SqliteStmt;
struct LimiteTrabalho;

class SqliteDb {
public:
    // In every mode a symbolic link at the file's name is refused (a file of a shared folder or a download
    // is data, never a way to another file).
    enum class Modo { LeituraEscrita, Leitura, Criar };
    // Who may use the connection. Compartilhada (the default) keeps SQLite's mutex on the connection, so
    // threads may use it and its statements at the same time. UmaThread leaves the mutex out: the thread
    // that opens the connection is the only one that may use it and its statements until it is closed.
    // From any other thread its statements are refused (executar, preparar, valorTexto, limitarTrabalho and
    // every step raise ErroBanco) instead of racing.
    enum class Threads { Compartilhada, UmaThread };

    SqliteDb() = default;
    // Opens at once; see abrir().
    explicit SqliteDb(const std::filesystem::path& arquivo, Modo modo = Modo::LeituraEscrita,
                      Threads threads = Threads::Compartilhada);
    ~SqliteDb();
    SqliteDb(SqliteDb&& o) noexcept;
    SqliteDb& operator=(SqliteDb&& o) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens the database file. LeituraEscrita and Leitura never create it: a missing file raises. A symbolic
    // link at the file's own name is refused (raises), never followed.
    // Closes a connection that was open. A busy file is waited for up to `esperaMs`.
    void abrir(const std::filesystem::path& arquivo, Modo modo = Modo::LeituraEscrita,
               Threads threads = Threads::Compartilhada, int esperaMs = 5000);
    // Closes the connection (an open transaction is rolled back). Safe when closed.
    void fechar() noexcept;
    bool aberto() const { return db_ != nullptr; }
    Threads threads() const { return dona_ == std::thread::id() ? Threads::Compartilhada : Threads::UmaThread; }
    const std::filesystem::path& arquivo() const { return arquivo_; }

    // Runs every statement of `sql`, in order; the first failing one stops the rest and raises.
    void executar(std::string_view sql);
    SqliteStmt preparar(std::string_view sql);

    // The single value of a one-row, one-column query (nothing when there is no row or it is NULL).
    std::optional<std::string> valorTexto(std::string_view sql);

    bool emTransacao() const;
    // Rolls back an open transaction; does nothing when none is open. Never raises (logs nothing).
    void desfazerSeAberta() noexcept;

    std::int64_t alteradas() const;  // rows changed by the latest statement
    sqlite3* handle() const { return db_; }

    // Bounds the processor time that one run of any statement of this connection may take, counted over
    // all of its steps (not the caller's time between them): past it the statement is stopped and raises
    // ErroBanco. For connections on files from outside, where a crafted schema could make a query endless.
    // Zero lifts the bound. Applies to statements prepared after the call.
    void limitarTrabalho(std::chrono::milliseconds porComando);

private:
    [[noreturn]] void falhar() const;  // raises SQLite's message of the latest failure
    void exigirAberta() const;         // raises when closed, or used from a thread it is not for

    sqlite3* db_ = nullptr;
    std::thread::id dona_;  // the only thread that may use a UmaThread connection; none for Compartilhada
    std::filesystem::path arquivo_;
    std::shared_ptr<LimiteTrabalho> limite_;  // shared with the statements, which may outlive the close
};

// One prepared statement. Parameters count from 1, result columns from 0.
class SqliteStmt {
public:
    // The storage class of a result value. Numbered as in SQLite's documentation, so that a class written
    // out as a number reads as SQLite's.
    enum class Classe { Inteiro = 1, Real = 2, Texto = 3, Blob = 4, Nulo = 5 };

    SqliteStmt(SqliteStmt&& o) noexcept;
    SqliteStmt& operator=(SqliteStmt&& o) noexcept;
    SqliteStmt(const SqliteStmt&) = delete;
    SqliteStmt& operator=(const SqliteStmt&) = delete;
    ~SqliteStmt();

    SqliteStmt& bind(int i, std::int64_t v);
    SqliteStmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    SqliteStmt& bind(int i, double v);
    SqliteStmt& bind(int i, std::string_view texto);  // copied by SQLite
    SqliteStmt& bind(int i, const char* texto) { return bind(i, std::string_view(texto)); }
    // The text bound where it is, without a copy. Every step reads it there, until the parameter is bound
    // again, the bindings are cleared (limpar) or the statement is destroyed: the text must stay alive and
    // unchanged until then, or at least until the step that uses it is done when every parameter bound this
    // way is bound again before the next step. Where that cannot be shown, bind() copies.
    SqliteStmt& bindSemCopia(int i, std::string_view texto);
    SqliteStmt& bindNull(int i);
    int parametros() const;

    // Runs one step: true when a row is ready, false when the statement is done. Raises on error.
    bool passo();
    // Runs a statement that returns no rows, then resets it for the next use (the bindings stay).
    void executar();
    void reiniciar();  // reset; bindings kept
    void limpar();     // reset and clear the bindings

    int colunas() const;
    std::string nomeColuna(int c) const;
    bool nulo(int c) const;
    std::int64_t inteiro(int c) const;
    double real(int c) const;
    std::string texto(int c) const;
    Classe tipo(int c) const;

private:
    friend class SqliteDb;
    SqliteStmt(sqlite3* db, sqlite3_stmt* st, std::shared_ptr<LimiteTrabalho> limite, std::thread::id dona)
        : db_(db), st_(st), limite_(std::move(limite)), dona_(dona) {}
    [[noreturn]] void falhar() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::shared_ptr<LimiteTrabalho> limite_;
    std::thread::id dona_;      // the connection's only thread, when it has one
    std::int64_t gastoNs_ = 0;  // processor time of this run's steps so far
};

// A transaction that rolls back unless confirmed: BEGIN at construction, COMMIT in confirmar().
class SqliteTransacao {
public:
    explicit SqliteTransacao(SqliteDb& db);
    ~SqliteTransacao();
    SqliteTransacao(const SqliteTransacao&) = delete;
    SqliteTransacao& operator=(const SqliteTransacao&) = delete;
    void confirmar();

private:
    SqliteDb& db_;
    bool aberta_ = true;
};

}  // namespace zarn
