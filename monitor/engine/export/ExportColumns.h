// Where each column of the mobile database's tables comes from: the DBF field and its value rule, in the
// order the export's insert statements name the columns.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dbf/ConversoesSql.h"

namespace zarn {

class DbfReader;

enum class Regra { Inteiro, Decimal, Texto, DataCurta, NomeArquivo };

struct Coluna {
    std::string nome;   // column of the mobile database
    std::string campo;  // field of the DBF table
    Regra regra;
};

const std::vector<Coluna>& colunasUsuarios();    // 8
const std::vector<Coluna>& colunasProdutos();    // 56
const std::vector<Coluna>& colunasClientes();    // 25
const std::vector<Coluna>& colunasEmpresa();     // 11
const std::vector<Coluna>& colunasParametros();  // 20

// "insert into T(c1, c2, ...) values(?,?,...)".
std::string insertComParametros(std::string_view tabela, const std::vector<Coluna>& colunas);

// The value of a field of the reader's current record by a rule, as it is bound ...
void valorDoCampo(const DbfReader& r, int campo, Regra regra, ValorSql& saida);
// ... and the SQL text the rule writes for it.
std::string literalDoCampo(const DbfReader& r, int campo, Regra regra);

// A DBF table read through a column list: fields resolved by name at the first record.
class LeitorColunas {
public:
    LeitorColunas(const DbfReader& r, const std::vector<Coluna>& colunas) : r_(r), colunas_(colunas) {}
    // Converts the current record (blank fields when there is none). Throws when a field is missing or
    // its value cannot be read.
    const std::vector<ValorSql>& converter();
    // The same into `saida`, one value per column, reusing the texts' buffers it already has.
    void converter(std::vector<ValorSql>& saida);

private:
    const DbfReader& r_;
    const std::vector<Coluna>& colunas_;
    std::vector<int> indices_;
    std::vector<ValorSql> valores_;  // of converter()
};

}  // namespace zarn
