/*
 * Builds parameterised INSERT and UPDATE commands from the row a dataset currently reads, and
 * holds the text helpers that recognise Brazilian numbers and dates. Column names and classified
 * values are gathered in two parallel lists; the names go into the SQL with "?" marks, while the
 * values are kept beside it and turned into bound parameters later. The two lists must therefore
 * stay in the same order, with an update's key last. Classification decides whether a field's text
 * is bound as null, a date, a number or text, and relies on the Is... helpers further down.
 */
#include "db/SqlGen.h"

#include <charconv>
#include <climits>

#include "base/TextUtil.h"

namespace zarn {

namespace {

// Names are compared in upper case, so a field called "xxTotal" is left out as well.
bool ficaDeFora(const DefCampo& c) {
    std::string u = upper(c.nome);
    return u == "ID_CHAVE" || u == "ID_CHAVEMASTER" || u == "MAPCAMPO" || startsWith(u, "XX");
}

// "_ID" found first at the end of the name.
bool terminaEmId(std::string_view nome) {
    std::string u = upper(nome);
    auto p = u.find("_ID");
    return p != std::string::npos && p + 3 == u.size();
}

// "1.234,56", "-12", "R$ 3,5": digits with "." grouping thousands and "," as decimal separator.
std::optional<double> lerNumeroBr(std::string_view texto) {
    std::string t = trim(texto);
    // The currency mark goes before the sign is read, so "R$ -3" reads as -3 while "-R$ 3" is
    // refused at the "R".
    if (startsWith(t, "R$")) t = trim(t.substr(2));
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    std::string limpo;
    // A "+" is dropped because from_chars does not accept one.
    if (t[0] == '-' || t[0] == '+') {
        if (t[0] == '-') limpo += '-';
        i = 1;
    }
    std::string inteira, fracao;
    bool virgula = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9')
            (virgula ? fracao : inteira) += c;
        else if (c == ',' && !virgula)
            virgula = true;
        else if (c == '.' && !virgula)
            inteira += '.';
        else
            return std::nullopt;
    }
    // "1.234,56" arrives here as "1.234" and "56", and its groups "1" and "234" join into "1234",
    // giving "1234.56". "1.5" is refused because its second group has one digit: a point never
    // marks decimals here.
    if (inteira.find('.') != std::string::npos) {
        // Thousands groups: 1-3 digits, then groups of exactly 3.
        auto grupos = split(inteira, '.');
        if (grupos[0].empty() || grupos[0].size() > 3) return std::nullopt;
        for (size_t g = 1; g < grupos.size(); ++g)
            if (grupos[g].size() != 3) return std::nullopt;
        std::string semPontos;
        for (auto& g : grupos) semPontos += g;
        inteira = semPontos;
    }
    if (inteira.empty() && fracao.empty()) return std::nullopt;
    limpo += (inteira.empty() ? "0" : inteira);
    if (!fracao.empty()) limpo += "." + fracao;
    double v = 0;
    auto r = std::from_chars(limpo.data(), limpo.data() + limpo.size(), v);
    // Only an optional "-", digits and at most one point can be in the string, so a number out of
    // range is the failure left to catch.
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

// 1 January 1800 stands for "no date": IsData refuses it, and IsDataTime does so unless a time
// comes with it.
bool ehDataPadrao(const DataHora& d) { return d.ano == 1800 && d.mes == 1 && d.dia == 1; }

void montarColunas(const DataSet& ds, bool insercao, std::vector<std::string>& nomes, std::vector<ValorSql>& valores) {
    for (int i = 0; i < ds.numCampos(); ++i) {
        const DefCampo& c = ds.campos()[static_cast<size_t>(i)];
        if (ficaDeFora(c)) continue;
        std::string v = ds.texto(i);
        // An insert omits a blank "_ID" column altogether, leaving it to the column's default; an
        // update keeps it and binds null.
        if (insercao && terminaEmId(c.nome) && trim(v).empty()) continue;
        nomes.push_back(c.nome);
        valores.push_back(classificarValor(v, insercao));
    }
}

std::string juntar(const std::vector<std::string>& partes, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < partes.size(); ++i) {
        if (i) r += sep;
        r += partes[i];
    }
    return r;
}

ComandoSql montarUpdate(const std::vector<std::string>& nomes, std::vector<ValorSql> valores, std::string_view tabela,
                        std::string_view campoId, const std::string& chave) {
    ComandoSql cmd;
    std::vector<std::string> pares;
    for (const auto& n : nomes) pares.push_back(n + "=?");
    // LimpaSql sees only names and "?" marks here, so it cannot alter a value.
    cmd.sql = LimpaSql("UPDATE " + std::string(tabela) + " SET " + juntar(pares, ",") + " WHERE " +
                       std::string(campoId) + "=?");
    cmd.valores = std::move(valores);
    // The key goes last because its "?" is the one in the WHERE clause.
    cmd.valores.push_back(classificarValor(chave, false));
    return cmd;
}

}  // namespace

