// The value rules by which the mobile database export turns DBF values into SQL: integer, decimal, text,
// short date and file name, each as SQL text and as the value that text stands for (to bind it).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dbf/DbfFormat.h"

namespace zarn {

// The value a piece of SQL text stands for: a whole number, a floating-point number or a text.
struct ValorSql {
    enum class Tipo { Inteiro, Real, Texto };
    Tipo tipo = Tipo::Inteiro;
    std::int64_t inteiro = 0;
    double real = 0;
    std::string texto;

    static ValorSql deInteiro(std::int64_t v);
    static ValorSql deReal(double v);
    static ValorSql deTexto(std::string v);
    friend bool operator==(const ValorSql&, const ValorSql&) = default;
};

// Every "," of a decimal text replaced by ".".
std::string numeroSql(std::string_view texto);

// The general decimal form of a value: at most 15 significant digits, no trailing zeros, fixed-point
// unless the magnitude is below 0.00001 or needs more than 15 digits before the point, then scientific
// with "E" and a bare exponent (1E-6, 1.5E20). Written with "." as the decimal separator.
std::string formaGeral(double v);

// Integer rule: nearest whole number, halves to the even neighbour; blank is 0. Throws ErroConversao
// when the value is outside the 64-bit range.
std::int64_t regraInteiro(std::optional<double> v);
std::string sqlInteiro(std::optional<double> v);

// Decimal rule: numeroSql(formaGeral(v)), blank is "0".
std::string sqlDecimal(std::optional<double> v);
// The value of sqlDecimal(v) as SQLite reads that text: a whole number when it has no point nor exponent,
// a floating-point number otherwise.
ValorSql valorDecimal(std::optional<double> v);
// The same straight from a DBF number's text ("" for blank), without building the SQL text when the
// number has at most 15 significant digits (the text then already is the value). Throws ErroConversao
// for text that is not a number.
ValorSql valorDecimalDoTexto(std::string_view textoDbf);

// Text rule: between single quotes, inner quotes doubled.
std::string sqlTexto(std::string_view texto);

// Short date rule: "DD/MM/YY"; blank gives day 0 of the day count that starts on 30 December 1899.
std::string dataCurta(std::optional<DbfData> d);
std::string sqlDataCurta(std::optional<DbfData> d);

// File name rule: what follows the last "\" or ":" of the text.
std::string nomeDeArquivo(std::string_view texto);
std::string sqlNomeArquivo(std::string_view texto);

// The value that one SQL literal as the rules write them stands for: 'text' (quotes undoubled),
// a whole number, or a floating-point number (a point or an exponent). Throws ErroConversao otherwise.
ValorSql valorDoLiteral(std::string_view literal);

}  // namespace zarn
