/*
 * Converts DBF values to SQL in two forms that have to agree: the text of a literal, and a
 * ValorSql holding what that text stands for. Decimals pass through formaGeral, and the shape of
 * its text settles whether the value is a whole number or a floating-point one; valorDoLiteral
 * reads that text back. valorDecimalDoTexto skips the text for short numbers and returns to the
 * common path for long ones. No state is kept between calls.
 */
#include "dbf/ConversoesSql.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Errors.h"

namespace zarn {

// Members that tipo does not select keep their defaults in these three factories, so the
// memberwise == can compare two values directly.
ValorSql ValorSql::deInteiro(std::int64_t v) {
    ValorSql r;
    r.tipo = Tipo::Inteiro;
    r.inteiro = v;
    return r;
}

ValorSql ValorSql::deReal(double v) {
    ValorSql r;
    r.tipo = Tipo::Real;
    r.real = v;
    return r;
}

ValorSql ValorSql::deTexto(std::string v) {
    ValorSql r;
    r.tipo = Tipo::Texto;
    r.texto = std::move(v);
    return r;
}

std::string numeroSql(std::string_view texto) {
    std::string s(texto);
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

std::string formaGeral(double v) {
    if (v == 0 || !std::isfinite(v)) return std::isnan(v) ? "NAN" : (v == 0 ? "0" : (v > 0 ? "INF" : "-INF"));
    char buf[40];
    // [-]d.dddddddddddddde[+-]xx, rounded to 15 digits, with "." whatever the process's locale
    const auto fim = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14).ptr;
    std::string_view s(buf, static_cast<std::size_t>(fim - buf));
    std::string sinal;
    if (s[0] == '-') {
        sinal = "-";
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string digitos;
    digitos += s[0];
    digitos.append(s.substr(2, e - 2));
    // atoi accepts the "+" that to_chars writes in "+03"; from_chars would refuse it.
    const int expoente = std::atoi(std::string(s.substr(e + 1)).c_str());
    while (digitos.size() > 1 && digitos.back() == '0') digitos.pop_back();

    // The exponent is the one after rounding, so 999999999999999.9 has already become
    // 1.00000000000000e+15 and is written "1E15".
    if (expoente < -5 || expoente >= 15) {
        std::string r = sinal + digitos[0];
        if (digitos.size() > 1) r += "." + digitos.substr(1);
        return r + "E" + std::to_string(expoente);
    }
    // 0.00012 has exponent -4, hence three zeros between the point and "12".
    if (expoente < 0) return sinal + "0." + std::string(static_cast<std::size_t>(-expoente - 1), '0') + digitos;
    const std::size_t inteiros = static_cast<std::size_t>(expoente) + 1;
    // Zeros cut from the end of the digits come back here: 1200 has digits "12" and needs four
    // places.
    if (digitos.size() <= inteiros) return sinal + digitos + std::string(inteiros - digitos.size(), '0');
    return sinal + digitos.substr(0, inteiros) + "." + digitos.substr(inteiros);
}

std::int64_t regraInteiro(std::optional<double> v) {
    if (!v) return 0;
    const double r = std::nearbyint(*v);  // the default rounding mode sends halves to the even neighbour
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // upper bound is exclusive because 2^63 does not fit the result.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw ErroConversao("value out of range for a whole number: " + formaGeral(*v));
    return static_cast<std::int64_t>(r);
}

std::string sqlInteiro(std::optional<double> v) { return std::to_string(regraInteiro(v)); }

std::string sqlDecimal(std::optional<double> v) { return v ? numeroSql(formaGeral(*v)) : std::string("0"); }

ValorSql valorDecimal(std::optional<double> v) { return valorDoLiteral(sqlDecimal(v)); }

ValorSql valorDecimalDoTexto(std::string_view t) {
    if (t.empty()) return ValorSql::deInteiro(0);
    // Leading zeros do not count as significant but trailing ones do: "0.00120" counts 3. Only a
    // nonzero digit after the point sets fracao, so "100.00" is still the whole number 100.
    std::size_t significativos = 0;
    bool inicio = true, ponto = false, fracao = false;
    for (char c : t) {
        if (c == '.') {
            ponto = true;
            continue;
        }
        if (c < '0' || c > '9') continue;
        if (c != '0') inicio = false;
        if (!inicio) ++significativos;
        if (ponto && c != '0') fracao = true;
    }
    // from_chars does not accept a leading "+".
    const char* ini = t.data() + (t[0] == '+' ? 1 : 0);
    double v = 0;
    auto [fim, ec] = std::from_chars(ini, t.data() + t.size(), v);
    if (ec != std::errc() || fim != t.data() + t.size())
        throw ErroConversao("invalid number: '" + std::string(t) + "'");
    // Up to 15 significant digits a decimal survives the trip through a double unchanged, so the rule's
    // text has the same value; it is a whole number exactly when the DBF text has no fraction and the value
    // is small enough to be written without exponent.
    if (significativos > 15) return valorDecimal(v);
    // Also turns "-0" into the integer 0, as formaGeral does by writing "0".
    if (v == 0) return ValorSql::deInteiro(0);
    if (!fracao && std::fabs(v) < 1e15) return ValorSql::deInteiro(static_cast<std::int64_t>(v));
    return ValorSql::deReal(v);
}

std::string sqlTexto(std::string_view texto) {
    std::string s;
    s.reserve(texto.size() + 2);
    s += '\'';
    for (char c : texto) {
        if (c == '\'') s += '\'';
        s += c;
    }
    s += '\'';
    return s;
}

std::string dataCurta(std::optional<DbfData> d) {
    if (!d) return "30/12/99";
    char buf[16];
    // The second modulo keeps the two digits non-negative when the year is negative.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d->dia % 100, d->mes % 100, ((d->ano % 100) + 100) % 100);
    return buf;
}

std::string sqlDataCurta(std::optional<DbfData> d) { return sqlTexto(dataCurta(d)); }

std::string nomeDeArquivo(std::string_view texto) {
    const std::size_t p = texto.find_last_of("\\:");
    return std::string(p == std::string_view::npos ? texto : texto.substr(p + 1));
}

std::string sqlNomeArquivo(std::string_view texto) { return sqlTexto(nomeDeArquivo(texto)); }

ValorSql valorDoLiteral(std::string_view l) {
    if (l.size() >= 2 && l.front() == '\'' && l.back() == '\'') {
        std::string t;
        for (std::size_t i = 1; i + 1 < l.size(); ++i) {
            t += l[i];
            // Skips the second quote of a doubled pair, so 'a''b' gives a'b. The bound on i + 2
            // keeps the closing quote from being taken as half of a pair.
            if (l[i] == '\'' && i + 2 < l.size() && l[i + 1] == '\'') ++i;
        }
        return ValorSql::deTexto(std::move(t));
    }
    // Digits too many for 64 bits fail this parse and fall through to the floating-point one.
    if (l.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t i = 0;
        auto [fim, ec] = std::from_chars(l.data(), l.data() + l.size(), i);
        if (ec == std::errc() && fim == l.data() + l.size()) return ValorSql::deInteiro(i);
    }
    double v = 0;
    auto [fim, ec] = std::from_chars(l.data(), l.data() + l.size(), v);
    if (ec != std::errc() || fim != l.data() + l.size()) throw ErroConversao("not an SQL literal: " + std::string(l));
    return ValorSql::deReal(v);
}

}  // namespace zarn
