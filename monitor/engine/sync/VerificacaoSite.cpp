/*
 * Checks one company's site and turns each finding into a line marked ok, warning or missing.
 * verificarSite validates the table prefix, connects, then runs a Verificador over the tables; it
 * probes the rights with statements that match no row and, for catalogue tables, compares columns
 * and index with what the catalogue expects. Lines accumulate in the order of the checks, and
 * relatorioVerificacao renders them and decides whether the whole check passed.
 */
#include "sync/VerificacaoSite.h"

#include <memory>

#include "base/MonitorConfig.h"
#include "orders/SiteCatalogo.h"
#include "orders/SiteNames.h"
#include "sync/ConexaoSync.h"

namespace zarn {

namespace {

using Estado = LinhaVerificacao::Estado;

// A right of one table, tried with a statement that touches no row: the server checks the right before
// it looks at the rows.
struct Direito {
    const char* nome;
    // A plain function pointer suffices because the lambdas below capture nothing; each receives
    // the table name and returns the probe statement.
    std::string (*sql)(const std::string& tabela);
};

const Direito kSelect{"SELECT", [](const std::string& t) { return "select 1 from " + t + " limit 0"; }};
// The probe also reads the table it inserts into, so an account without SELECT fails here too,
// even if it holds INSERT.
const Direito kInsert{"INSERT",
                      [](const std::string& t) { return "insert into " + t + " select * from " + t + " where 1 = 0"; }};
// Assigning id to itself needs a column named id in the table; the false condition keeps every row
// unmatched.
const Direito kUpdate{"UPDATE", [](const std::string& t) { return "update " + t + " set id = id where 1 = 0"; }};
const Direito kDelete{"DELETE", [](const std::string& t) { return "delete from " + t + " where 1 = 0"; }};

// Whether the account holds ALTER on the table (globally, on the database or on the table itself).
bool temAlter(ConexaoSync& con, const std::string& catalogo) {
    // information_schema stores a grantee with quotes around each part, while current_user()
    // returns it bare: loja@% has to become 'loja'@'%' before the two can be equal.
    const std::string g =
        "concat('''', substring_index(current_user(), '@', 1), '''@''', substring_index(current_user(), '@', -1), '''')";
    // A database-level grant may be stored as a pattern, so the stored name stands on the right of
    // LIKE: a grant on loja% covers the database loja1. The three levels are joined because ALTER
    // at any one of them is enough.
    auto r = con.consultar(
        "select count(*) from (select privilege_type from information_schema.user_privileges where grantee = " + g +
        " union all select privilege_type from information_schema.schema_privileges where grantee = " + g +
        " and database() like table_schema union all select privilege_type from information_schema.table_privileges"
        " where grantee = " +
        g + " and table_schema = database() and table_name = '" + catalogo + "') x where privilege_type = 'ALTER'");
    return !r.empty() && r[0][0] && *r[0][0] != "0";
}

// Collects the result lines for one company over a borrowed connection, which must outlive the
// object.
class Verificador {
public:
    Verificador(ConexaoSync& con, std::string cnpj) : con_(con), cnpj_(std::move(cnpj)) {}

    void linha(Estado e, std::string texto) { linhas.push_back({e, std::move(texto)}); }

    // The table's presence and rights; its columns when it is a catalogue table. False when it is absent.
    bool tabela(const char* sufixo, std::initializer_list<Direito> direitos, bool exigida = true) {
        const std::string nome = nomeCatalogo(cnpj_, sufixo);
        const std::vector<ColunaSite> colunas = lerColunasSite(con_.consultar(sqlColunasSite(cnpj_, sufixo)));
        // No columns read is taken as an absent table. The rights are then not tried, since each
        // probe would fail for that reason and repeat the same finding.
        if (colunas.empty()) {
            linha(exigida ? Estado::Falta : Estado::Aviso, "tabela " + nome + ": não existe");
            return false;
        }
        linha(Estado::Ok, "tabela " + nome);
        for (const Direito& d : direitos) {
            // Each right has its own try, so a refused one becomes a line and the remaining ones
            // are still tested.
            try {
                con_.executar(d.sql(nomeSite(cnpj_, sufixo)));
                linha(Estado::Ok, std::string("direito ") + d.nome + " em " + nome);
            } catch (const std::exception& e) {
                linha(Estado::Falta, std::string("direito ") + d.nome + " em " + nome + ": " + e.what());
            }
        }
        if (!colunasCatalogo(sufixo).empty()) catalogo(sufixo, nome, colunas);
        return true;
    }

