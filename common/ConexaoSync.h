// The catalogue sync's site connection: the data access layer's settings (TConexao in the monitor's
// form, database `zarn`), with every statement committed as it runs and the character set utf8; plain
// statements and queries on it, and the array executions of its writes (ArrayExec.h).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ArrayExec.h"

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
    // One array execution of `sql` ('?' markers of the given types) on this connection.
    std::unique_ptr<ExecucaoEmArray> prepararArray(std::string_view sql, std::vector<TipoParametro> tipos,
                                                   ModoArray modo = ModoArray::Automatico);
    // The columns the server's catalogue lists for a table of the database (bare name).
    std::vector<std::string> colunasTabela(std::string_view tabela);

    st_mysql* handle() const;

private:
    [[noreturn]] void falhar();
    std::unique_ptr<TConexao> con_;
};

}  // namespace zarn
