#include "orders/SiteCatalogo.h"

#include "base/TextUtil.h"
#include "orders/SiteNames.h"

namespace zarn {

namespace {

// Widths follow the ERP's fields (PRD, CLI, USR): a site column narrower than its field made a strict
// server refuse whole batches. The code is a number field; 11 characters hold any int(11), the type the
// order items give product codes.
const std::vector<ColunaCatalogo> kProdutos = {
    {"codigo", "varchar(11) DEFAULT NULL", 11},
    {"referencia", "varchar(13) DEFAULT ''", 13},
    {"descricao", "varchar(100) DEFAULT NULL", 100},
    {"unidade", "varchar(2) DEFAULT 'UN'", 2},
    {"valor", "double DEFAULT 0", 0},
    {"valor_1", "double DEFAULT 0", 0},
    {"valor_2", "double DEFAULT 0", 0},
    {"valor_3", "double DEFAULT 0", 0},
    {"valor_4", "double DEFAULT 0", 0},
    {"valor_5", "double DEFAULT 0", 0},
    {"estoque", "double DEFAULT 0", 0},
    {"tipo", "char(1) DEFAULT ''", 1},
    {"precomin", "double DEFAULT 0", 0},
    {"qtdmin", "int(11) DEFAULT 0", 0},
    {"status_est", "char(1) DEFAULT ''", 1},
    {"detalhes", "varchar(390) DEFAULT ''", 390},
    {"datachegada", "varchar(8) DEFAULT ''", 8},
    {"custo", "double DEFAULT 0", 0},
    {"custo_op", "double DEFAULT 0", 0},
    {"margem_p", "double DEFAULT 0", 0},
    {"margem_v", "double DEFAULT 0", 0},
    {"margem_p1", "double DEFAULT 0", 0},
    {"margem_v1", "double DEFAULT 0", 0},
    {"margem_p2", "double DEFAULT 0", 0},
    {"margem_v2", "double DEFAULT 0", 0},
    {"margem_p3", "double DEFAULT 0", 0},
    {"margem_v3", "double DEFAULT 0", 0},
    {"margem_p4", "double DEFAULT 0", 0},
    {"margem_v4", "double DEFAULT 0", 0},
    {"margem_p5", "double DEFAULT 0", 0},
    {"margem_v5", "double DEFAULT 0", 0},
    {"valor_6", "double DEFAULT 0", 0},
    {"margem_p6", "double DEFAULT 0", 0},
    {"margem_v6", "double DEFAULT 0", 0},
    {"valor_7", "double DEFAULT 0", 0},
    {"margem_p7", "double DEFAULT 0", 0},
    {"margem_v7", "double DEFAULT 0", 0},
    {"valor_8", "double DEFAULT 0", 0},
    {"margem_p8", "double DEFAULT 0", 0},
    {"margem_v8", "double DEFAULT 0", 0},
    {"valor_9", "double DEFAULT 0", 0},
    {"margem_p9", "double DEFAULT 0", 0},
    {"margem_v9", "double DEFAULT 0", 0},
    {"mediavenda", "double DEFAULT 0", 0},
    {"qtd_mov_v", "double DEFAULT 0", 0},
    {"imagem", "varchar(60) DEFAULT NULL", 60},      // IMAGEM: 60
    {"detalhes_2", "varchar(136) DEFAULT ''", 136},  // DETALHES_2: 136
    // Written by the full load only; the mobile database's types.
    {"promo", "char(1) DEFAULT NULL", 1},
    {"data_promo", "varchar(8) DEFAULT NULL", 8},
    {"cod_classe", "varchar(15) DEFAULT NULL", 15},
    {"classe", "varchar(50) DEFAULT NULL", 50},
    {"cod_sub_classe", "varchar(15) DEFAULT NULL", 15},
    {"sub_classe", "varchar(50) DEFAULT NULL", 50},
    {"cod_segmento", "varchar(15) DEFAULT NULL", 15},
    {"segmento", "varchar(50) DEFAULT NULL", 50},
    {"marca", "varchar(50) DEFAULT NULL", 50},
};

// Money and percentages are double, as the products' are: a float keeps about 7 digits, so 10246.35 read
// back as 10246.3 and a credit limit of 123456.78 as 123457.
const std::vector<ColunaCatalogo> kClientes = {
    {"codigo", "int(11) DEFAULT NULL", 0},        {"nome", "varchar(50) DEFAULT ''", 50},  // N_FANT: 50
    {"razao", "varchar(50) DEFAULT ''", 50},                                               // RAZAO: 50
    {"cnpj", "varchar(20) DEFAULT NULL", 20},     {"telefone", "varchar(30) DEFAULT NULL", 30},
    {"contato", "varchar(60) DEFAULT NULL", 60},  {"email", "varchar(60) DEFAULT NULL", 60},
    {"rota", "varchar(40) DEFAULT NULL", 40},     {"vencidos", "double DEFAULT 0", 0},
    {"a_vencer", "double DEFAULT 0", 0},          {"limite", "double DEFAULT 0", 0},
    {"liberado", "char(1) DEFAULT NULL", 1},      {"tabela", "int(11) DEFAULT 0", 0},
    {"cidade", "varchar(100) DEFAULT NULL", 100}, {"uf", "char(2) DEFAULT NULL", 2},
    {"bairro", "varchar(50) DEFAULT NULL", 50},   {"endereco", "varchar(50) DEFAULT NULL", 50},
    {"vendedor", "int(11) DEFAULT NULL", 0},      {"perc_bonif", "double DEFAULT 0", 0},
    {"tot_faturado", "double DEFAULT 0", 0},      {"tot_bonificado", "double DEFAULT 0", 0},
    {"data_ini_f", "varchar(8) DEFAULT NULL", 8}, {"mapeamento", "varchar(6) DEFAULT NULL", 6},
    {"obs", "varchar(254) DEFAULT NULL", 254},    {"extrato", "varchar(254) DEFAULT NULL", 254},
};

const std::vector<ColunaCatalogo> kUsuarios = {
    {"codigo", "int(11) NOT NULL", 0},        {"login", "VARCHAR(40) NOT NULL", 40},
    {"senha", "VARCHAR(40) NOT NULL", 40},    {"rota", "VARCHAR(40) NOT NULL", 40},
    {"gerente", "CHAR(1) DEFAULT 'N'", 1},    {"perc_bonif", "double DEFAULT 0", 0},
    {"exibe_cust", "CHAR(1) DEFAULT 'N'", 1}, {"exibe_c_op", "CHAR(1) DEFAULT 'N'", 1},
};

const std::vector<ColunaCatalogo> kNenhuma;

bool tipoTexto(std::string_view tipo) { return tipo == "varchar" || tipo == "char"; }
bool tipoDouble(std::string_view definicao) { return startsWith(definicao, "double"); }

}  // namespace

const std::vector<ColunaCatalogo>& colunasCatalogo(std::string_view sufixo) {
    if (sufixo == "produtos") return kProdutos;
    if (sufixo == "clientes") return kClientes;
    if (sufixo == "usuarios") return kUsuarios;
    return kNenhuma;
}

std::string criarTabelaCatalogo(std::string_view p, std::string_view sufixo) {
    std::string s =
        "CREATE TABLE IF NOT EXISTS " + nomeSite(p, sufixo) + " (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n";
    for (const ColunaCatalogo& c : colunasCatalogo(sufixo))
        s += "  `" + std::string(c.nome) + "` " + c.definicao + ",\n";
    return s + "  PRIMARY KEY (`id`),\n  KEY `idx_codigo` (`codigo`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8;\n";
}

std::string sqlColunasSite(std::string_view p, std::string_view sufixo) {
    return "select column_name, lower(data_type), character_maximum_length from information_schema.columns"
           " where table_schema = database() and table_name = '" +
           nomeCatalogo(p, sufixo) + "' order by ordinal_position";
}

std::string sqlIndiceCodigo(std::string_view p, std::string_view sufixo) {
    return "select count(*) from information_schema.statistics where table_schema = database()"
           " and table_name = '" +
           nomeCatalogo(p, sufixo) + "' and column_name = 'codigo' and seq_in_index = 1";
}

std::vector<ColunaSite> lerColunasSite(const std::vector<std::vector<std::optional<std::string>>>& linhas) {
    std::vector<ColunaSite> r;
    for (const auto& l : linhas) {
        if (l.size() < 3 || !l[0]) continue;
        ColunaSite c{*l[0], l[1] ? lower(*l[1]) : std::string(), std::nullopt};
        if (l[2]) c.largura = std::stoll(*l[2]);
        r.push_back(std::move(c));
    }
    return r;
}

std::vector<AjusteCatalogo> ajustesCatalogo(std::string_view p, std::string_view sufixo,
                                            const std::vector<ColunaSite>& existentes, bool temIndice) {
    std::vector<AjusteCatalogo> r;
    if (existentes.empty()) return r;  // no table: the table creation makes it whole
    const std::string tabela = nomeSite(p, sufixo);
    for (const ColunaCatalogo& c : colunasCatalogo(sufixo)) {
        const ColunaSite* e = nullptr;
        for (const ColunaSite& x : existentes)
            if (lower(x.nome) == c.nome) e = &x;
        const std::string nome = c.nome;
        if (!e) {
            r.push_back({AjusteCatalogo::Tipo::Coluna, nome,
                         "alter table " + tabela + " add column `" + nome + "` " + c.definicao, nome + " ausente"});
        } else if (c.largura > 0 && tipoTexto(e->tipo) && e->largura && *e->largura < c.largura) {
            // The same definition with the width of its ERP field: name, place and default stay.
            r.push_back({AjusteCatalogo::Tipo::Largura, nome,
                         "alter table " + tabela + " modify column `" + nome + "` " + c.definicao,
                         nome + " " + e->tipo + "(" + std::to_string(*e->largura) + "), precisa de " +
                             std::to_string(c.largura)});
        } else if (tipoDouble(c.definicao) && e->tipo == "float") {
            // The same definition as double: the values already stored keep what the float held.
            r.push_back({AjusteCatalogo::Tipo::Precisao, nome,
                         "alter table " + tabela + " modify column `" + nome + "` " + c.definicao,
                         nome + " float, precisa de double"});
        }
    }
    if (!temIndice)
        r.push_back({AjusteCatalogo::Tipo::Indice, "codigo", "alter table " + tabela + " add index idx_codigo (codigo)",
                     "índice em codigo ausente"});
    return r;
}

bool cortarTexto(std::string& texto, long long largura) {
    if (largura < 0) return false;
    long long caracteres = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        if (caracteres == largura) {
            texto.resize(i);
            return true;
        }
        ++caracteres;
    }
    return false;
}

}  // namespace zarn
