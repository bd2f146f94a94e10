/*
 * Keeps the mark as a one-row table in the work file: setting it replaces any earlier reason,
 * clearing it drops the table, and reading it tests for the table first.
 */
#include "export/ExportIncompleta.h"

#include "db/SqliteDb.h"
#include "dbf/ConversoesSql.h"

namespace zarn {

void marcarIncompleta(SqliteDb& db, std::string_view motivo) {
    db.executar("CREATE TABLE IF NOT EXISTS exportacao_incompleta (motivo text)");
    db.executar("DELETE FROM exportacao_incompleta");
    db.executar("INSERT INTO exportacao_incompleta (motivo) VALUES (" + sqlTexto(motivo) + ")");
}

void limparIncompleta(SqliteDb& db) { db.executar("DROP TABLE IF EXISTS exportacao_incompleta"); }

std::optional<std::string> motivoIncompleta(SqliteDb& db) {
    if (!db.valorTexto("SELECT name FROM sqlite_master WHERE type='table' AND name='exportacao_incompleta'"))
        return std::nullopt;
    // A table without a row still counts as marked, with an empty reason.
    return db.valorTexto("SELECT motivo FROM exportacao_incompleta").value_or(std::string());
}

}  // namespace zarn
