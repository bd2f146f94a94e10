// A reader of SQLite's file format for one table: its place in the schema, its B-tree's leaves in rowid
// order and the columns of its records, read from the pages of a file that a connection of ours holds
// open (through SQLite's own open file, inside the caller's read transaction). Only plain, whole files are
// read: a WAL, a page or record that fails a check, a row that overflows its page raise ForaDoFormatoSqlite
// with the reason, and the caller then reads the table through SQLite.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

struct sqlite3_file;

namespace zarn {

class SqliteDb;

// A part of the file that is not as a plain, whole SQLite file has it. what() is the reason in Portuguese.
class ForaDoFormatoSqlite : public std::exception {
public:
    explicit ForaDoFormatoSqlite(const char* motivo = "página ou registro fora do formato simples") : motivo_(motivo) {}
    const char* what() const noexcept override { return motivo_; }

private:
    const char* motivo_;
};

// Raises ForaDoFormatoSqlite ("arquivo em modo WAL") when `esquema` ("main" or an attached file's name) is
// in WAL mode as SQLite sees it: a WAL beside a file makes it a WAL database whatever its header says, and
// its pages are then not all in the file. To be ruled out before PaginasSqlite reads the file.
void exigirSemWal(SqliteDb& db, const std::string& esquema);

// A table as the schema of `esquema` defines it.
struct TabelaSqlite {
    std::string sql;                   // its create statement
    std::uint32_t raiz = 0;            // its B-tree's root page
    std::vector<std::string> colunas;  // its columns, in the order of its records
    // It has a single INTEGER primary key, which may be an alias of the rowid: its records then hold NULL
    // in that column's place.
    bool apelidoRowid = false;
};

// `tabela` (any case) of `esquema`. Raises ForaDoFormatoSqlite when it is missing or repeated in the schema,
// its root page cannot be a table's, or a column is not in its records as the table lists it (a generated
// or hidden column); ErroBanco when SQLite cannot read the schema.
TabelaSqlite lerTabelaSqlite(SqliteDb& db, const std::string& esquema, const std::string& tabela);

// The pages of one open file of `db` (`esquema`), read by blocks of pages through SQLite's own open file
// (its read method), inside the caller's read transaction: the same file the queries read, under the same
// locks, which stay held. The latest few blocks are kept. Raises ForaDoFormatoSqlite on a header that is
// not SQLite's or says WAL, a page size or reserved space out of bounds, a file shorter than its pages.
class PaginasSqlite {
public:
    PaginasSqlite(SqliteDb& db, const char* esquema);
    PaginasSqlite(const PaginasSqlite&) = delete;
    PaginasSqlite& operator=(const PaginasSqlite&) = delete;

    std::uint32_t uteis() const { return uteis_; }              // the usable bytes of a page (without the reserved)
    std::uint64_t paginas() const { return paginas_; }          // the file's pages
    std::uint32_t codificacao() const { return codificacao_; }  // of texts: 1 UTF-8, 2 UTF-16le, 3 UTF-16be

    // Page `n` (from 1), valid until a read of a page of another block pushes its block out. Raises
    // ForaDoFormatoSqlite for a page beyond the file or a failed read.
    const std::uint8_t* pagina(std::uint64_t n) const;

private:
    void ler(void* destino, size_t n, std::uint64_t desde) const;

    sqlite3_file* f_ = nullptr;
    std::uint32_t tamanho_ = 0, uteis_ = 0, codificacao_ = 0;
    std::uint64_t paginas_ = 0;
    static constexpr std::uint32_t kBytesBloco = 256 * 1024;
    static constexpr size_t kBlocos = 8;
    struct Bloco {
        std::uint64_t numero = ~std::uint64_t(0);
        std::vector<std::uint8_t> bytes;
    };
    std::uint32_t porBloco_ = 1;
    mutable Bloco blocos_[kBlocos];
};

// Where a row's record lies: its page and its offset and size there.
struct LocalRegistro {
    std::uint32_t pagina;
    std::uint16_t inicio;
    std::uint16_t tamanho;
};

// One row as the walk gives it: its rowid, its record and where it lies.
struct LinhaTabela {
    std::int64_t rowid = 0;
    const std::uint8_t* registro = nullptr;
    LocalRegistro local{};
};

// The rows of the table B-tree rooted at `raiz`, one at a time, leaves left to right: in ascending rowid
// order. A row's record stays valid until the walk leaves its page, as long as nothing else reads pages of
// the same file meanwhile. Raises ForaDoFormatoSqlite for a row whose record overflows its page, a page of
// another kind, a cell or count past its page's bounds, rowids out of order in a leaf, a page met twice or
// the schema's page 1, a tree deeper than any file has.
class FolhasTabela {
public:
    FolhasTabela(const PaginasSqlite& arq, std::uint32_t raiz);
    // The leaves of `subarvores`, some of the subtrees that subarvoresTabela gives of the tree at `raiz`, in
    // their order: one part of the walk of that tree, which parts of consecutive subtrees make whole.
    FolhasTabela(const PaginasSqlite& arq, std::uint32_t raiz, const std::vector<std::uint32_t>& subarvores);
    // The next row; false after the last.
    inline bool proxima(LinhaTabela& l);

private:
    bool proximaFolha();

