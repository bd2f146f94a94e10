// The site catalogue tables' column tables (orders/SiteCatalogo.h) held to what uses them: the sync's
// statements name exactly the columns the table says they carry, in table order; the created tables hold
// exactly the table's columns, at its widths; each column is read from a column of the mobile database.
#include <algorithm>
#include <functional>
#include <regex>

#include "SyncTestSupport.h"
#include "base/TextUtil.h"
#include "sync/ConexaoSync.h"
#include "sync/SistemaSiteClientes.h"
#include "sync/SistemaSiteProdutos.h"
#include "sync/SistemaSiteUsuarios.h"

namespace zarn {
namespace {

// A module with its statements in reach.
template <class Modulo>
struct Comandos : Modulo {
    using Modulo::insertCarga;
    using Modulo::insertIncremental;
    using Modulo::Modulo;
    using Modulo::selectComparacao;
    using Modulo::update;
};

// The items of a list separated by commas outside parentheses, trimmed.
std::vector<std::string> separar(std::string_view lista) {
    std::vector<std::string> r;
    int nivel = 0;
    std::string atual;
    for (char c : lista) {
        if (c == ',' && nivel == 0) {
            r.push_back(trim(atual));
            atual.clear();
            continue;
        }
        nivel += c == '(' ? 1 : c == ')' ? -1 : 0;
        atual += c;
    }
    r.push_back(trim(atual));
    return r;
}

// The text inside the parentheses that open at or after `de`.
std::string entreParenteses(const std::string& s, size_t de) {
    const size_t abre = s.find('(', de);
    int nivel = 0;
    for (size_t i = abre; i < s.size(); ++i) {
        nivel += s[i] == '(' ? 1 : s[i] == ')' ? -1 : 0;
        if (nivel == 0) return s.substr(abre + 1, i - abre - 1);
    }
    return {};
}

struct Colunas {
    std::vector<std::string> nomes, valores;
};

// "insert into T (a, b) values (:a, md5(:b))": the columns and their values.
Colunas doInsert(const std::string& sql) {
    const size_t values = sql.find(" values");
    return {separar(entreParenteses(sql, 0)), separar(entreParenteses(sql, values))};
}

// "update T set a = :a, b = :b where codigo = :_codigo": the columns assigned and their values.
Colunas doUpdate(const std::string& sql) {
    const size_t set = sql.find(" set ") + 5, where = sql.find(" where ");
    EXPECT_EQ(trim(sql.substr(where)), "where codigo = :_codigo") << sql;
    Colunas r;
    for (const std::string& a : separar(sql.substr(set, where - set))) {
        const size_t igual = a.find(" = ");
        r.nomes.push_back(trim(a.substr(0, igual)));
        r.valores.push_back(trim(a.substr(igual + 3)));
    }
    return r;
}

// The columns a comparison tests, "A.c <> A2.c" each.
std::vector<std::string> testadas(const std::string& sql) {
    std::vector<std::string> r;
    static const std::regex teste(R"((\w+)\.(\w+) <> (\w+)2\.(\w+))");
    for (auto i = std::sregex_iterator(sql.begin(), sql.end(), teste); i != std::sregex_iterator(); ++i) {
        EXPECT_EQ((*i)[1], (*i)[3]) << sql;
        EXPECT_EQ((*i)[2], (*i)[4]) << sql;
        r.push_back((*i)[2]);
    }
    return r;
}

std::vector<std::string> valoresDoComando(std::string_view sufixo, ComandoSync comando) {
    std::vector<std::string> r;
    for (const ColunaCatalogo* c : colunasDoComando(sufixo, comando)) r.push_back(parametroColuna(*c));
    return r;
}

TEST(ColunasCatalogo, TheSyncStatementsNameTheColumnsTheTableSaysCarryThemInTableOrder) {
    const std::string p = "12345678000190";
    Comandos<TSistemaSiteProdutos> produtos("/nenhuma", p, 1);
    Comandos<TSistemaSiteClientes> clientes("/nenhuma", p, 1);
    Comandos<TSistemaSiteUsuarios> usuarios("/nenhuma", p, 1);
    struct Modulo {
        const char* sufixo;
        std::function<std::string()> insertCarga, insertIncremental, update;
        std::function<std::string(bool)> comparacao;
    };
    const Modulo modulos[] = {
        {"produtos", [&] { return produtos.insertCarga(); }, [&] { return produtos.insertIncremental(); },
         [&] { return produtos.update(); }, [&](bool r) { return produtos.selectComparacao(r); }},
        {"clientes", [&] { return clientes.insertCarga(); }, [&] { return clientes.insertIncremental(); },
         [&] { return clientes.update(); }, [&](bool r) { return clientes.selectComparacao(r); }},
        {"usuarios", [&] { return usuarios.insertCarga(); }, [&] { return usuarios.insertIncremental(); },
         [&] { return usuarios.update(); }, [&](bool r) { return usuarios.selectComparacao(r); }},
    };
    for (const Modulo& m : modulos) {
        SCOPED_TRACE(m.sufixo);
        ASSERT_FALSE(colunasCatalogo(m.sufixo).empty());
        struct Escrita {
            const char* nome;
            Colunas colunas;
            ComandoSync comando;
        };
        for (const Escrita& e :
             {Escrita{"insertCarga", doInsert(m.insertCarga()), ComandoSync::Carga},
              Escrita{"insertIncremental", doInsert(m.insertIncremental()), ComandoSync::Incremental},
              Escrita{"update", doUpdate(m.update()), ComandoSync::Incremental}}) {
            SCOPED_TRACE(e.nome);
            EXPECT_EQ(e.colunas.nomes, nomesDoComando(m.sufixo, e.comando));
            EXPECT_EQ(e.colunas.valores, valoresDoComando(m.sufixo, e.comando));
        }
        // The full load carries every column of the table.
        EXPECT_EQ(colunasDoComando(m.sufixo, ComandoSync::Carga).size(), colunasCatalogo(m.sufixo).size());
        for (bool restrita : {false, true})
            EXPECT_EQ(testadas(m.comparacao(restrita)), nomesDoComando(m.sufixo, ComandoSync::Comparacao)) << restrita;
        // Whatever the comparison finds changed, the updates write.
        for (const ColunaCatalogo* c : colunasDoComando(m.sufixo, ComandoSync::Comparacao))
            EXPECT_TRUE(levaColuna(ComandoSync::Incremental, *c)) << c->nome;
    }
    // What each table leaves to the full load or out of the comparison.
    EXPECT_EQ(nomesDoComando("produtos", ComandoSync::Incremental).size(), 47u);
    EXPECT_EQ(nomesDoComando("produtos", ComandoSync::Comparacao).front(), "referencia");
    EXPECT_EQ(nomesDoComando("clientes", ComandoSync::Comparacao).size(), 25u);
    EXPECT_EQ(nomesDoComando("usuarios", ComandoSync::Comparacao).size(), 8u);
    EXPECT_EQ(parametroColuna(*colunaCatalogo("usuarios", "senha")), "md5(:senha)");
}

class ColunasCatalogoSite : public test::SincronizacaoSiteTest {};

TEST_F(ColunasCatalogoSite, TheCreatedTablesHoldExactlyTheTablesColumnsAtItsWidths) {
    ConexaoSync con;  // the sync's own connection, on the company's database
    for (const char* sufixo : {"produtos", "clientes", "usuarios"}) {
        SCOPED_TRACE(sufixo);
        const std::vector<ColunaSite> criadas = lerColunasSite(con.consultar(sqlColunasSite(p, sufixo)));
        const std::vector<ColunaCatalogo>& tabela = colunasCatalogo(sufixo);
        ASSERT_EQ(criadas.size(), tabela.size() + 1);
        EXPECT_EQ(criadas[0].nome, "id");
        for (size_t i = 0; i < tabela.size(); ++i) {
            const ColunaSite& s = criadas[i + 1];
            const ColunaCatalogo& c = tabela[i];
            EXPECT_EQ(s.nome, c.nome);
            if (s.tipo == "varchar" || s.tipo == "char") {
                EXPECT_EQ(s.largura, c.largura) << c.nome;
                EXPECT_EQ(c.tipo, TipoParametro::Texto) << c.nome;
            } else {
                EXPECT_EQ(c.largura, 0) << c.nome << " " << s.tipo;
            }
        }
        // The checks find nothing to change in a table as the creation makes it.
        EXPECT_TRUE(ajustesCatalogo(p, sufixo, criadas, true).empty());
    }
}

TEST_F(ColunasCatalogoSite, EachColumnIsReadFromAColumnOfTheMobileDatabase) {
    SqliteDb banco(exp() / "retaguarda.db", SqliteDb::Modo::Leitura);
    for (const char* sufixo : {"produtos", "clientes", "usuarios"}) {
        SCOPED_TRACE(sufixo);
        std::vector<std::string> locais;
        SqliteStmt q = banco.preparar(std::string("select name from pragma_table_info('") + sufixo + "')");
        while (q.passo()) locais.push_back(lower(q.texto(0)));
        ASSERT_FALSE(locais.empty());
        for (const ColunaCatalogo& c : colunasCatalogo(sufixo))
            EXPECT_TRUE(std::find(locais.begin(), locais.end(), lower(std::string(c.origem))) != locais.end())
                << c.origem;
    }
}

}  // namespace
}  // namespace zarn
