#include "db/SqliteDb.h"

#include <sqlite3.h>
#include <time.h>

#include <system_error>
#include <thread>
#include <utility>

#include "base/Errors.h"

namespace zarn {

// The bound of limitarTrabalho: the statement being stepped, and its processor time so far.
struct LimiteTrabalho {
    std::int64_t porComandoNs = 0;
    std::int64_t* gasto = nullptr;  // of the statement inside sqlite3_step, or none
    std::int64_t inicioPasso = 0;   // the clock when the current step began
    std::int64_t antesCpu = 0;      // the current step's time before its processor time was first read
    std::int64_t inicioCpu = -1;    // processor time when it was first read in the current step, or -1
    bool excedido = false;          // the latest interruption was the bound's
};

namespace {

// The calling thread's processor time: the steps run on it, and time spent waiting for the machine does
// not count against a statement. Reading it is a system call (close to a microsecond), as long as a
// short step; the ordinary clock is read in user space in a few dozen nanoseconds.
std::int64_t cpuAgoraNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t relogioNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr int kInstrucoesPorVerificacao = 10000;

// A step is timed by the ordinary clock until SQLite's first check in it (every kInstrucoesPorVerificacao
// instructions of the statement) and by processor time from there on: the processor clock is read only by
// the steps that run long enough to reach a check, and a short step's waits for the disk are the only
// time counted beyond its work.
std::int64_t gastoDoPasso(const LimiteTrabalho& l) {
    if (l.inicioCpu < 0) return relogioNs() - l.inicioPasso;
    return l.antesCpu + (cpuAgoraNs() - l.inicioCpu);
}

int aoProgredir(void* p) {
    auto* l = static_cast<LimiteTrabalho*>(p);
    if (!l->gasto) return 0;
    if (l->inicioCpu < 0) {
        l->antesCpu = relogioNs() - l->inicioPasso;
        l->inicioCpu = cpuAgoraNs();
    }
    if (*l->gasto + gastoDoPasso(*l) <= l->porComandoNs) return 0;
    l->excedido = true;
    return 1;  // SQLite stops the statement with SQLITE_INTERRUPT
}

// One sqlite3_step, its time added to `gasto` when the connection is bounded.
int passoLimitado(sqlite3_stmt* st, LimiteTrabalho* l, std::int64_t& gasto) {
    if (!l) return sqlite3_step(st);
    l->gasto = &gasto;
    l->excedido = false;
    l->inicioCpu = -1;
    l->inicioPasso = relogioNs();
    const int rc = sqlite3_step(st);
    gasto += gastoDoPasso(*l);
    l->gasto = nullptr;
    return rc;
}

std::string mensagemPasso(sqlite3* db, int rc, const LimiteTrabalho* l) {
    if (rc == SQLITE_INTERRUPT && l && l->excedido)
        return "statement stopped after " + std::to_string(l->porComandoNs / 1000000) +
               " ms of work, the bound of a database from outside";
    return sqlite3_errmsg(db);
}

void exigirThread(std::thread::id dona) {
    if (dona != std::thread::id() && dona != std::this_thread::get_id())
        throw ErroBanco("connection opened for one thread used from another");
}

}  // namespace

SqliteDb::SqliteDb(const std::filesystem::path& arquivo, Modo modo, Threads threads) { abrir(arquivo, modo, threads); }

SqliteDb::~SqliteDb() { fechar(); }

SqliteDb::SqliteDb(SqliteDb&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      dona_(std::exchange(o.dona_, std::thread::id())),
      arquivo_(std::move(o.arquivo_)),
      limite_(std::move(o.limite_)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& o) noexcept {
    if (this != &o) {
        fechar();
        db_ = std::exchange(o.db_, nullptr);
        dona_ = std::exchange(o.dona_, std::thread::id());
        arquivo_ = std::move(o.arquivo_);
        limite_ = std::move(o.limite_);
    }
    return *this;
}

void SqliteDb::abrir(const std::filesystem::path& arquivo, Modo modo, Threads threads, int esperaMs) {
    fechar();
    // A connection of one thread spares the lock and unlock of the connection's mutex around every call.
    int flags = threads == Threads::UmaThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    switch (modo) {
    case Modo::LeituraEscrita: flags |= SQLITE_OPEN_READWRITE; break;
    case Modo::Leitura: flags |= SQLITE_OPEN_READONLY; break;
    case Modo::Criar: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    // A database in a shared folder is never opened through a link at its own name. SQLite's NOFOLLOW
    // refuses a link anywhere in the path, so the folder is given resolved: only the last part is checked.
    flags |= SQLITE_OPEN_NOFOLLOW;
    std::error_code ec;
    const std::filesystem::path pasta = arquivo.parent_path().empty() ? "." : arquivo.parent_path();
    const std::filesystem::path real = std::filesystem::canonical(pasta, ec);
    const bool emMemoria = arquivo.empty() || arquivo == ":memory:";
    const std::filesystem::path aberto = ec || emMemoria ? arquivo : real / arquivo.filename();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(aberto.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int estendido = db ? sqlite3_extended_errcode(db) : rc;
        std::string msg = estendido == SQLITE_CANTOPEN_SYMLINK ? std::string("é um link simbólico")
                          : db                                 ? sqlite3_errmsg(db)
                                                               : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw ErroBanco(msg + ": " + arquivo.string());
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, esperaMs);
    db_ = db;
    dona_ = threads == Threads::UmaThread ? std::this_thread::get_id() : std::thread::id();
    arquivo_ = arquivo;
}

void SqliteDb::fechar() noexcept {
    if (!db_) return;
    // Statements still alive belong to their owners; close_v2 defers the close until they are finalised.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    dona_ = std::thread::id();
    limite_.reset();  // statements still alive keep their share of it
}

void SqliteDb::exigirAberta() const {
    if (!db_) throw ErroBanco("database not open");
    exigirThread(dona_);
}

void SqliteDb::limitarTrabalho(std::chrono::milliseconds porComando) {
    exigirAberta();
    if (porComando.count() <= 0) {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        limite_.reset();
        return;
    }
    limite_ = std::make_shared<LimiteTrabalho>();
    limite_->porComandoNs = std::chrono::duration_cast<std::chrono::nanoseconds>(porComando).count();
    sqlite3_progress_handler(db_, kInstrucoesPorVerificacao, aoProgredir, limite_.get());
}

void SqliteDb::falhar() const {
    if (!db_) throw ErroBanco("database not open");
    throw ErroBanco(sqlite3_errmsg(db_));
}

void SqliteDb::executar(std::string_view sql) {
    exigirAberta();
    const char* p = sql.data();
    const char* fim = sql.data() + sql.size();
    while (p < fim) {
        sqlite3_stmt* st = nullptr;
        const char* resto = nullptr;
        if (sqlite3_prepare_v2(db_, p, static_cast<int>(fim - p), &st, &resto) != SQLITE_OK) falhar();
        p = resto;
        if (!st) continue;  // blanks or a comment
        int rc;
        std::int64_t gasto = 0;
        while ((rc = passoLimitado(st, limite_.get(), gasto)) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) {
            std::string msg = mensagemPasso(db_, rc, limite_.get());
            sqlite3_finalize(st);
            throw ErroBanco(msg);
        }
        sqlite3_finalize(st);
    }
}

SqliteStmt SqliteDb::preparar(std::string_view sql) {
    exigirAberta();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) falhar();
    if (!st) throw ErroBanco("empty statement");
    return SqliteStmt(db_, st, limite_, dona_);
}

std::optional<std::string> SqliteDb::valorTexto(std::string_view sql) {
    SqliteStmt st = preparar(sql);
    if (!st.passo() || st.nulo(0)) return std::nullopt;
    return st.texto(0);
}

bool SqliteDb::emTransacao() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

void SqliteDb::desfazerSeAberta() noexcept {
    if (emTransacao()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t SqliteDb::alteradas() const { return db_ ? sqlite3_changes64(db_) : 0; }

// --- SqliteStmt ---------------------------------------------------------------------------------------

SqliteStmt::SqliteStmt(SqliteStmt&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      st_(std::exchange(o.st_, nullptr)),
      limite_(std::move(o.limite_)),
      dona_(std::exchange(o.dona_, std::thread::id())),
      gastoNs_(std::exchange(o.gastoNs_, 0)) {}

SqliteStmt& SqliteStmt::operator=(SqliteStmt&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(st_);
        db_ = std::exchange(o.db_, nullptr);
        st_ = std::exchange(o.st_, nullptr);
        limite_ = std::move(o.limite_);
        dona_ = std::exchange(o.dona_, std::thread::id());
        gastoNs_ = std::exchange(o.gastoNs_, 0);
    }
    return *this;
}

SqliteStmt::~SqliteStmt() { sqlite3_finalize(st_); }

void SqliteStmt::falhar() const { throw ErroBanco(sqlite3_errmsg(db_)); }

SqliteStmt& SqliteStmt::bind(int i, std::int64_t v) {
    if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) falhar();
    return *this;
}

SqliteStmt& SqliteStmt::bind(int i, double v) {
    if (sqlite3_bind_double(st_, i, v) != SQLITE_OK) falhar();
    return *this;
}

SqliteStmt& SqliteStmt::bind(int i, std::string_view t) {
    if (sqlite3_bind_text64(st_, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) falhar();
    return *this;
}

SqliteStmt& SqliteStmt::bindSemCopia(int i, std::string_view t) {
    if (sqlite3_bind_text64(st_, i, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) falhar();
    return *this;
}

SqliteStmt& SqliteStmt::bindNull(int i) {
    if (sqlite3_bind_null(st_, i) != SQLITE_OK) falhar();
    return *this;
}

int SqliteStmt::parametros() const { return sqlite3_bind_parameter_count(st_); }

bool SqliteStmt::passo() {
    exigirThread(dona_);
    const int rc = passoLimitado(st_, limite_.get(), gastoNs_);
    if (rc == SQLITE_ROW) return true;
    gastoNs_ = 0;  // the run is over: a next step begins another
    if (rc == SQLITE_DONE) return false;
    std::string msg = mensagemPasso(db_, rc, limite_.get());
    sqlite3_reset(st_);
    throw ErroBanco(msg);
}

void SqliteStmt::executar() {
    while (passo()) {}
    reiniciar();
}

void SqliteStmt::reiniciar() {
    sqlite3_reset(st_);
    gastoNs_ = 0;
}

void SqliteStmt::limpar() {
    reiniciar();
    sqlite3_clear_bindings(st_);
}

int SqliteStmt::colunas() const { return sqlite3_column_count(st_); }
std::string SqliteStmt::nomeColuna(int c) const {
    const char* n = sqlite3_column_name(st_, c);
    return n ? n : "";
}
bool SqliteStmt::nulo(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
std::int64_t SqliteStmt::inteiro(int c) const { return sqlite3_column_int64(st_, c); }
double SqliteStmt::real(int c) const { return sqlite3_column_double(st_, c); }
std::string SqliteStmt::texto(int c) const {
    const auto* p = sqlite3_column_text(st_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, c)))
             : std::string();
}
SqliteStmt::Classe SqliteStmt::tipo(int c) const {
    switch (sqlite3_column_type(st_, c)) {
    case SQLITE_INTEGER: return Classe::Inteiro;
    case SQLITE_FLOAT: return Classe::Real;
    case SQLITE_TEXT: return Classe::Texto;
    case SQLITE_BLOB: return Classe::Blob;
    default: return Classe::Nulo;
    }
}

// --- SqliteTransacao ------------------------------------------------------------------------------------

SqliteTransacao::SqliteTransacao(SqliteDb& db) : db_(db) { db_.executar("BEGIN"); }

SqliteTransacao::~SqliteTransacao() {
    if (aberta_) db_.desfazerSeAberta();
}

void SqliteTransacao::confirmar() {
    db_.executar("COMMIT");
    aberta_ = false;
}

}  // namespace zarn
