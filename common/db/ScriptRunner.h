// Splits a SQL script into statements at the current delimiter (";" at the start), honouring the
// "DELIMITER" command; quotes, backticks and comments never split. Nothing is sent to a server here.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

struct ComandoScript {
    std::string sql;  // the statement without its delimiter, trimmed
    int linha = 1;    // line of the script where it begins
};

// The whole script's statements, in order. Throws ErroScript when the text cannot be split: an
// unterminated quote, backtick or comment, a "DELIMITER" without a delimiter, or an unknown script
// command (a line beginning with "\" where a statement would begin).
std::vector<ComandoScript> dividirScript(std::string_view texto);

}  // namespace zarn
