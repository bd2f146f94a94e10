// The site's catalogue tables of a company (products, clients, sales users), each described by one table of
// its columns: the layout the table creation writes, the width each text column needs for the ERP field it
// comes from, the mobile database's column the sync reads its value from, the sync's statements that carry
// it and how they bind it. From that table: the table creation, the changes that bring an existing table up
// to that layout (missing columns, narrower text columns, float columns that hold money, the codigo index)
// and the column lists of the sync's statements.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ArrayExec.h"

namespace zarn {

// How a text value of the mobile database reaches the site.
enum class Tratamento {
    ComoLido,  // as read
    Escapado,  // every " becomes \"
    Removido   // every " is removed
};

std::string aplicarTratamento(std::string_view texto, Tratamento t);

// The sync's statements that name a table's columns, in the order in which a column reaches them: each
// carries every column that the one after it carries.
enum class ComandoSync {
    Carga,        // the insert of the full load
    Incremental,  // the incremental insert and the updates
    Comparacao    // the comparison with the old copy: the columns it tests for a change
};

struct ColunaCatalogo {
    std::string_view nome;
    std::string_view definicao;  // type, null-ness and default, as the table creation writes them
    int largura;                 // characters a text column holds; 0 for a number column
    // The value's source: the mobile database's column it is read from (by name, from the row the sync's
    // local query selects), and the last statement above that carries it.
    std::string_view origem;
    ComandoSync levadaAte;
    // Its binding: the parameter's type, a text's treatment in the full load and in the incremental insert
    // and updates, and what the statements give the column when it is not its parameter as it is
    // (":senha" stored as the server's digest: "md5(:senha)").
    TipoParametro tipo;
    Tratamento carga = Tratamento::ComoLido;
    Tratamento incremental = Tratamento::ComoLido;
    std::string_view valor = {};
};

// The columns after `id`, in table order, of "produtos", "clientes" or "usuarios" (empty for others).
const std::vector<ColunaCatalogo>& colunasCatalogo(std::string_view sufixo);

// Whether the statement carries the column.
inline bool levaColuna(ComandoSync comando, const ColunaCatalogo& c) { return comando <= c.levadaAte; }
// The columns the statement carries, in table order (the order in which the statements name them).
std::vector<const ColunaCatalogo*> colunasDoComando(std::string_view sufixo, ComandoSync comando);
std::vector<std::string> nomesDoComando(std::string_view sufixo, ComandoSync comando);  // their names
// The table's column of that name; nullptr when it has none.
const ColunaCatalogo* colunaCatalogo(std::string_view sufixo, std::string_view nome);
// What the statements give the column: ":nome", or its `valor`.
std::string parametroColuna(const ColunaCatalogo& c);

// CREATE TABLE IF NOT EXISTS for one catalogue table of prefix `p` (accepted by aceitarPrefixo), with
// its index on codigo.
std::string criarTabelaCatalogo(std::string_view p, std::string_view sufixo);

// A column as the server's catalogue lists it.
struct ColunaSite {
    std::string nome;
    std::string tipo;                  // DATA_TYPE, lower case
    std::optional<long long> largura;  // CHARACTER_MAXIMUM_LENGTH of a text column
};

// The catalogue query whose rows (COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH) give a table's
// columns in the current database, and the one whose single value counts its indexes led by codigo.
std::string sqlColunasSite(std::string_view p, std::string_view sufixo);
std::string sqlIndiceCodigo(std::string_view p, std::string_view sufixo);
// The rows of sqlColunasSite as ColunaSite values.
std::vector<ColunaSite> lerColunasSite(const std::vector<std::vector<std::optional<std::string>>>& linhas);

// One change that brings an existing table up to its layout.
struct AjusteCatalogo {
    // Coluna: missing; Largura: a narrower text; Precisao: a float where the layout keeps a double (money
    // to the cent); Indice: no index led by codigo.
    enum class Tipo { Coluna, Largura, Precisao, Indice } tipo;
    std::string coluna;     // the column added or widened; "codigo" for the index
    std::string sql;        // the ALTER TABLE statement
    std::string descricao;  // what is missing, for reports ("imagem varchar(20), precisa de 60")
};
std::vector<AjusteCatalogo> ajustesCatalogo(std::string_view p, std::string_view sufixo,
                                            const std::vector<ColunaSite>& existentes, bool temIndice);

// Cuts a UTF-8 text to at most `largura` characters (never inside a character); true when it was cut.
bool cortarTexto(std::string& texto, long long largura);

}  // namespace zarn