// Dates are written year first from the parsed fields, not from `texto`, which holds the display
// form. Both date kinds therefore need `data` to be set, as classificarValor does.
std::optional<std::string> ValorSql::paraParametro() const {
    switch (tipo) {
    case Tipo::Nulo: return std::nullopt;
    case Tipo::Data: {
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", data->ano, data->mes, data->dia);
        return std::string(b);
    }
    case Tipo::DataHora: {
        char b[32];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", data->ano, data->mes, data->dia, data->hora,
                      data->minuto, data->segundo);
        return std::string(b);
    }
    default: return texto;
    }
}

bool ComandoSql::vazio() const { return trim(sql).empty(); }

std::vector<std::optional<std::string>> ComandoSql::parametros() const {
    std::vector<std::optional<std::string>> r;
    for (const auto& v : valores) r.push_back(v.paraParametro());
    return r;
}

// The order of the tests decides the type: blank, then date, then number, then text. The slash and
// colon counts and the length are taken from the untrimmed value, so padding can keep a date from
// being seen as one.
ValorSql classificarValor(std::string_view v, bool insercao) {
    ValorSql r;
    std::string t = trim(v);
    if (t.empty()) return r;
    int barras = ContaCaracter(v, "/"), doisPontos = ContaCaracter(v, ":");
    bool pareceData = barras == 2 && v.size() <= 10;
    bool pareceDataHora = barras == 2 && doisPontos == 2 && v.size() == 19;
    if (pareceData || pareceDataHora) {
        // IsData has to come first, since IsDataTime also accepts a plain date.
        if (IsData(v)) {
            r.tipo = ValorSql::Tipo::Data;
            r.data = lerDataBr(v);
            r.texto = insercao ? textoData(*r.data) : upper(v);
        } else if (IsDataTime(v)) {
            r.tipo = ValorSql::Tipo::DataHora;
            r.data = lerDataHoraBr(v);
            r.texto = textoDataHora(*r.data);
        }
        return r;  // NULL when neither reads
    }
    if (IsFloat(t)) {
        r.tipo = ValorSql::Tipo::Numero;
        r.texto = StrToVrSQL(v);
        return r;
    }
    r.tipo = ValorSql::Tipo::Texto;
    r.texto = LimpaAspas(v);
    return r;
}

ComandoSql CopyAsInsert(const DataSet& ds, std::string_view tabela) {
    ComandoSql cmd;
    if (!ds.aberto()) return cmd;
    std::vector<std::string> nomes;
    montarColunas(ds, true, nomes, cmd.valores);
    if (nomes.empty()) {
        cmd.valores.clear();
        return cmd;
    }
    // One mark per name; montarColunas adds a name and its value together, so marks and values
    // match in number.
    std::vector<std::string> marcas(nomes.size(), "?");
    cmd.sql =
        "INSERT INTO " + std::string(tabela) + " (" + juntar(nomes, ",") + ") values (" + juntar(marcas, ",") + ")";
    return cmd;
}

ComandoSql CopyAsUpdate(const DataSet& ds, std::string_view tabela, std::string_view campoId) {
    if (!ds.aberto() || ds.quantidade() == 0 || !ds.temCampo(campoId)) return {};
    std::string chave = ds.texto(campoId);
    // Without a key there is no row to aim at, so the result is an empty command.
    if (trim(chave).empty()) return {};
    std::vector<std::string> nomes;
    std::vector<ValorSql> valores;
    montarColunas(ds, false, nomes, valores);
    if (nomes.empty()) return {};
    return montarUpdate(nomes, std::move(valores), tabela, campoId, chave);
}

ComandoSql CopyAsUpdateMerge(const DataSet& alt, const DataSet& orig, std::string_view tabela,
                             std::string_view campoId) {
    if (!alt.aberto() || !orig.aberto() || alt.quantidade() == 0 || orig.quantidade() == 0) return {};
    if (alt.numCampos() != orig.numCampos() || !alt.temCampo(campoId)) return {};
    std::string chave = alt.texto(campoId);
    if (trim(chave).empty()) return {};
    std::vector<std::string> nomes;
    std::vector<ValorSql> valores;
    for (int i = 0; i < alt.numCampos(); ++i) {
        const DefCampo& c = alt.campos()[static_cast<size_t>(i)];
        if (ficaDeFora(c)) continue;
        std::string v = alt.texto(i);
        // Columns are paired by position, and only their number was checked, so both datasets must
        // share the same field order. Texts differing only in outer blanks count as unchanged, and
        // no change at all gives an empty command.
        if (trim(v) == trim(orig.texto(i))) continue;
        nomes.push_back(c.nome);
        valores.push_back(classificarValor(v, false));
    }
    if (nomes.empty()) return {};
    return montarUpdate(nomes, std::move(valores), tabela, campoId, chave);
}

