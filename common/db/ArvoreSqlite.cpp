#include "db/ArvoreSqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "base/TextUtil.h"
#include "db/SqliteDb.h"

namespace zarn {

namespace {

using formato_sqlite::be16, formato_sqlite::varint;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

void exigirSemWal(SqliteDb& db, const std::string& esquema) {
    if (lower(db.valorTexto("pragma " + esquema + ".journal_mode").value_or("")) == "wal")
        throw ForaDoFormatoSqlite{"arquivo em modo WAL"};
}

TabelaSqlite lerTabelaSqlite(SqliteDb& db, const std::string& esquema, const std::string& tabela) {
    TabelaSqlite t;
    int achadas = 0;
    SqliteStmt q = db.preparar("select sql, rootpage from " + esquema +
                               ".sqlite_schema where type = 'table' and name = ? collate nocase");
    q.bind(1, tabela);
    while (q.passo()) {
        ++achadas;
        t.sql = q.texto(0);
        const std::int64_t r = q.inteiro(1);
        if (r < 2 || r > 0xffffffffLL) throw ForaDoFormatoSqlite{};
        t.raiz = static_cast<std::uint32_t>(r);
    }
    if (achadas != 1) throw ForaDoFormatoSqlite{"tabela ausente ou repetida no esquema"};
    // The record holds every column in table order; a generated column would not be in it.
    SqliteStmt c = db.preparar("select cid, name, type, pk, hidden from pragma_table_xinfo(?, ?)");
    c.bind(1, tabela).bind(2, esquema);
    int chavesPrimarias = 0;
    bool inteiroPk = false;
    while (c.passo()) {
        if (c.inteiro(0) != static_cast<std::int64_t>(t.colunas.size()) || c.inteiro(4) != 0)
            throw ForaDoFormatoSqlite{};
        if (c.inteiro(3) > 0) {
            ++chavesPrimarias;
            inteiroPk = lower(trim(c.texto(2))) == "integer";
        }
        t.colunas.push_back(c.texto(1));
    }
    t.apelidoRowid = chavesPrimarias == 1 && inteiroPk;
    return t;
}

PaginasSqlite::PaginasSqlite(SqliteDb& db, const char* esquema) {
    if (sqlite3_file_control(db.handle(), esquema, SQLITE_FCNTL_FILE_POINTER, &f_) != SQLITE_OK || !f_ || !f_->pMethods)
        throw ForaDoFormatoSqlite{"arquivo aberto pelo SQLite não alcançado"};
    std::uint8_t h[100];
    ler(h, sizeof h, 0);
    if (std::memcmp(h, "SQLite format 3", 16) != 0) throw ForaDoFormatoSqlite{"cabeçalho de arquivo SQLite ausente"};
    if (h[18] != 1 || h[19] != 1) throw ForaDoFormatoSqlite{"arquivo em modo WAL"};
    const std::uint32_t tam = be16(h + 16);
    tamanho_ = tam == 1 ? 65536 : tam;
    if (tamanho_ < 512 || tamanho_ > 65536 || (tamanho_ & (tamanho_ - 1)))
        throw ForaDoFormatoSqlite{"tamanho de página inválido"};
    uteis_ = tamanho_ - h[20];
    if (uteis_ < 480) throw ForaDoFormatoSqlite{"espaço reservado grande demais"};
    codificacao_ = be32(h + 56);
    sqlite3_int64 fim = 0;
    if (f_->pMethods->xFileSize(f_, &fim) != SQLITE_OK || fim < 0)
        throw ForaDoFormatoSqlite{"tamanho do arquivo ilegível"};
    const std::uint64_t noArquivo = static_cast<std::uint64_t>(fim) / tamanho_;
    // The page count in the header holds when the file was last written by a SQLite that keeps it.
    const std::uint32_t noCabecalho = be32(h + 28);
    paginas_ = be32(h + 92) == be32(h + 24) && noCabecalho ? noCabecalho : noArquivo;
    if (paginas_ > noArquivo) throw ForaDoFormatoSqlite{"arquivo cortado"};
    porBloco_ = std::max<std::uint32_t>(1, kBytesBloco / tamanho_);
}

const std::uint8_t* PaginasSqlite::pagina(std::uint64_t n) const {
    if (n < 1 || n > paginas_) throw ForaDoFormatoSqlite{"página fora do arquivo"};
    const std::uint64_t bloco = (n - 1) / porBloco_;
    Bloco& b = blocos_[bloco % kBlocos];
    if (b.numero != bloco) {
        const std::uint64_t primeira = bloco * porBloco_;
        const std::uint64_t paginas = std::min<std::uint64_t>(porBloco_, paginas_ - primeira);
        b.numero = ~std::uint64_t(0);
        b.bytes.resize(paginas * tamanho_);
        ler(b.bytes.data(), b.bytes.size(), primeira * tamanho_);
        b.numero = bloco;
    }
    return b.bytes.data() + ((n - 1) % porBloco_) * tamanho_;
}

// A short read is an error here: SQLite's read method fills the rest with zeros.
void PaginasSqlite::ler(void* destino, size_t n, std::uint64_t desde) const {
    if (f_->pMethods->xRead(f_, destino, static_cast<int>(n), static_cast<sqlite3_int64>(desde)) != SQLITE_OK)
        throw ForaDoFormatoSqlite{"leitura do arquivo falhou ou ficou curta"};
}

namespace {

// The cell count of a table B-tree page (0x05 interior, 0x0D leaf), its cell pointers within the page's
// `u` usable bytes; any other kind of page raises.
std::uint32_t celulasDaPagina(const std::uint8_t* base, std::uint32_t u) {
    const std::uint32_t cabecalho = base[0] == 0x05 ? 12 : base[0] == 0x0D ? 8 : 0;
    if (!cabecalho) throw ForaDoFormatoSqlite{};
    const std::uint32_t celulas = be16(base + 3);
    if (cabecalho + 2 * celulas > u) throw ForaDoFormatoSqlite{};
    return celulas;
}

// Where cell `i` of an interior page lies (its left child's page number first), checked within the page.
std::uint32_t celulaInterior(const std::uint8_t* base, std::uint32_t u, std::uint32_t celulas, std::uint32_t i) {
    const std::uint32_t off = be16(base + 12 + 2 * i);
    if (off < 12 + 2 * celulas || off + 4 > u) throw ForaDoFormatoSqlite{};
    return off;
}

}  // namespace

// A table leaf's cell holds up to the usable size less 35 bytes of its record: more goes to overflow pages.
FolhasTabela::FolhasTabela(const PaginasSqlite& arq, std::uint32_t raiz)
    : arq_(arq), visitadas_(arq.paginas() + 1, false), pilha_{{raiz, 0}}, u_(arq.uteis()), maxLocal_(u_ - 35) {}

FolhasTabela::FolhasTabela(const PaginasSqlite& arq, std::uint32_t raiz, const std::vector<std::uint32_t>& subarvores)
    : arq_(arq), visitadas_(arq.paginas() + 1, false), u_(arq.uteis()), maxLocal_(u_ - 35) {
    if (raiz >= 2 && raiz <= arq.paginas()) visitadas_[raiz] = true;
    for (auto p = subarvores.rbegin(); p != subarvores.rend(); ++p) pilha_.push_back({*p, 1});
}

SubarvoresTabela subarvoresTabela(const PaginasSqlite& arq, std::uint32_t raiz) {
    if (raiz < 2 || raiz > arq.paginas()) throw ForaDoFormatoSqlite{};
    const std::uint8_t* base = arq.pagina(raiz);
    const std::uint32_t u = arq.uteis();
    const std::uint32_t celulas = celulasDaPagina(base, u);
    if (base[0] == 0x0D) return {{raiz}, {}};
    SubarvoresTabela r;
    for (std::uint32_t i = 0; i < celulas; ++i) {
        const std::uint32_t off = celulaInterior(base, u, celulas, i);
        r.paginas.push_back(be32(base + off));
        const std::uint8_t* p = base + off + 4;
        r.limites.push_back(static_cast<std::int64_t>(formato_sqlite::varint(p, base + u)));
    }
    r.paginas.push_back(be32(base + 8));
    return r;
}

bool FolhasTabela::proximaFolha() {
    while (!pilha_.empty()) {
        const auto [pagina, nivel] = pilha_.back();
        pilha_.pop_back();
        // Page 1 is the schema's; no other table reaches it.
        if (pagina < 2 || pagina > arq_.paginas() || visitadas_[pagina] || nivel > 40) throw ForaDoFormatoSqlite{};
        visitadas_[pagina] = true;
        const std::uint8_t* base = arq_.pagina(pagina);
        const std::uint32_t celulas = celulasDaPagina(base, u_);
        if (base[0] == 0x0D) {
            base_ = base;
            pagina_ = pagina;
            celulas_ = celulas;
            celula_ = 0;
            return true;
        }
        // An interior page's children go on the stack right to left, so that the leaves come left to right.
        pilha_.push_back({be32(base + 8), nivel + 1});
        for (std::uint32_t i = celulas; i-- > 0;)
            pilha_.push_back({be32(base + celulaInterior(base, u_, celulas, i)), nivel + 1});
    }
    return false;
}

}  // namespace zarn
