/*
 * Runs the sync's SQL over one MySQL connection and turns the client library's results into plain
 * rows of optional text. Each call reads its results to the end before returning, since the
 * connection accepts no new statement while rows are pending. Failures become exceptions through
 * falhar. ReusoConexaoSync adds a per-thread slot through which operations of one run share a
 * connection instead of each opening its own.
 */
#include "sync/ConexaoSync.h"

#include <mysql.h>

#include <atomic>

#include "base/Errors.h"
#include "db/Conexao.h"

namespace zarn {

ConexaoSync::ConexaoSync() : con_(std::make_unique<TConexao>(FormaConexao::Monitor)) {
    con_->abrirSeFechada();
    // The character set travelled with the login (utf8mb4, which holds every text of the site's utf8
    // tables); the data access layer's connection opens outside autocommit.
    if (mysql_autocommit(con_->Conn(), 1) != 0) falhar();
}

ConexaoSync::~ConexaoSync() = default;

st_mysql* ConexaoSync::handle() const { return con_->Conn(); }

// Reads the error from the connection's current state, so it must be called before anything else
// uses the handle.
void ConexaoSync::falhar() { throw erroConector(con_->Conn()); }

unsigned long long ConexaoSync::executar(std::string_view sql) {
    MYSQL* m = con_->Conn();
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0) falhar();
    // A statement that does return rows has them discarded here, or the next command would be out
    // of sync.
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    return mysql_affected_rows(m);
}

namespace {

// Takes over `r` and frees it after the last row.
std::vector<LinhaSite> lerLinhas(MYSQL_RES* r) {
    std::vector<LinhaSite> linhas;
    const unsigned int n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        unsigned long* tam = mysql_fetch_lengths(r);
        LinhaSite l(n);
        // The explicit length keeps values with zero bytes whole; a null pointer stays nullopt,
        // distinct from an empty text.
        for (unsigned int i = 0; i < n; ++i)
            if (row[i]) l[i] = std::string(row[i], tam[i]);
        linhas.push_back(std::move(l));
    }
    mysql_free_result(r);
    return linhas;
}

}  // namespace

std::vector<LinhaSite> ConexaoSync::consultar(std::string_view sql) {
    MYSQL* m = con_->Conn();
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0) falhar();
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) {
        // No result set but a nonzero column count means the rows could not be fetched; a zero
        // count means the statement has none.
        if (mysql_field_count(m) != 0) falhar();
        return {};
    }
    return lerLinhas(r);
}

// A statement without rows still adds an empty entry, which keeps positions aligned with the text.
// If the third of three queries is refused, two entries return.
std::vector<std::vector<LinhaSite>> ConexaoSync::consultarVarias(std::string_view sql) {
    MYSQL* m = con_->Conn();
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0) falhar();
    std::vector<std::vector<LinhaSite>> resultados;
    // Every result is read, so that the connection is left ready for the next statement.
    for (;;) {
        if (MYSQL_RES* r = mysql_store_result(m))
            resultados.push_back(lerLinhas(r));
        else if (mysql_field_count(m) != 0) {
            if (resultados.empty()) falhar();
            break;  // its rows could not be read: the text ends there
        } else
            resultados.emplace_back();
        const int proximo = mysql_next_result(m);
        if (proximo != 0) break;  // -1: no more results; above 0: the next query was refused
    }
    return resultados;
}

namespace {
std::atomic<ModoArray> gModoArraySync{ModoArray::Automatico};
}

void definirModoArraySync(ModoArray modo) { gModoArraySync = modo; }

std::unique_ptr<ExecucaoEmArray> ConexaoSync::prepararArray(std::string_view sql, std::vector<TipoParametro> tipos,
                                                            ModoArray modo) {
    // A mode given by the caller wins; only Automatico is replaced by the shared setting.
    if (modo == ModoArray::Automatico) modo = gModoArraySync.load();
    return std::make_unique<ExecucaoEmArray>(con_->Conn(), sql, std::move(tipos), modo, ExecucaoEmArray::kLinhasPorLote,
                                             pacoteMaximo());
}

unsigned long long ConexaoSync::pacoteMaximo() {
    // Zero means not yet known, so a value given through conhecerPacoteMaximo saves this question
    // to the server.
    if (!pacoteMaximo_) pacoteMaximo_ = pacoteMaximoServidor(con_->Conn());
    return pacoteMaximo_;
}

namespace {
// One slot per thread, so runs on different threads do not meet on the same connection.
thread_local ReusoConexaoSync* tReuso = nullptr;
}

// Remembers the enclosing object, which the destructor puts back; nested objects must therefore
// end in reverse order, on the thread that made them.
ReusoConexaoSync::ReusoConexaoSync() : anterior_(tReuso) { tReuso = this; }

ReusoConexaoSync::~ReusoConexaoSync() { tReuso = anterior_; }

std::shared_ptr<ConexaoSync> ReusoConexaoSync::abrir() {
    if (tReuso && tReuso->atual_) return tReuso->atual_;
    auto c = std::make_shared<ConexaoSync>();
    // Stored only once the connection is open, so a failed attempt leaves the slot empty and the
    // next call tries again.
    if (tReuso) tReuso->atual_ = c;
    return c;
}

void ReusoConexaoSync::descartar() {
    // Empties the slot only; holders of the old pointer keep that connection until they release
    // it.
    if (tReuso) tReuso->atual_.reset();
}

}  // namespace zarn
