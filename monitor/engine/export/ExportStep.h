// What the export steps share: their log lines, the table reset, the throttled progress, the batches of
// inserts, the date stamp with the configuration save, and the removal of a step's DBF file.
#pragma once
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "db/SqliteDb.h"
#include "dbf/ConversoesSql.h"

namespace zarn {

// A failed guard: the dated line, "Comando: " + comando (when not empty), and the error's class-message.
void registrarErroPasso(std::string_view linhaData, std::string_view comando, const std::exception& e);

// "delete from T" and the table's row of sqlite_sequence.
void resetarTabela(SqliteDb& db, std::string_view tabela);

class DbfReader;
// A step's guard A: resets `tabela` and opens the DBF table `dbf` of the export's folder. On an error it
// logs `linhaErro` (dated), "Comando: delete sequence" and the error, and raises an error with its message.
std::unique_ptr<DbfReader> resetarEAbrir(std::string_view tabela, std::string_view dbf, std::string_view linhaErro);

// The progress bar and window messages of a step's reading loop, passed on at most every few tens of
// milliseconds so that the loop does not spend its time repainting.
class ProgressoLeitura {
public:
    explicit ProgressoLeitura(int maximo);
    void avancar();
    void marquee();  // the bar's busy style while a script runs

private:
    int posicao_ = 0;
    int maximo_;
    std::chrono::steady_clock::time_point ultimo_;
};

// Inserts of one statement in batches, each batch one transaction (or none). An error inside a batch
// stops its inserts as a script stops at its failing statement: the records that follow are still read,
// the batch is rolled back and the error raised when the batch ends. Every few tens of milliseconds a
// committed batch also starts the disk writing the file's batches so far (adiantarGravacao).
class LoteInsercao {
public:
    LoteInsercao(SqliteDb& db, std::string sql, bool comTransacao = true);
    ~LoteInsercao();  // rolls back a batch that was not ended
    LoteInsercao(const LoteInsercao&) = delete;
    LoteInsercao& operator=(const LoteInsercao&) = delete;

    void iniciar();  // opens the batch
    // One row: a value for every parameter of the statement, in order (another count is the batch's error).
    void inserir(const std::vector<ValorSql>& valores);
    // Commits the batch; raises its first error after rolling it back.
    void concluir();
    std::size_t linhas() const { return linhas_; }  // rows inserted in the current batch

private:
    void falhou(const std::exception& e);

    SqliteDb& db_;
    std::string sql_;
    bool comTransacao_;
    std::optional<SqliteStmt> st_;
    std::optional<SqliteStmt> begin_, commit_;  // each batch's BEGIN and COMMIT, prepared once
    std::size_t parametros_ = 0;                // of st_
    std::optional<ErroBanco> erro_;
    bool aberto_ = false;
    std::size_t linhas_ = 0;
    std::chrono::steady_clock::time_point ultimaGravacao_;  // of the latest adiantarGravacao
};

// Stamps the company's date of `qual` ("produtos", "clientes", "usuarios") with the current date and time
// and saves the configuration (monitor.ini and the window's date labels).
void carimbarData(int empresa, std::string_view qual);

// Deletes a DBF table (found without regard to case) from `pasta`. A failure is only logged.
void apagarDbf(const std::filesystem::path& pasta, std::string_view tabela);

}  // namespace zarn
