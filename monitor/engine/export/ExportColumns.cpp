/*
 * Keeps the ordered column lists, builds the insert statements from them and converts DBF records
 * into the values to bind. Position ties these together: the nth column name, the nth placeholder
 * and the nth converted value all come from the nth Coluna of the same list. LeitorColunas
 * resolves the field names to indices once and then calls valorDoCampo for each column of a
 * record; literalDoCampo applies the same rules to give SQL text instead.
 */
#include "export/ExportColumns.h"

#include "dbf/DbfReader.h"

namespace zarn {

namespace {

// Put together in pieces because the numbered columns do not stand in one run: 6 fixed, 5 prices,
// 11 fixed, 10 margins, 12 for levels 6 to 9 and 12 fixed make the 56 columns.
std::vector<Coluna> fazerProdutos() {
    std::vector<Coluna> c = {
        {"codigo", "COD_RED", Regra::Inteiro}, {"referencia", "REF_FORN", Regra::Texto},
        {"descricao", "DENOM", Regra::Texto},  {"unidade", "UNIDADE", Regra::Texto},
        {"tipo", "TIPO", Regra::Texto},        {"valor", "VALOR", Regra::Decimal},
    };
    for (int n = 1; n <= 5; ++n)
        c.push_back({"valor_" + std::to_string(n), "VALOR_" + std::to_string(n), Regra::Decimal});
    // datachegada goes by the Texto rule, while data_promo further down goes through dataCurta.
    const std::vector<Coluna> meio = {
        {"estoque", "ESTOQUE", Regra::Decimal},      {"precomin", "PRECOMIN", Regra::Decimal},
        {"qtdmin", "QTDMIN", Regra::Inteiro},        {"status_est", "STATUS_EST", Regra::Texto},
        {"detalhes", "DETALHES_1", Regra::Texto},    {"detalhes_2", "DETALHES_2", Regra::Texto},
        {"datachegada", "ULT_D_CHEG", Regra::Texto}, {"custo", "CUSTO", Regra::Decimal},
        {"custo_op", "CUSTO_OP", Regra::Decimal},    {"margem_p", "MARGEN_P", Regra::Decimal},
        {"margem_v", "MARGEN_V", Regra::Decimal},
    };
    c.insert(c.end(), meio.begin(), meio.end());
    // The names differ on the two sides: for n = 1, margem_p1 is read from MARGEN_P_1, with an N
    // and one more underscore in the DBF field.
    for (int n = 1; n <= 5; ++n) {
        const std::string d = std::to_string(n);
        c.push_back({"margem_p" + d, "MARGEN_P_" + d, Regra::Decimal});
        c.push_back({"margem_v" + d, "MARGEN_V_" + d, Regra::Decimal});
    }
    // Levels 6 to 9 keep price and margins side by side: valor_6, margem_p6, margem_v6, then
    // valor_7 and so on, unlike levels 1 to 5, whose prices come well before their margins.
    for (int n = 6; n <= 9; ++n) {
        const std::string d = std::to_string(n);
        c.push_back({"valor_" + d, "VALOR_" + d, Regra::Decimal});
        c.push_back({"margem_p" + d, "MARGEN_P_" + d, Regra::Decimal});
        c.push_back({"margem_v" + d, "MARGEN_V_" + d, Regra::Decimal});
    }
    const std::vector<Coluna> fim = {
        {"mediavenda", "MEDIAVENDA", Regra::Decimal},
        {"qtd_mov_v", "QTD_MOV_V", Regra::Decimal},
        {"imagem", "IMAGEM", Regra::NomeArquivo},
        {"promo", "PROMO", Regra::Texto},
        {"data_promo", "DATA_PROMO", Regra::DataCurta},
        {"cod_classe", "COD_CLASSE", Regra::Texto},
        {"classe", "CLASSE", Regra::Texto},
        {"cod_sub_classe", "COD_SUB_C", Regra::Texto},
        {"sub_classe", "SUB_CLASSE", Regra::Texto},
        {"cod_segmento", "COD_SEGMEN", Regra::Texto},
        {"segmento", "SEGMENTO", Regra::Texto},
        {"marca", "MARCA", Regra::Texto},
    };
    c.insert(c.end(), fim.begin(), fim.end());
    return c;
}

// Each column here is Texto, estoque included, so a blank record converts to texts alone. The 20
// columns are 5 fixed, 6 table names, bonifica, 4 more table names and 4 fixed.
std::vector<Coluna> fazerParametros() {
    std::vector<Coluna> c = {{"data_db", "DATABASE", Regra::Texto},
                             {"vencidos", "VENCIDOS", Regra::Texto},
                             {"a_vencer", "A_VENCER", Regra::Texto},
                             {"estoque", "ESTOQUE", Regra::Texto},
                             {"tabelas", "TABELAS", Regra::Texto}};
    for (int n = 0; n <= 5; ++n)
        c.push_back({"nome_tab" + std::to_string(n), "NOME_TAB" + std::to_string(n), Regra::Texto});
    // Stands between nome_tab5 and nome_tab6, which is why the table names take two loops.
    c.push_back({"bonifica", "BONIFICA", Regra::Texto});
    for (int n = 6; n <= 9; ++n)
        c.push_back({"nome_tab" + std::to_string(n), "NOME_TAB" + std::to_string(n), Regra::Texto});
    c.push_back({"margem", "MARGEM", Regra::Texto});
    c.push_back({"calc_bon", "CALC_BON", Regra::Texto});
    c.push_back({"lib_bloq", "LIB_BLOQ", Regra::Texto});
    c.push_back({"clonar_ped", "CLONAR_PED", Regra::Texto});
    return c;
}

}  // namespace

// The list is built on the first call, which C++ makes thread-safe for a local static, and lives
// until the program ends. LeitorColunas keeps a reference to its list and needs that lifetime.
const std::vector<Coluna>& colunasUsuarios() {
    static const std::vector<Coluna> c = {
        {"codigo", "COD_VENDED", Regra::Inteiro},   {"login", "APELIDO", Regra::Texto},
        {"senha", "SENHA", Regra::Texto},           {"rota", "ROTA", Regra::Inteiro},
        {"gerente", "GERENTE", Regra::Texto},       {"perc_bonif", "PERC_BONIF", Regra::Decimal},
        {"exibe_cust", "EXIBE_CUST", Regra::Texto}, {"exibe_c_op", "EXIBE_C_OP", Regra::Texto},
    };
    return c;
}

const std::vector<Coluna>& colunasProdutos() {
    static const std::vector<Coluna> c = fazerProdutos();
    return c;
}

const std::vector<Coluna>& colunasClientes() {
    static const std::vector<Coluna> c = {
        {"codigo", "COD_CLI", Regra::Inteiro},
        {"nome", "N_FANT", Regra::Texto},
        {"razao", "RAZAO", Regra::Texto},
        {"cnpj", "CNPJ_CPF", Regra::Texto},
        {"telefone", "TELEFONE", Regra::Texto},
        {"endereco", "ENDERECO", Regra::Texto},
        {"bairro", "BAIRRO", Regra::Texto},
        {"cidade", "CIDADE", Regra::Texto},
        {"uf", "UF", Regra::Texto},
        {"email", "EMAIL", Regra::Texto},
        {"rota", "ROTA", Regra::Inteiro},
        {"vencidos", "VENCIDO", Regra::Decimal},
        {"a_vencer", "A_VENCER", Regra::Decimal},
        {"limite", "LIMITE", Regra::Decimal},
        {"liberado", "LIBERADO", Regra::Texto},
        {"tabela", "TABELA", Regra::Inteiro},
        {"contato", "CONTATO", Regra::Texto},
        {"vendedor", "VENDEDOR", Regra::Inteiro},
        {"perc_bonif", "PERC_BONIF", Regra::Decimal},
        {"tot_faturado", "TOT_FATUR", Regra::Decimal},
        {"tot_bonificado", "TOT_BONIF", Regra::Decimal},
        {"data_ini_f", "DATA_INI_F", Regra::Texto},
        {"mapeamento", "MAPEAMENTO", Regra::Texto},
        {"obs", "OBS", Regra::Texto},
        {"extrato", "EXTRATO", Regra::Texto},
    };
    return c;
}

// nFant matches its column whatever the case, since SQLite ignores the case of ASCII letters in
// column names.
const std::vector<Coluna>& colunasEmpresa() {
    static const std::vector<Coluna> c = {
        {"liberado", "LIBERADO", Regra::Texto}, {"nFant", "N_FANT", Regra::Texto},
        {"razao", "RAZAO", Regra::Texto},       {"cnpj", "CNPJ", Regra::Texto},
        {"endereco", "ENDERECO", Regra::Texto}, {"numero", "NUMERO", Regra::Texto},
        {"cidade", "CIDADE", Regra::Texto},     {"uf", "UF", Regra::Texto},
        {"cep", "CEP", Regra::Texto},           {"email", "EMAIL", Regra::Texto},
        {"telefone", "TELEFONE", Regra::Texto},
    };
    return c;
}

const std::vector<Coluna>& colunasParametros() {
    static const std::vector<Coluna> c = fazerParametros();
    return c;
}

// Table t with columns a and b gives "insert into t(a, b) values(?,?)". The names go in unquoted,
// so they must be plain identifiers, and the list must not be empty, because "t() values()" is no
// valid SQL.
std::string insertComParametros(std::string_view tabela, const std::vector<Coluna>& colunas) {
    std::string s = "insert into " + std::string(tabela) + "(";
    for (std::size_t i = 0; i < colunas.size(); ++i) s += (i ? ", " : "") + colunas[i].nome;
    s += ") values(";
    for (std::size_t i = 0; i < colunas.size(); ++i) s += i ? ",?" : "?";
    return s + ")";
}

// Fills v in place so that one row's buffers serve the next. The number rules leave the old
// v.texto as it was, so v must be read by its tipo alone.
void valorDoCampo(const DbfReader& r, int campo, Regra regra, ValorSql& v) {
    switch (regra) {
    case Regra::Inteiro:
        v.tipo = ValorSql::Tipo::Inteiro;
        v.inteiro = regraInteiro(r.numero(campo));
        return;
    case Regra::Decimal: {
        // valorDecimalDoTexto chooses the type, so both number fields are copied along with it.
        // Assigning the whole of d would also replace v.texto and lose the buffer it holds.
        ValorSql d = valorDecimalDoTexto(r.vistaNumero(campo));
        v.tipo = d.tipo;
        v.inteiro = d.inteiro;
        v.real = d.real;
        return;
    }
    case Regra::Texto:
        v.tipo = ValorSql::Tipo::Texto;
        // Writes straight into the text v already has, where the two rules below assign a new
        // string.
        r.texto(campo, v.texto);
        return;
    case Regra::DataCurta:
        v.tipo = ValorSql::Tipo::Texto;
        v.texto = dataCurta(r.data(campo));
        return;
    case Regra::NomeArquivo:
        v.tipo = ValorSql::Tipo::Texto;
        v.texto = nomeDeArquivo(r.texto(campo));
        return;
    }
}

// The text counterpart of valorDoCampo: a rule added to Regra needs a case in both, or the two
// forms of a value part ways.
std::string literalDoCampo(const DbfReader& r, int campo, Regra regra) {
    switch (regra) {
    case Regra::Inteiro: return sqlInteiro(r.numero(campo));
    case Regra::Decimal: return sqlDecimal(r.numero(campo));
    case Regra::Texto: return sqlTexto(r.texto(campo));
    case Regra::DataCurta: return sqlDataCurta(r.data(campo));
    case Regra::NomeArquivo: return sqlNomeArquivo(r.texto(campo));
    }
    // Not reached for the named rules, each of which returns above.
    return {};
}

// The result refers to valores_, which the next call overwrites, so a row must be used or copied
// before the following record is converted.
const std::vector<ValorSql>& LeitorColunas::converter() {
    converter(valores_);
    return valores_;
}

void LeitorColunas::converter(std::vector<ValorSql>& saida) {
    // The name lookup is done at the first record; later ones go by index, so the reader must keep
    // the same table for the life of this object.
    if (indices_.empty()) {
        indices_.reserve(colunas_.size());
        for (const auto& c : colunas_) indices_.push_back(r_.indice(c.campo));
    }
    // From the second record on, a vector passed in again already has this size, so its elements
    // and their text buffers stay in place.
    saida.resize(colunas_.size());
    for (std::size_t i = 0; i < colunas_.size(); ++i) valorDoCampo(r_, indices_[i], colunas_[i].regra, saida[i]);
}

}  // namespace zarn
