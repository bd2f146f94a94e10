// The catalogue sync's site connection: the data access layer's settings (TConexao in the monitor's
// form, database `zarn`), with every statement committed as it runs and the character set utf8mb4 (given with the login); plain
// statements and queries on it, and the array executions of its writes (ArrayExec.h).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ArrayExec.h"

namespace zarn {

class TConexao;

using LinhaSite = std::vector<std::optional<std::string>>;

class ConexaoSync {
public:
    // Connects at once; raises ErroMySQL (or the settings' error) when it cannot.
    ConexaoSync();
    ~ConexaoSync();
    ConexaoSync(const ConexaoSync&) = delete;
    ConexaoSync& operator=(const ConexaoSync&) = delete;

    // Runs a statement that returns no rows; the affected rows. Raises ErroMySQL.
    unsigned long long executar(std::string_view sql);
    // The rows of a query, values as text (nullopt = NULL). Raises ErroMySQL.
    std::vector<LinhaSite> consultar(std::string_view sql);
    // The rows of each query of a text of several (separated by ';'), in one exchange with the server: one
    // entry per query, in order. The first one the server refuses ends the text (the ones after it never
    // run): when it is the first, its error is raised (ErroMySQL); otherwise the entries stop before it.
    std::vector<std::vector<LinhaSite>> consultarVarias(std::string_view sql);
    // One array execution of `sql` ('?' markers of the given types) on this connection.
    std::unique_ptr<ExecucaoEmArray> prepararArray(std::string_view sql, std::vector<TipoParametro> tipos,
                                                   ModoArray modo = ModoArray::Automatico);

    st_mysql* handle() const;
    // The server's max_allowed_packet, asked once per connection.
    unsigned long long pacoteMaximo();
    // The same value, read by a query that asked it along with others (0 leaves it unknown).
    void conhecerPacoteMaximo(unsigned long long valor) {
        if (valor) pacoteMaximo_ = valor;
    }

private:
    [[noreturn]] void falhar();
    std::unique_ptr<TConexao> con_;
    unsigned long long pacoteMaximo_ = 0;
};

// The way the sync's array executions go when they ask for none in particular (Automatico unless set):
// tests and benchmarks force MultiLinha against a MariaDB server, the way a MySQL server is written.
void definirModoArraySync(ModoArray modo);

// While an object of this class lives (one per sync run, on the run's thread), the operations that open a
// site connection of their own share one instead: the first opens it, the next ones take it as it is,
// until a failure is reported, after which the next one opens a fresh connection. Without one, each
// opening is a connection of its own.
class ReusoConexaoSync {
public:
    ReusoConexaoSync();
    ~ReusoConexaoSync();
    ReusoConexaoSync(const ReusoConexaoSync&) = delete;
    ReusoConexaoSync& operator=(const ReusoConexaoSync&) = delete;

    // The run's connection, or a new one (raises as ConexaoSync() does).
    static std::shared_ptr<ConexaoSync> abrir();
    // The run's connection is not taken again (after a failure on it, or to be sure of it).
    static void descartar();

private:
    std::shared_ptr<ConexaoSync> atual_;
    ReusoConexaoSync* anterior_;
};

}  // namespace zarn