    std::vector<LinhaVerificacao> linhas;

private:
    void catalogo(const char* sufixo, const std::string& nome, const std::vector<ColunaSite>& colunas) {
        auto indice = con_.consultar(sqlIndiceCodigo(cnpj_, sufixo));
        const bool temIndice = !indice.empty() && indice[0][0] && *indice[0][0] != "0";
        const std::vector<AjusteCatalogo> ajustes = ajustesCatalogo(cnpj_, sufixo, colunas, temIndice);
        const bool alter = temAlter(con_, nome);
        bool colunasOk = true;
        for (const AjusteCatalogo& a : ajustes) {
            // A missing index slows updates but blocks none, so it is a warning and leaves
            // colunasOk untouched: the columns can still be reported as fine.
            if (a.tipo == AjusteCatalogo::Tipo::Indice) {
                linha(Estado::Aviso, "índice em " + nome + "(codigo): ausente; as atualizações ficam mais lentas" +
                                         std::string(alter ? " (o monitor o cria)" : ""));
                continue;
            }
            colunasOk = false;
            // A change the account may make is made by the next sync; otherwise it is missing for good. A
            // float money column still takes every value, only rounded to about 7 digits.
            if (a.tipo == AjusteCatalogo::Tipo::Precisao)
                linha(Estado::Aviso, "coluna " + nome + "." + a.descricao +
                                         (alter ? " (o monitor a ajusta)"
                                                : " (sem o direito ALTER: os valores guardam só cerca de 7 dígitos)"));
            else if (alter)
                linha(Estado::Aviso, "coluna " + nome + "." + a.descricao + " (o monitor a ajusta)");
            else
                linha(Estado::Falta, "coluna " + nome + "." + a.descricao + " (sem o direito ALTER)");
        }
        // The number shown is one less than the columns read: 12 read gives (11).
        if (colunasOk) linha(Estado::Ok, "colunas de " + nome + " (" + std::to_string(colunas.size() - 1) + ")");
        if (temIndice) linha(Estado::Ok, "índice em " + nome + "(codigo)");
        // Lacking ALTER is only a warning here, because a column that needs it has already been
        // reported as missing above.
        linha(alter ? Estado::Ok : Estado::Aviso,
              "direito ALTER em " + nome + (alter ? std::string() : ": ausente; só é preciso quando falta algo acima"));
    }

    ConexaoSync& con_;
    std::string cnpj_;
};

}  // namespace

std::vector<LinhaVerificacao> verificarSite(int empresa) {
    const std::string cnpj = gConfig.emp(empresa).cnpj;
    // The CNPJ becomes part of table names inside SQL text, so it is checked before any connection
    // is made or statement built.
    if (!prefixoSeguro(cnpj))
        return {
            {Estado::Falta, "CNPJ da empresa " + std::to_string(empresa) + " recusado como prefixo: \"" + cnpj + "\""}};
    // Held by pointer so that construction can fail inside the try while the connection lives on
    // for the checks after it.
    std::unique_ptr<ConexaoSync> con;
    try {
        con = std::make_unique<ConexaoSync>();
    } catch (const std::exception& e) {
        return {{Estado::Falta, std::string("conexão com o site: ") + e.what()}};
    }
    Verificador v(*con, cnpj);
    v.linha(Estado::Ok, "conexão com o site");
    // Refused rights are caught inside tabela; what reaches this catch is a failed catalogue
    // query. It ends the remaining checks, but the lines gathered so far are still returned.
    try {
        // The catalogue sync.
        for (const char* t : {"produtos", "clientes", "usuarios"}) v.tabela(t, {kSelect, kInsert, kUpdate, kDelete});
        // The import, the order statuses, the invoice results.
        v.tabela("pedidos", {kSelect, kUpdate});
        v.tabela("itens", {kSelect});
        // With invoices off, an absent notas table is only a warning. If the table exists, a
        // refused right on it still counts as missing.
        if (gConfig.usaNotaFiscal)
            v.tabela("notas", {kSelect, kInsert});
        else
            v.tabela("notas", {kSelect, kInsert}, false);
    } catch (const std::exception& e) {
        v.linha(Estado::Falta, std::string("consulta ao catálogo do servidor: ") + e.what());
    }
    // A member of a local object is not moved implicitly on return, so the explicit move avoids
    // copying the lines.
    return std::move(v.linhas);
}

// Appends to texto without clearing it. Only a Falta line turns the result false, so a report with
// nothing worse than warnings passes, as does an empty list.
bool relatorioVerificacao(const std::vector<LinhaVerificacao>& linhas, std::string& texto) {
    bool completo = true;
    for (const LinhaVerificacao& l : linhas) {
        switch (l.estado) {
        case Estado::Ok: texto += "[ok] "; break;
        case Estado::Aviso: texto += "[aviso] "; break;
        case Estado::Falta:
            texto += "[falta] ";
            completo = false;
            break;
        }
        texto += l.texto + "\n";
    }
    return completo;
}

}  // namespace zarn