ComandoSql CopyAsUpOrIns(const DataSet& ds, std::string_view tabela, std::string_view campoId) {
    // A filled key selects the update; a missing or blank one selects the insert.
    bool temChave = ds.aberto() && ds.temCampo(campoId) && !trim(ds.texto(campoId)).empty();
    ComandoSql cmd = temChave ? CopyAsUpdate(ds, tabela, campoId) : CopyAsInsert(ds, tabela);
    cmd.sql += " RETURNING " + std::string(campoId);
    return cmd;
}

// Rescanning lets a replacement form a new match: "aaaa" with "aa" to "a" shrinks to "aaa", "aa"
// and then "a".
std::string Buscar_Trocar(std::string_view Texto, std::string_view Buscar, std::string_view Trocar) {
    std::string t(Texto);
    if (Buscar.empty()) return t;
    // Searching again from the start after each replacement, as callers expect; a Trocar holding Buscar
    // would never end, so such a call replaces each original occurrence once instead.
    if (Trocar.find(Buscar) != std::string_view::npos) {
        std::string r;
        size_t i = 0, p;
        while ((p = t.find(Buscar, i)) != std::string::npos) {
            r.append(t, i, p - i);
            r.append(Trocar);
            // Continues after the match in the source text, so the inserted text is never
            // searched.
            i = p + Buscar.size();
        }
        r.append(t, i, std::string::npos);
        return r;
    }
    size_t p;
    while ((p = t.find(Buscar)) != std::string::npos) t.replace(p, Buscar.size(), Trocar);
    return t;
}

int ContaCaracter(std::string_view Texto, std::string_view caracter) {
    // Counts single bytes; a character that takes several bytes in UTF-8 gives 0.
    if (caracter.size() != 1) return 0;
    int n = 0;
    for (char c : Texto)
        if (c == caracter[0]) ++n;
    return n;
}

std::string LimpaAspas(std::string_view vpTexto) { return trim(Buscar_Trocar(trim(vpTexto), "'", "\"")); }

std::string LimpaPonto(std::string_view Texto) {
    std::string r;
    for (char c : trim(Texto))
        if (c != '.' && c != 'R' && c != '$') r += c;
    r = trim(r);
    // Text with nothing left becomes "0,00", which StrToVrSQL then turns into "0.00".
    return r.empty() ? "0,00" : r;
}

// Points must go before the comma becomes one, or the decimal point would be removed too:
// "1.234,56" becomes "1234,56", then "1234.56".
std::string StrToVrSQL(std::string_view vpString) { return Buscar_Trocar(LimpaPonto(trim(vpString)), ",", "."); }

// Works on the bare text without telling literals from names. In "(1,'','')" the first empty
// literal matches with its comma and the last with its parenthesis, giving "(1,Null,Null)".
std::string LimpaSql(std::string_view vpSql) {
    std::string t(vpSql);
    t = Buscar_Trocar(t, "`", "\"");
    // These two bytes are the acute accent in UTF-8.
    t = Buscar_Trocar(t, "\xC2\xB4", "\"");
    t = Buscar_Trocar(t, "'Null,", "Null,");
    t = Buscar_Trocar(t, "'',", "Null,");
    t = Buscar_Trocar(t, "'',", "Null,");
    t = Buscar_Trocar(t, "'')", "Null)");
    t = Buscar_Trocar(t, ",''", ",Null");
    t = Buscar_Trocar(t, ",'',", ",Null,");
    return t;
}

bool IsInteger(std::string_view Texto) {
    std::string t = trim(Texto);
    if (t.empty()) return false;
    long long v = 0;
    const char* ini = t.data() + (t[0] == '+');
    auto r = std::from_chars(ini, t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    // Parsing into a wider type lets values beyond int be refused here by comparison; -9999999 is
    // refused too.
    return v >= INT_MIN && v <= INT_MAX && v != -9999999;
}

bool IsFloat(std::string_view vpString) {
    auto v = lerNumeroBr(vpString);
    // -99999 does not count as a number, so classificarValor passes it on as text.
    return v && *v != -99999.0;
}

bool IsData(std::string_view vpDataTexto) {
    if (trim(vpDataTexto).empty()) return false;
    auto d = lerDataBr(vpDataTexto);
    return d && !ehDataPadrao(*d);
}

bool IsDataTime(std::string_view vpDataTexto) {
    std::string t = trim(vpDataTexto);
    if (t.empty()) return false;
    if (IsData(t)) return true;
    // "dd/mm/yyyy hh:mm:ss" has 19 characters, the longest form accepted.
    if (ContaCaracter(t, "/") == 2 && ContaCaracter(t, ":") == 2 && t.size() < 20) {
        auto d = lerDataHoraBr(t);
        return d && !(ehDataPadrao(*d) && !d->temHora());
    }
    return false;
}

}  // namespace zarn
