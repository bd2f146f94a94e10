// The filter expressions of the in-memory dataset: parsed once, evaluated here row by row, never sent to
// any server (col = v, <>, <, <=, >, >=, like with % and _, upper()/lower(), and/or/not, parentheses).
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/DataSet.h"

namespace zarn::filtro {

class Expressao {
public:
    virtual ~Expressao() = default;
    // Evaluated against the row the dataset currently reads.
    virtual bool avaliar(const DataSet& ds) const = 0;
    // An expression that reads only cells held as they are tests `linhas` here, without the dataset in
    // between: the indexes of the rows that pass, in order, appended to `passam`, and true. False, with
    // `passam` untouched, when the rows must be read through the dataset one by one (avaliar).
    virtual bool filtrar(const std::vector<DataSet::Linha>& linhas, std::vector<size_t>& passam) const;
};

// Parses `texto`, resolving column names against ds's layout; throws ErroConversao when it does not parse.
std::shared_ptr<const Expressao> compilar(std::string_view texto, const DataSet& ds);

// SQL-style pattern match: % any run, _ one character (bytes); case-sensitive.
bool casaLike(std::string_view texto, std::string_view padrao);

// Upper case of ASCII and of the Latin-1 letters of UTF-8 text (the accented letters of Portuguese).
std::string maiusculas(std::string_view s);
std::string minusculas(std::string_view s);

}  // namespace zarn::filtro
