// The mark of a work file that the table steps left half-filled: set before the steps change it, cleared
// when every step has ended well, read before publication, which a marked file never reaches. The mark
// lives in the work file itself (table exportacao_incompleta), so it goes wherever the file goes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

class SqliteDb;

void marcarIncompleta(SqliteDb& db, std::string_view motivo);
void limparIncompleta(SqliteDb& db);
// The reason the mark holds, or nothing when the file is whole.
std::optional<std::string> motivoIncompleta(SqliteDb& db);

}  // namespace zarn
