// The reader of a table's B-tree and records (db/ArvoreSqlite) on a damaged or unusual SQLite file: the
// input is the file's image. For every table of its schema the reader never crashes and raises nothing
// but its own refusal or SQLite's error; when SQLite finds the file sound and the walk reads a table, it
// gives SQLite's rows in rowid order, and each column it reads holds the value SQLite gives.
// The seeds (corpus/arvoresqlite) are plain files of a few tables, and the comparison filter's seeds as files.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "db/ArvoreSqlite.h"
#include "db/SqliteDb.h"

namespace fs = std::filesystem;

namespace {

const fs::path& arquivo() {
    static const fs::path p = [] {
        std::string modelo = (fs::temp_directory_path() / "zarn-fuzz-XXXXXX").string();
        if (!mkdtemp(modelo.data())) __builtin_trap();
        return fs::path(modelo) / "f.db";
    }();
    return p;
}

std::string nome(const std::string& n) {
    std::string r = "\"";
    for (char c : n) r += c == '"' ? std::string("\"\"") : std::string(1, c);
    return r + "\"";
}

// The walk of one table, checked against SQLite's own reading of it when the file is sound.
void lerTabela(zarn::SqliteDb& db, const std::string& tabela, bool sadio) {
    const zarn::TabelaSqlite t = zarn::lerTabelaSqlite(db, "main", tabela);
    const zarn::PaginasSqlite arq(db, "main");
    zarn::FolhasTabela f(arq, t.raiz);
    std::vector<std::int64_t> rowids;
    std::vector<std::vector<std::optional<zarn::CampoRegistro>>> campos;
    std::vector<std::string> registros;
    zarn::LinhaTabela l;
    while (f.proxima(l)) {
        rowids.push_back(l.rowid);
        registros.emplace_back(reinterpret_cast<const char*>(l.registro), l.local.tamanho);
    }
    // Only after the walk: the records are copies, as a page read for one may push another's out.
    for (const std::string& r : registros) {
        std::vector<std::optional<zarn::CampoRegistro>> cs;
        for (size_t c = 0; c < t.colunas.size(); ++c) {
            try {
                cs.push_back(zarn::campoDoRegistro(reinterpret_cast<const std::uint8_t*>(r.data()),
                                                   static_cast<std::uint32_t>(r.size()), static_cast<int>(c)));
            } catch (const zarn::ForaDoFormatoSqlite&) {
                cs.push_back(std::nullopt);
            }
        }
        campos.push_back(std::move(cs));
    }
    if (!sadio || t.apelidoRowid || arq.codificacao() != 1) return;
    std::string sql = "select rowid";
    for (const std::string& c : t.colunas) sql += ", typeof(" + nome(c) + "), " + nome(c);
    zarn::SqliteStmt q = db.preparar(sql + " from main." + nome(tabela) + " order by rowid");
    size_t i = 0;
    for (; q.passo(); ++i) {
        if (i >= rowids.size() || q.inteiro(0) != rowids[i]) __builtin_trap();
        for (size_t c = 0; c < t.colunas.size(); ++c) {
            if (!campos[i][c]) continue;  // refused: a column the record lacks, or sizes past its end
            const zarn::CampoRegistro& v = *campos[i][c];
            const std::string tipo = q.texto(static_cast<int>(1 + 2 * c));
            const int k = static_cast<int>(2 + 2 * c);
            bool igual;
            if (v.tipo == 0) {
                igual = tipo == "null";
            } else if (v.tipo <= 6 || v.tipo == 8 || v.tipo == 9) {
                // A column of REAL affinity keeps a whole number as an integer, which SQLite reads as a real.
                const std::int64_t n = zarn::inteiroDoCampo(v);
                igual = tipo == "integer" ? q.inteiro(k) == n : tipo == "real" && q.real(k) == static_cast<double>(n);
            } else if (v.tipo == 7) {
                std::uint64_t bits = 0;
                for (int b = 0; b < 8; ++b) bits = (bits << 8) | static_cast<unsigned char>(v.v[b]);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                igual = d != d ? tipo == "null" : tipo == "real" && q.real(k) == d;  // a NaN reads as NULL
            } else {
                igual = tipo == (v.tipo % 2 ? "text" : "blob") && q.texto(k) == std::string(v.v, v.n);
            }
            if (!igual) __builtin_trap();
        }
    }
    if (i != rowids.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(arquivo(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) __builtin_trap();  // the harness itself failed
    }
    zarn::SqliteDb db;
    std::vector<std::string> tabelas;
    bool sadio = false;
    try {
        db.abrir(arquivo(), zarn::SqliteDb::Modo::Leitura);
        db.executar("begin");
        zarn::SqliteStmt q = db.preparar("select name from main.sqlite_schema where type = 'table'");
        while (q.passo()) tabelas.push_back(q.texto(0));
        sadio = db.valorTexto("pragma quick_check") == std::optional<std::string>("ok");
        zarn::exigirSemWal(db, "main");
    } catch (const std::exception&) {
        return 0;  // SQLite cannot read it, or it is a WAL database: the reader is not reached
    }
    for (const std::string& t : tabelas) {
        try {
            lerTabela(db, t, sadio);
        } catch (const zarn::ForaDoFormatoSqlite&) {
            // refused, with its reason: the caller reads the table through SQLite
        } catch (const zarn::ErroBanco&) {
            // SQLite could not read the schema
        }
    }
    return 0;
}
