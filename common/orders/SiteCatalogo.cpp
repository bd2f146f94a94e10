/*
 * Holds the column layout of three catalog tables of a site (products, clients, users) and derives
 * from it what depends on their shape: the columns and parameters of each sync statement, the
 * CREATE TABLE text, and the ALTER statements that bring an existing table up to the layout. The
 * lists are constants that the lookups read, so a column added to a list reaches the creation, the
 * repair and the statements together. For a repair, the two information_schema queries come first,
 * lerColunasSite turns the rows of the column query into records, and ajustesCatalogo compares
 * these with the layout. Nothing here runs SQL; the functions only build text and lists. Two
 * helpers prepare text values: one treats double quotes, the other cuts to a width in characters.
 */
#include "orders/SiteCatalogo.h"

#include "base/TextUtil.h"
#include "orders/SiteNames.h"

namespace zarn {

namespace {

// Each row: name, definition and width (the layout); the mobile database's column and the last statement
// that carries it (the source); the parameter's type and a text's treatments in the full load and the
// incremental writes (the binding).
using T = TipoParametro;
// Only product rows carry this one, from promo to the end of their list.
constexpr ComandoSync kCarga = ComandoSync::Carga;           // the full load alone
// Among the lists here, only the products' codigo carries this one; the codigo of clients and of
// users is marked kComparada.
constexpr ComandoSync kEscrita = ComandoSync::Incremental;   // every write, never compared
constexpr ComandoSync kComparada = ComandoSync::Comparacao;  // every write, and the comparison
// A text row gives two of these, the full load's first. With X, E, as in detalhes, a double quote
// is dropped in the full load and escaped in the incremental writes.
constexpr Tratamento L = Tratamento::ComoLido, E = Tratamento::Escapado, X = Tratamento::Removido;

// Widths follow the ERP's fields (PRD, CLI, USR): a site column narrower than its field made a strict
// server refuse whole batches. The code is a number field; 11 characters hold any int(11), the type the
// order items give product codes.
const std::vector<ColunaCatalogo> kProdutos = {
    {"codigo", "varchar(11) DEFAULT NULL", 11, "codigo", kEscrita, T::Texto, L, L},
    {"referencia", "varchar(13) DEFAULT ''", 13, "referencia", kComparada, T::Texto, E, E},
    {"descricao", "varchar(100) DEFAULT NULL", 100, "descricao", kComparada, T::Texto, E, E},
    {"unidade", "varchar(2) DEFAULT 'UN'", 2, "unidade", kComparada, T::Texto, L, L},
    {"valor", "double DEFAULT 0", 0, "valor", kComparada, T::Real},
    {"valor_1", "double DEFAULT 0", 0, "valor_1", kComparada, T::Real},
    {"valor_2", "double DEFAULT 0", 0, "valor_2", kComparada, T::Real},
    {"valor_3", "double DEFAULT 0", 0, "valor_3", kComparada, T::Real},
    {"valor_4", "double DEFAULT 0", 0, "valor_4", kComparada, T::Real},
    {"valor_5", "double DEFAULT 0", 0, "valor_5", kComparada, T::Real},
    {"estoque", "double DEFAULT 0", 0, "estoque", kComparada, T::Real},
    {"tipo", "char(1) DEFAULT ''", 1, "tipo", kComparada, T::Texto, L, L},
    {"precomin", "double DEFAULT 0", 0, "precomin", kComparada, T::Real},
    {"qtdmin", "int(11) DEFAULT 0", 0, "qtdmin", kComparada, T::Real},
    {"status_est", "char(1) DEFAULT ''", 1, "status_est", kComparada, T::Texto, L, L},
    {"detalhes", "varchar(390) DEFAULT ''", 390, "detalhes", kComparada, T::Texto, X, E},
    {"datachegada", "varchar(8) DEFAULT ''", 8, "datachegada", kComparada, T::Texto, L, L},
    {"custo", "double DEFAULT 0", 0, "custo", kComparada, T::Real},
    {"custo_op", "double DEFAULT 0", 0, "custo_op", kComparada, T::Real},
    {"margem_p", "double DEFAULT 0", 0, "margem_p", kComparada, T::Real},
    {"margem_v", "double DEFAULT 0", 0, "margem_v", kComparada, T::Real},
    {"margem_p1", "double DEFAULT 0", 0, "margem_p1", kComparada, T::Real},
    {"margem_v1", "double DEFAULT 0", 0, "margem_v1", kComparada, T::Real},
    {"margem_p2", "double DEFAULT 0", 0, "margem_p2", kComparada, T::Real},
    {"margem_v2", "double DEFAULT 0", 0, "margem_v2", kComparada, T::Real},
    {"margem_p3", "double DEFAULT 0", 0, "margem_p3", kComparada, T::Real},
    {"margem_v3", "double DEFAULT 0", 0, "margem_v3", kComparada, T::Real},
    {"margem_p4", "double DEFAULT 0", 0, "margem_p4", kComparada, T::Real},
    {"margem_v4", "double DEFAULT 0", 0, "margem_v4", kComparada, T::Real},
    {"margem_p5", "double DEFAULT 0", 0, "margem_p5", kComparada, T::Real},
    {"margem_v5", "double DEFAULT 0", 0, "margem_v5", kComparada, T::Real},
    {"valor_6", "double DEFAULT 0", 0, "valor_6", kComparada, T::Real},
    {"margem_p6", "double DEFAULT 0", 0, "margem_p6", kComparada, T::Real},
    {"margem_v6", "double DEFAULT 0", 0, "margem_v6", kComparada, T::Real},
    {"valor_7", "double DEFAULT 0", 0, "valor_7", kComparada, T::Real},
    {"margem_p7", "double DEFAULT 0", 0, "margem_p7", kComparada, T::Real},
    {"margem_v7", "double DEFAULT 0", 0, "margem_v7", kComparada, T::Real},
    {"valor_8", "double DEFAULT 0", 0, "valor_8", kComparada, T::Real},
    {"margem_p8", "double DEFAULT 0", 0, "margem_p8", kComparada, T::Real},
    {"margem_v8", "double DEFAULT 0", 0, "margem_v8", kComparada, T::Real},
    {"valor_9", "double DEFAULT 0", 0, "valor_9", kComparada, T::Real},
    {"margem_p9", "double DEFAULT 0", 0, "margem_p9", kComparada, T::Real},
    {"margem_v9", "double DEFAULT 0", 0, "margem_v9", kComparada, T::Real},
    {"mediavenda", "double DEFAULT 0", 0, "mediavenda", kComparada, T::Real},
    {"qtd_mov_v", "double DEFAULT 0", 0, "qtd_mov_v", kComparada, T::Real},
    {"imagem", "varchar(60) DEFAULT NULL", 60, "imagem", kComparada, T::Texto, L, L},          // IMAGEM: 60
    {"detalhes_2", "varchar(136) DEFAULT ''", 136, "detalhes_2", kComparada, T::Texto, X, E},  // DETALHES_2: 136
    // Written by the full load only; the mobile database's types.
    {"promo", "char(1) DEFAULT NULL", 1, "promo", kCarga, T::Texto, L, L},
    {"data_promo", "varchar(8) DEFAULT NULL", 8, "data_promo", kCarga, T::Texto, L, L},
    {"cod_classe", "varchar(15) DEFAULT NULL", 15, "cod_classe", kCarga, T::Texto, L, L},
    {"classe", "varchar(50) DEFAULT NULL", 50, "classe", kCarga, T::Texto, L, L},
    {"cod_sub_classe", "varchar(15) DEFAULT NULL", 15, "cod_sub_classe", kCarga, T::Texto, L, L},
    {"sub_classe", "varchar(50) DEFAULT NULL", 50, "sub_classe", kCarga, T::Texto, L, L},
    {"cod_segmento", "varchar(15) DEFAULT NULL", 15, "cod_segmento", kCarga, T::Texto, L, L},
    {"segmento", "varchar(50) DEFAULT NULL", 50, "segmento", kCarga, T::Texto, L, L},
    {"marca", "varchar(50) DEFAULT NULL", 50, "marca", kCarga, T::Texto, L, L},
};

// Money and percentages are double, as the products' are: a float keeps about 7 digits, so 10246.35 read
// back as 10246.3 and a credit limit of 123456.78 as 123457.
const std::vector<ColunaCatalogo> kClientes = {
    {"codigo", "int(11) DEFAULT NULL", 0, "codigo", kComparada, T::Inteiro},
    {"nome", "varchar(50) DEFAULT ''", 50, "nome", kComparada, T::Texto, E, E},    // N_FANT: 50
    {"razao", "varchar(50) DEFAULT ''", 50, "razao", kComparada, T::Texto, E, E},  // RAZAO: 50
    {"cnpj", "varchar(20) DEFAULT NULL", 20, "cnpj", kComparada, T::Texto, E, E},
    {"telefone", "varchar(30) DEFAULT NULL", 30, "telefone", kComparada, T::Texto, E, E},
    {"contato", "varchar(60) DEFAULT NULL", 60, "contato", kComparada, T::Texto, E, E},
    {"email", "varchar(60) DEFAULT NULL", 60, "email", kComparada, T::Texto, E, E},
    {"rota", "varchar(40) DEFAULT NULL", 40, "rota", kComparada, T::Texto, E, E},
    {"vencidos", "double DEFAULT 0", 0, "vencidos", kComparada, T::Real},
    {"a_vencer", "double DEFAULT 0", 0, "a_vencer", kComparada, T::Real},
    {"limite", "double DEFAULT 0", 0, "limite", kComparada, T::Real},
    {"liberado", "char(1) DEFAULT NULL", 1, "liberado", kComparada, T::Texto, L, L},
    {"tabela", "int(11) DEFAULT 0", 0, "tabela", kComparada, T::Inteiro},
    {"cidade", "varchar(100) DEFAULT NULL", 100, "cidade", kComparada, T::Texto, E, E},
    {"uf", "char(2) DEFAULT NULL", 2, "uf", kComparada, T::Texto, L, L},
    {"bairro", "varchar(50) DEFAULT NULL", 50, "bairro", kComparada, T::Texto, E, E},
    {"endereco", "varchar(50) DEFAULT NULL", 50, "endereco", kComparada, T::Texto, E, E},
    {"vendedor", "int(11) DEFAULT NULL", 0, "vendedor", kComparada, T::Inteiro},
    {"perc_bonif", "double DEFAULT 0", 0, "perc_bonif", kComparada, T::Real},
    {"tot_faturado", "double DEFAULT 0", 0, "tot_faturado", kComparada, T::Real},
    {"tot_bonificado", "double DEFAULT 0", 0, "tot_bonificado", kComparada, T::Real},
    {"data_ini_f", "varchar(8) DEFAULT NULL", 8, "data_ini_f", kComparada, T::Texto, E, E},
    {"mapeamento", "varchar(6) DEFAULT NULL", 6, "mapeamento", kComparada, T::Texto, E, E},
    {"obs", "varchar(254) DEFAULT NULL", 254, "obs", kComparada, T::Texto, E, E},
    {"extrato", "varchar(254) DEFAULT NULL", 254, "extrato", kComparada, T::Texto, E, E},
};

// The senha row ends with its own value expression, so the server computes the hash inside the
// statement; an MD5 in hexadecimal has 32 characters and fits the 40 of the column.
const std::vector<ColunaCatalogo> kUsuarios = {
    {"codigo", "int(11) NOT NULL", 0, "codigo", kComparada, T::Inteiro},
    {"login", "VARCHAR(40) NOT NULL", 40, "login", kComparada, T::Texto, E, E},
    {"senha", "VARCHAR(40) NOT NULL", 40, "senha", kComparada, T::Texto, E, E, "md5(:senha)"},
    {"rota", "VARCHAR(40) NOT NULL", 40, "rota", kComparada, T::Texto, E, E},
    {"gerente", "CHAR(1) DEFAULT 'N'", 1, "gerente", kComparada, T::Texto, E, E},
    {"perc_bonif", "double DEFAULT 0", 0, "perc_bonif", kComparada, T::Real},
    {"exibe_cust", "CHAR(1) DEFAULT 'N'", 1, "exibe_cust", kComparada, T::Texto, E, E},
    {"exibe_c_op", "CHAR(1) DEFAULT 'N'", 1, "exibe_c_op", kComparada, T::Texto, E, E},
};

// A named empty list, because colunasCatalogo returns a reference and needs an object that
// outlives the call.
const std::vector<ColunaCatalogo> kNenhuma;

// Exact comparison is enough because data_type gives the bare type name, without its width, and
// lerColunasSite has put it in lower case.
bool tipoTexto(std::string_view tipo) { return tipo == "varchar" || tipo == "char"; }
// Tests the layout's definition, which goes on after the type ("double DEFAULT 0"), hence a prefix
// and not an equality.
bool tipoDouble(std::string_view definicao) { return startsWith(definicao, "double"); }

}  // namespace

// Only the double quote is treated. The text TV 20" comes back unchanged with ComoLido, as TV 20\"
// with Escapado and as TV 20 with Removido.
std::string aplicarTratamento(std::string_view texto, Tratamento t) {
    if (t == Tratamento::ComoLido || texto.find('"') == std::string_view::npos) return std::string(texto);
    std::string r;
    // Room for four added backslashes before the string has to grow; with more quotes it still
    // grows by itself.
    r.reserve(texto.size() + 4);
    for (char c : texto) {
        if (c != '"') {
            r += c;
        } else if (t == Tratamento::Escapado) {
            r += "\\\"";
        }
    }
    return r;
}

// The suffix must match exactly, in lower case; any other gives the empty list, so loops over it
// do nothing.
const std::vector<ColunaCatalogo>& colunasCatalogo(std::string_view sufixo) {
    if (sufixo == "produtos") return kProdutos;
    if (sufixo == "clientes") return kClientes;
    if (sufixo == "usuarios") return kUsuarios;
    return kNenhuma;
}

// Keeps the order of the layout. The pointers refer to the constant lists above, so they stay
// valid after the call and must not be deleted.
std::vector<const ColunaCatalogo*> colunasDoComando(std::string_view sufixo, ComandoSync comando) {
    std::vector<const ColunaCatalogo*> r;
    for (const ColunaCatalogo& c : colunasCatalogo(sufixo))
        if (levaColuna(comando, c)) r.push_back(&c);
    return r;
}

// Goes through colunasDoComando so that names and columns match position by position for the same
// suffix and statement.
std::vector<std::string> nomesDoComando(std::string_view sufixo, ComandoSync comando) {
    std::vector<std::string> r;
    for (const ColunaCatalogo* c : colunasDoComando(sufixo, comando)) r.emplace_back(c->nome);
    return r;
}

// Gives nullptr for an unknown suffix as well as for an unknown column, so the result must be
// tested before use.
const ColunaCatalogo* colunaCatalogo(std::string_view sufixo, std::string_view nome) {
    for (const ColunaCatalogo& c : colunasCatalogo(sufixo))
        if (c.nome == nome) return &c;
    return nullptr;
}

// A row without an expression of its own binds by its name: codigo gives ":codigo", while senha
// gives "md5(:senha)".
std::string parametroColuna(const ColunaCatalogo& c) {
    return c.valor.empty() ? ":" + std::string(c.nome) : std::string(c.valor);
}

// An existing table is left as it is by IF NOT EXISTS, even when its columns differ;
// ajustesCatalogo covers that case. The `id` key is added here and is not part of the layout
// lists.
std::string criarTabelaCatalogo(std::string_view p, std::string_view sufixo) {
    std::string s =
        "CREATE TABLE IF NOT EXISTS " + nomeSite(p, sufixo) + " (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n";
    // Each column line can end in a comma because the key clauses follow it.
    for (const ColunaCatalogo& c : colunasCatalogo(sufixo))
        s += "  `" + std::string(c.nome) + "` " + std::string(c.definicao) + ",\n";
    return s + "  PRIMARY KEY (`id`),\n  KEY `idx_codigo` (`codigo`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8;\n";
}

// lerColunasSite reads the three selected values by position: name, type, width. Their order here
// must not change without changing it there. The width is null for number columns.
std::string sqlColunasSite(std::string_view p, std::string_view sufixo) {
    return "select column_name, lower(data_type), character_maximum_length from information_schema.columns"
           " where table_schema = database() and table_name = '" +
           nomeCatalogo(p, sufixo) + "' order by ordinal_position";
}

// Counts indexes under any name, but only where codigo is the first column: an index on (nome,
// codigo) does not help a search by codigo alone and must not pass for one.
std::string sqlIndiceCodigo(std::string_view p, std::string_view sufixo) {
    return "select count(*) from information_schema.statistics where table_schema = database()"
           " and table_name = '" +
           nomeCatalogo(p, sufixo) + "' and column_name = 'codigo' and seq_in_index = 1";
}

std::vector<ColunaSite> lerColunasSite(const std::vector<std::vector<std::optional<std::string>>>& linhas) {
    std::vector<ColunaSite> r;
    for (const auto& l : linhas) {
        // A row without a name cannot be matched to the layout, and a short one would be read past
        // its end.
        if (l.size() < 3 || !l[0]) continue;
        // A null type becomes empty text, which matches neither the text types nor float, so such
        // a column is never widened or converted.
        ColunaSite c{*l[0], l[1] ? lower(*l[1]) : std::string(), std::nullopt};
        // A null width stays unset, which ajustesCatalogo does not take for a narrow column. Text
        // that is not a number makes stoll throw.
        if (l[2]) c.largura = std::stoll(*l[2]);
        r.push_back(std::move(c));
    }
    return r;
}

// Yields at most one adjustment per column, each with its kind, the column, the statement and a
// short reason. Columns are only added, widened or turned from float to double: a site column
// wider than the layout stays, and one the layout does not know is ignored. For a client nome
// found as varchar(30), the layout's 50 gives a modify statement and the reason "nome varchar(30),
// precisa de 50".
std::vector<AjusteCatalogo> ajustesCatalogo(std::string_view p, std::string_view sufixo,
                                            const std::vector<ColunaSite>& existentes, bool temIndice) {
    std::vector<AjusteCatalogo> r;
    if (existentes.empty()) return r;  // no table: the table creation makes it whole
    const std::string tabela = nomeSite(p, sufixo);
    for (const ColunaCatalogo& c : colunasCatalogo(sufixo)) {
        const ColunaSite* e = nullptr;
        // The site's name is lowered because MySQL ignores case in column names: a column stored
        // as Codigo would otherwise count as absent, and adding it would fail as a duplicate.
        for (const ColunaSite& x : existentes)
            if (lower(x.nome) == c.nome) e = &x;
        const std::string nome(c.nome), definicao(c.definicao);
        if (!e) {
            r.push_back({AjusteCatalogo::Tipo::Coluna, nome,
                         "alter table " + tabela + " add column `" + nome + "` " + definicao, nome + " ausente"});
        } else if (c.largura > 0 && tipoTexto(e->tipo) && e->largura && *e->largura < c.largura) {
            // The same definition with the width of its ERP field: name, place and default stay.
            r.push_back({AjusteCatalogo::Tipo::Largura, nome,
                         "alter table " + tabela + " modify column `" + nome + "` " + definicao,
                         nome + " " + e->tipo + "(" + std::to_string(*e->largura) + "), precisa de " +
                             std::to_string(c.largura)});
        } else if (tipoDouble(c.definicao) && e->tipo == "float") {
            // The same definition as double: the values already stored keep what the float held.
            r.push_back({AjusteCatalogo::Tipo::Precisao, nome,
                         "alter table " + tabela + " modify column `" + nome + "` " + definicao,
                         nome + " float, precisa de double"});
        }
    }
    // Comes last so that, with the statements run in order, a missing codigo column already exists
    // when its index is added.
    if (!temIndice)
        r.push_back({AjusteCatalogo::Tipo::Indice, "codigo", "alter table " + tabela + " add index idx_codigo (codigo)",
                     "índice em codigo ausente"});
    return r;
}

// The width counts UTF-8 characters, as the width of a MySQL varchar does, not bytes. Returns true
// only when something was cut; a negative width means no limit, and zero empties any text that
// holds a character.
bool cortarTexto(std::string& texto, long long largura) {
    if (largura < 0) return false;
    long long caracteres = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        // Bytes of the form 10xxxxxx continue a character already counted, so the cut below can
        // only fall where a new character starts.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Tested before counting, so a text of exactly the width passes whole. With "ação" and
        // width 2, a and ç are counted over three bytes, ã is reached at index 3, and "aç"
        // remains.
        if (caracteres == largura) {
            texto.resize(i);
            return true;
        }
        ++caracteres;
    }
    return false;
}

}  // namespace zarn
