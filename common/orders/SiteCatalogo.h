// The site's catalogue tables of a company (products, clients, sales users): their columns with the
// width each text column needs for the ERP field it comes from, their creation, and the changes that
// bring an existing table up to that layout (missing columns, narrower text columns, float columns that
// hold money, the codigo index).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

struct ColunaCatalogo {
    const char* nome;
    const char* definicao;  // type, null-ness and default, as the table creation writes them
    int largura;            // characters a text column holds; 0 for a number column
};

// The columns after `id`, in table order, of "produtos", "clientes" or "usuarios" (empty for others).
const std::vector<ColunaCatalogo>& colunasCatalogo(std::string_view sufixo);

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
