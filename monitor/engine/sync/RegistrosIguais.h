// The rows of a table that the comparison with the old copy must still look at: every row of the mobile
// database except those proven unchanged by reading both files' B-trees directly (same code, one old row
// with that code, byte-identical records). Only a filter: the comparison query still decides every row.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn {

class SqliteDb;

// The distinct values of cast(<key> as int) over a table's rows (sorted), and whether one was NULL.
struct CodigosInteiros {
    std::vector<std::int64_t> valores;
    bool nulo = false;
};

struct CandidatosComparacao {
    std::vector<std::int64_t> novos;    // rowids in main.<table> that may differ from the old copy
    std::vector<std::int64_t> antigos;  // rowids in ret_old.<table> whose code may join one of them
    // The key's integer casts in each file, read by the same walk; nothing when a value's cast is not
    // plain (a real, a blob, a text that is not an integer): the caller then asks SQLite.
    std::optional<CodigosInteiros> codigosNovos, codigosAntigos;
};

// `db` has the old copy attached as ret_old and holds a read transaction on both files (so that nobody
// writes them and a hot journal has been rolled back). Both files' pages are read through SQLite's own
// open files, so the locks of that transaction stay held and the files read are those the query reads.
// Nothing, with the reason in `motivo`, when the files are not plain enough to be read here (WAL, a key
// column without the BINARY collation, overflowing rows, different table layouts, another text encoding,
// a page or record that fails a check, no such key column): the caller then compares every row. Never raises.
std::optional<CandidatosComparacao> candidatosComparacao(SqliteDb& db, const std::string& tabela,
                                                         const std::string& chave, std::string* motivo = nullptr);

// The same, put into the temp tables `novos` and `antigos` (one column r, the rowids); false, with the
// tables left aside and the reason in `motivo`, when the caller must compare every row.
// `lidos`, when given, gets the candidates and codes read.
bool gravarCandidatosComparacao(SqliteDb& db, const std::string& tabela, const std::string& chave,
                                const std::string& novos, const std::string& antigos, std::string* motivo = nullptr,
                                CandidatosComparacao* lidos = nullptr);

}  // namespace zarn
