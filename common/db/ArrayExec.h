// Array execution: one prepared statement run for many parameter rows. Inserts on MariaDB servers
// (10.2.7 and later) get the connector's bulk execution (STMT_ATTR_ARRAY_SIZE) in batches that stay
// under the server's max_allowed_packet. Updates, and inserts on other servers (MySQL, older MariaDB),
// get one multi-row statement per batch where the statement has such a form (an insert of one values
// list: "values (?,..),(?,..),.."; an update of one table: joined to a derived table of the batch's
// rows), sized under max_allowed_packet and the 65,535 markers a prepared statement may hold; other
// statements one execution per row. Rows are buffered one batch at a time, so memory does not grow
// with the rows. With a refusal handler, a batch the server refuses is sent again row by row, so that
// only the rows the server refuses are missing; each of them goes to the handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_bind;

namespace zarn {

class ErroMySQL;

enum class TipoParametro { Texto, Real, Inteiro };

enum class ModoArray {
    Automatico,  // inserts: bulk when the server takes it; otherwise (and updates) multi-row where it can
    Bulk,        // always bulk (a server without it refuses the execution)
    PorLinha,    // always one execution per row
    MultiLinha   // a multi-row statement per batch where the statement has that form, else per row
};

// The multi-row form of `sql` for `linhas` rows, or "" when it has none (see above). For an update the
// parameters keep their order: those of the set list, then those of the where condition.
std::string sqlMultiLinha(std::string_view sql, std::size_t linhas);

// Whether the connected server takes bulk execution (MariaDB 10.2.7 and later, not MySQL).
bool servidorAceitaBulk(st_mysql* conexao);
// The server's max_allowed_packet in bytes (16 MiB when it cannot be read).
unsigned long long pacoteMaximoServidor(st_mysql* conexao);

class ExecucaoEmArray {
public:
    static constexpr int kLinhasPorLote = 1000;

    // Prepares `sql` ('?' markers, one type per marker) on the connection, which must stay open and is
    // not used for anything else until concluir(). Raises ErroMySQL.
    // `pacoteMaximo` is the server's max_allowed_packet when the caller knows it (0: asked here).
    ExecucaoEmArray(st_mysql* conexao, std::string_view sql, std::vector<TipoParametro> tipos,
                    ModoArray modo = ModoArray::Automatico, int linhasPorLote = kLinhasPorLote,
                    unsigned long long pacoteMaximo = 0);
    ~ExecucaoEmArray();
    ExecucaoEmArray(const ExecucaoEmArray&) = delete;
    ExecucaoEmArray& operator=(const ExecucaoEmArray&) = delete;

    // The next parameter of the row being filled, in marker order (the type must match the marker's).
    void texto(std::string_view v);
    void real(double v);
    void inteiro(std::int64_t v);
    void nulo();  // SQL NULL for the next parameter, whatever its type
    // Ends the row; sends the batch when it is full. Raises ErroMySQL when the server refuses it (rows
    // of earlier batches stay written under autocommit).
    void fimLinha();
    // Sends what is left. Raises ErroMySQL.
    void concluir();

    // Called for each row the server refuses, with the row's number in this execution (0 for the first
    // row given) and the server's error; the execution goes on with the next row. Without a handler a
    // refusal raises. A lost connection always raises.
    using AoRecusarLinha = std::function<void(std::uint64_t linha, const ErroMySQL& erro)>;
    void aoRecusar(AoRecusarLinha f) { aoRecusar_ = std::move(f); }
    std::uint64_t recusadas() const { return recusadas_; }  // rows the server refused

    bool bulk() const { return bulk_; }
    bool multiLinha() const { return multi_; }
    std::uint64_t linhas() const { return linhas_; }        // rows sent
    std::uint64_t execucoes() const { return execucoes_; }  // executions sent
    std::uint64_t afetadas() const { return afetadas_; }    // rows the server reports as affected

private:
    struct Coluna;
    void enviar();
    void enviarBulk();
    void enviarPorLinha();
    void enviarMultiLinha();
    void enviarMultiLinha(size_t primeira, size_t quantas);
    st_mysql_stmt* preparadoPara(size_t linhas);
    bool preparadoPorLinha();  // prepares the one-row statement when it is not yet; raises ErroMySQL
    void ligar(st_mysql_bind& b, size_t parametro, size_t linha);  // parameter of a buffered row
    // A refused batch sent again one row at a time (the server kept nothing of it).
    void reenviarLoteLinhaALinha(const ErroMySQL& recusa);
    bool executarLinha(size_t r);  // false when the server refused the row and the handler took it
    [[noreturn]] void falhar();

    st_mysql* conexao_;
    st_mysql_stmt* stmt_ = nullptr;
    std::vector<TipoParametro> tipos_;
    std::vector<std::unique_ptr<Coluna>> colunas_;
    size_t proximo_ = 0;    // parameter of the current row
    size_t noLote_ = 0;     // complete rows buffered
    size_t bytesLote_ = 0;  // estimated packet size of the buffered rows
    size_t limiteBytes_ = 0;
    int linhasPorLote_;
    bool bulk_ = false;
    bool multi_ = false;
    bool direta_ = false;       // multi-row batches prepared and executed in one exchange (MariaDB)
    bool update_ = false;       // the multi-row form is an update: rows of one key go in separate runs
    size_t parametrosSet_ = 0;  // of an update: the markers before its where condition
    size_t maxLinhasMulti_ = 1;
    std::string sql_;
    std::vector<std::pair<size_t, st_mysql_stmt*>> multiPreparados_;  // by row count
    AoRecusarLinha aoRecusar_;
    std::uint64_t dadas_ = 0;  // complete rows given, sent or buffered
    std::uint64_t linhas_ = 0, execucoes_ = 0, afetadas_ = 0, recusadas_ = 0;
};

}  // namespace zarn