    const PaginasSqlite& arq_;
    std::vector<bool> visitadas_;
    std::vector<std::pair<std::uint32_t, int>> pilha_;
    const std::uint32_t u_, maxLocal_;
    const std::uint8_t* base_ = nullptr;
    std::uint32_t pagina_ = 0, celulas_ = 0, celula_ = 0;
    std::int64_t anterior_ = 0;
};

// The subtrees of the table B-tree rooted at `raiz`, left to right, with the greatest rowid of each but the
// last as its root page says: the root's children when it is an interior page, else the root alone.
// Raises ForaDoFormatoSqlite as the walk does for the root page.
struct SubarvoresTabela {
    std::vector<std::uint32_t> paginas;
    std::vector<std::int64_t> limites;  // one fewer than paginas
};
SubarvoresTabela subarvoresTabela(const PaginasSqlite& arq, std::uint32_t raiz);

// One column of a record: its serial type and its bytes (for a text or blob, its value; for a number, its
// big-endian bytes; none for NULL and the constants 0 and 1).
struct CampoRegistro {
    std::uint64_t tipo = 0;
    const char* v = nullptr;
    std::uint64_t n = 0;
};

// Column `coluna` (from 0) of the record of `tam` bytes at `reg`. Raises ForaDoFormatoSqlite when the record
// has fewer columns (a column added later: its default stands in, which only the table's definition gives),
// a reserved serial type (10, 11) before it, or sizes past its end.
inline CampoRegistro campoDoRegistro(const std::uint8_t* reg, std::uint32_t tam, int coluna);

// An integer column's value (serial types 1 to 6, and 8 and 9, the constants 0 and 1).
inline std::int64_t inteiroDoCampo(const CampoRegistro& c);

// The walk's step and a record's column, inlined into the callers' loops over every row of a file (a call
// each would cost a walk of the mobile database a few percent).
namespace formato_sqlite {

inline std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }

// A SQLite varint at p, within [p, fim).
inline std::uint64_t varint(const std::uint8_t*& p, const std::uint8_t* fim) {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= fim) throw ForaDoFormatoSqlite{};
        const std::uint8_t b = *p++;
        if (i == 8) return (v << 8) | b;
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) return v;
    }
    return v;
}

}  // namespace formato_sqlite

bool FolhasTabela::proxima(LinhaTabela& l) {
    using formato_sqlite::be16, formato_sqlite::varint;
    while (celula_ >= celulas_)
        if (!proximaFolha()) return false;
    const std::uint8_t* fim = base_ + u_;
    const std::uint32_t off = be16(base_ + 8 + 2 * celula_);
    if (off < 8 + 2 * celulas_ || off >= u_) throw ForaDoFormatoSqlite{};
    const std::uint8_t* p = base_ + off;
    const std::uint64_t tam = varint(p, fim);
    const std::int64_t rowid = static_cast<std::int64_t>(varint(p, fim));
    // A leaf's rowids ascend, as SQLite's own checks of a page require.
    if (celula_ > 0 && rowid <= anterior_) throw ForaDoFormatoSqlite{};
    anterior_ = rowid;
    ++celula_;
    if (tam > maxLocal_) throw ForaDoFormatoSqlite{};  // overflow pages
    if (static_cast<std::uint64_t>(fim - p) < tam) throw ForaDoFormatoSqlite{};
    l.rowid = rowid;
    l.registro = p;
    l.local = LocalRegistro{pagina_, static_cast<std::uint16_t>(p - base_), static_cast<std::uint16_t>(tam)};
    return true;
}

[[gnu::always_inline]] inline CampoRegistro campoDoRegistro(const std::uint8_t* reg, std::uint32_t tam, int coluna) {
    const std::uint8_t* p = reg;
    const std::uint8_t* fim = reg + tam;
    const std::uint64_t cab = formato_sqlite::varint(p, fim);
    if (cab > tam) throw ForaDoFormatoSqlite{};
    const std::uint8_t* fimCab = reg + cab;
    static constexpr int kTam[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    const auto tamanhoDe = [](std::uint64_t t) -> std::uint64_t { return t < 10 ? kTam[t] : (t - 12) / 2; };
    std::uint64_t corpo = cab;
    std::uint64_t tipo = 0;
    for (int i = 0; i <= coluna; ++i) {
        if (p >= fimCab) throw ForaDoFormatoSqlite{};  // fewer columns than the table: its default stands in
        tipo = formato_sqlite::varint(p, fimCab);
        if (tipo == 10 || tipo == 11) throw ForaDoFormatoSqlite{};
        if (i == coluna) break;
        // Each column's size is held to what is left of the record as it is added, so no sum can wrap.
        const std::uint64_t n = tamanhoDe(tipo);
        if (n > tam - corpo) throw ForaDoFormatoSqlite{};
        corpo += n;
    }
    const std::uint64_t n = tamanhoDe(tipo);
    if (n > tam - corpo) throw ForaDoFormatoSqlite{};
    return {tipo, reinterpret_cast<const char*>(reg + corpo), n};
}

inline std::int64_t inteiroDoCampo(const CampoRegistro& c) {
    if (c.tipo == 8 || c.tipo == 9) return static_cast<std::int64_t>(c.tipo - 8);
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(c.v);
    std::uint64_t x = (b[0] & 0x80) ? ~std::uint64_t(0) : 0;
    for (std::uint64_t i = 0; i < c.n; ++i) x = (x << 8) | b[i];
    return static_cast<std::int64_t>(x);
}

}  // namespace zarn
