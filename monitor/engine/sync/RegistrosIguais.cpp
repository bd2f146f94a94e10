#include "sync/RegistrosIguais.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/TextUtil.h"
#include "db/SqliteDb.h"

namespace zarn {

namespace {

// A part of the file that is not as a plain, whole SQLite file has it: the caller compares every row.
struct Irregular {
    const char* motivo = "página ou registro fora do formato simples";
};

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A SQLite varint at p, within [p, fim).
std::uint64_t varint(const std::uint8_t*& p, const std::uint8_t* fim) {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= fim) throw Irregular{};
        const std::uint8_t b = *p++;
        if (i == 8) return (v << 8) | b;
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) return v;
    }
    return v;
}

// One attached database read by blocks of pages through SQLite's own open file (its read method), inside
// the caller's read transaction: the same file the query reads, under the same locks, which stay held.
// The latest few blocks are kept. A file shorter than its pages reads as irregular.
class ArquivoPaginas {
public:
    ArquivoPaginas(sqlite3* db, const char* esquema) {
        if (sqlite3_file_control(db, esquema, SQLITE_FCNTL_FILE_POINTER, &f_) != SQLITE_OK || !f_ || !f_->pMethods)
            throw Irregular{"arquivo aberto pelo SQLite não alcançado"};
        std::uint8_t h[100];
        ler(h, sizeof h, 0);
        if (std::memcmp(h, "SQLite format 3", 16) != 0) throw Irregular{"cabeçalho de arquivo SQLite ausente"};
        if (h[18] != 1 || h[19] != 1) throw Irregular{"arquivo em modo WAL"};
        const std::uint32_t tam = be16(h + 16);
        tamanho_ = tam == 1 ? 65536 : tam;
        if (tamanho_ < 512 || tamanho_ > 65536 || (tamanho_ & (tamanho_ - 1)))
            throw Irregular{"tamanho de página inválido"};
        uteis_ = tamanho_ - h[20];
        if (uteis_ < 480) throw Irregular{"espaço reservado grande demais"};
        codificacao_ = be32(h + 56);
        sqlite3_int64 fim = 0;
        if (f_->pMethods->xFileSize(f_, &fim) != SQLITE_OK || fim < 0) throw Irregular{"tamanho do arquivo ilegível"};
        const std::uint64_t noArquivo = static_cast<std::uint64_t>(fim) / tamanho_;
        const std::uint32_t noCabecalho = be32(h + 28);
        paginas_ = be32(h + 92) == be32(h + 24) && noCabecalho ? noCabecalho : noArquivo;
        if (paginas_ > noArquivo) throw Irregular{"arquivo cortado"};
        porBloco_ = std::max<std::uint32_t>(1, kBytesBloco / tamanho_);
    }
    ArquivoPaginas(const ArquivoPaginas&) = delete;
    ArquivoPaginas& operator=(const ArquivoPaginas&) = delete;

    std::uint32_t uteis() const { return uteis_; }
    std::uint64_t paginas() const { return paginas_; }
    std::uint32_t codificacao() const { return codificacao_; }

    // The page's bytes, valid until the next call.
    const std::uint8_t* pagina(std::uint64_t n) const {
        if (n < 1 || n > paginas_) throw Irregular{"página fora do arquivo"};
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

private:
    // A short read is an error here: SQLite's read method fills the rest with zeros.
    void ler(void* destino, size_t n, std::uint64_t desde) const {
        if (f_->pMethods->xRead(f_, destino, static_cast<int>(n), static_cast<sqlite3_int64>(desde)) != SQLITE_OK)
            throw Irregular{"leitura do arquivo falhou ou ficou curta"};
    }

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

// Where a row's record lies: its page and its offset there.
struct Local {
    std::uint32_t pagina;
    std::uint32_t inicio;
    std::uint32_t tamanho;
};

// Every row of the table B-tree rooted at `raiz`: f(rowid, record, local). A cell that overflows its
// page, a page of another kind, a bound crossed or a page met twice make the file irregular.
template <class F>
void percorrer(const ArquivoPaginas& arq, std::uint32_t raiz, F&& f) {
    std::vector<bool> visitadas(arq.paginas() + 1, false);
    std::vector<std::pair<std::uint32_t, int>> pilha{{raiz, 0}};
    const std::uint32_t u = arq.uteis();
    const std::uint32_t maxLocal = u - 35;
    while (!pilha.empty()) {
        const auto [pagina, nivel] = pilha.back();
        pilha.pop_back();
        // Page 1 is the schema's; no other table reaches it.
        if (pagina < 2 || pagina > arq.paginas() || visitadas[pagina] || nivel > 40) throw Irregular{};
        visitadas[pagina] = true;
        const std::uint8_t* base = arq.pagina(pagina);
        const std::uint8_t* fim = base + u;
        const std::uint8_t tipo = base[0];
        const std::uint32_t cabecalho = tipo == 0x05 ? 12 : tipo == 0x0D ? 8 : 0;
        if (!cabecalho) throw Irregular{};
        const std::uint32_t celulas = be16(base + 3);
        const std::uint32_t ponteiros = cabecalho;
        if (ponteiros + 2 * celulas > u) throw Irregular{};
        // An interior page's children go on the stack right to left, so that the leaves come left to right:
        // in a sound file, rows in ascending rowid order.
        if (tipo == 0x05) {
            pilha.push_back({be32(base + 8), nivel + 1});
            for (std::uint32_t i = celulas; i-- > 0;) {
                const std::uint32_t off = be16(base + ponteiros + 2 * i);
                if (off < ponteiros + 2 * celulas || off + 4 > u) throw Irregular{};
                pilha.push_back({be32(base + off), nivel + 1});
            }
            continue;
        }
        std::int64_t anterior = 0;
        for (std::uint32_t i = 0; i < celulas; ++i) {
            const std::uint32_t off = be16(base + ponteiros + 2 * i);
            if (off < ponteiros + 2 * celulas || off >= u) throw Irregular{};
            const std::uint8_t* p = base + off;
            const std::uint64_t tam = varint(p, fim);
            const std::int64_t rowid = static_cast<std::int64_t>(varint(p, fim));
            // A leaf's rowids ascend, as SQLite's own checks of a page require.
            if (i > 0 && rowid <= anterior) throw Irregular{};
            anterior = rowid;
            if (tam > maxLocal) throw Irregular{};  // overflow pages
            if (static_cast<std::uint64_t>(fim - p) < tam) throw Irregular{};
            f(rowid, p, Local{pagina, static_cast<std::uint32_t>(p - base), static_cast<std::uint32_t>(tam)});
        }
    }
}

bool espaco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A 64-bit digest of a normalised key. Two keys with the same digest are treated as one key, which only
// makes the normalisation coarser: more rows stay candidates, none is left out.
class Digest {
public:
    explicit Digest(char classe) { byte(static_cast<std::uint8_t>(classe)); }
    void byte(std::uint8_t b) { h_ = (h_ ^ b) * 0x100000001b3ULL; }
    void bytes(const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(p[i]));
    }
    void inteiro(std::int64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    }
    std::uint64_t valor() const {
        std::uint64_t z = h_ + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

std::uint64_t chaveNumero(std::int64_t v) {
    Digest d('N');
    d.inteiro(v);
    return d.valor();
}

// One column of a record: its serial type and its bytes.
struct Campo {
    std::uint64_t tipo = 0;
    const char* v = nullptr;
    std::uint64_t n = 0;
};

Campo campo(const std::uint8_t* reg, std::uint32_t tam, int coluna) {
    const std::uint8_t* p = reg;
    const std::uint8_t* fim = reg + tam;
    const std::uint64_t cab = varint(p, fim);
    if (cab > tam) throw Irregular{};
    const std::uint8_t* fimCab = reg + cab;
    static constexpr int kTam[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    const auto tamanhoDe = [](std::uint64_t t) -> std::uint64_t { return t < 10 ? kTam[t] : (t - 12) / 2; };
    std::uint64_t corpo = cab;
    std::uint64_t tipo = 0;
    for (int i = 0; i <= coluna; ++i) {
        if (p >= fimCab) throw Irregular{};  // fewer columns than the table: its default stands in
        tipo = varint(p, fimCab);
        if (tipo == 10 || tipo == 11) throw Irregular{};
        if (i == coluna) break;
        // Each column's size is held to what is left of the record as it is added, so no sum can wrap.
        const std::uint64_t n = tamanhoDe(tipo);
        if (n > tam - corpo) throw Irregular{};
        corpo += n;
    }
    const std::uint64_t n = tamanhoDe(tipo);
    if (n > tam - corpo) throw Irregular{};
    return {tipo, reinterpret_cast<const char*>(reg + corpo), n};
}

// An integer column's value (serial types 1 to 6).
std::int64_t inteiroDoCampo(const Campo& c) {
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(c.v);
    std::uint64_t x = (b[0] & 0x80) ? ~std::uint64_t(0) : 0;
    for (std::uint64_t i = 0; i < c.n; ++i) x = (x << 8) | b[i];
    return static_cast<std::int64_t>(x);
}

// The code column of one row, read once: its key for the join and its integer cast.
struct Codigo {
    std::optional<std::uint64_t> chave;   // nothing: NULL, which joins no row
    std::optional<std::int64_t> inteiro;  // cast(<the column> as int); nothing: NULL
    bool resolvido = true;                // false: the cast is not plain (see codigo)
};

// The integer a text of blanks, an optional sign, at most 18 digits and blanks stands for, as "=" and
// cast(... as int) both read it; nothing for any other text. `resto` gets the text without its blanks
// and sign.
std::optional<std::int64_t> inteiroDoTexto(std::string_view t, std::string_view& resto) {
    while (!t.empty() && espaco(t.front())) t.remove_prefix(1);
    while (!t.empty() && espaco(t.back())) t.remove_suffix(1);
    const bool negativo = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    resto = t;
    if (t.empty() || t.size() > 18) return std::nullopt;
    std::int64_t valor = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        valor = valor * 10 + (c - '0');
    }
    return negativo ? -valor : valor;
}

// The key: the column's value normalised so that any two values that "=" could find equal (under any
// affinity and the BINARY, NOCASE or RTRIM collation) get the same key: integers and integer-looking texts
// by value, other texts ASCII-lowercased without trailing blanks, blobs as they are. A value whose numeric
// reading this cannot settle (a real, a text such as "7.0" or "1e3") is irregular.
// The cast, as SQLite computes it, for the values whose cast is plain: NULL (nothing), an integer, and a
// text of blanks, an optional sign, at most 18 digits and blanks. Any other value (a real, a blob, a text
// with more to it) is not settled here: `resolvido` is false.
Codigo codigo(const std::uint8_t* reg, std::uint32_t tam, int coluna) {
    const Campo c = campo(reg, tam, coluna);
    Codigo r;
    if (c.tipo == 0) return r;
    if (c.tipo == 8 || c.tipo == 9) {
        r.inteiro = static_cast<std::int64_t>(c.tipo - 8);
        r.chave = chaveNumero(*r.inteiro);
        return r;
    }
    if (c.tipo <= 6) {
        r.inteiro = inteiroDoCampo(c);
        r.chave = chaveNumero(*r.inteiro);
        return r;
    }
    if (c.tipo == 7) throw Irregular{};
    r.resolvido = false;
    r.inteiro = 0;
    if (c.tipo % 2 == 0) {
        Digest d('B');
        d.bytes(c.v, c.n);
        r.chave = d.valor();
        return r;
    }
    std::string_view t(c.v, c.n), num;
    if (const std::optional<std::int64_t> v = inteiroDoTexto(t, num)) {
        r.resolvido = true;
        r.inteiro = v;
        r.chave = chaveNumero(*v);
        return r;
    }
    // Made of a number's signs only ("7.0", "1e3", ".5", 20 digits): it may stand for a number.
    if (!num.empty() && (std::isdigit(static_cast<unsigned char>(num[0])) || num[0] == '.') &&
        num.find_first_not_of("0123456789.eE+-") == std::string_view::npos)
        throw Irregular{};
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    Digest d('T');
    for (char ch : t) d.byte(static_cast<std::uint8_t>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch));
    r.chave = d.valor();
    return r;
}

// The table's definition in one schema: its create statement and root page, and the key column's place.
struct Tabela {
    std::string sql;
    std::uint32_t raiz = 0;
    int coluna = -1;
};

Tabela lerTabela(SqliteDb& db, const std::string& esquema, const std::string& tabela, const std::string& chaveCol) {
    Tabela t;
    int achadas = 0;
    SqliteStmt q = db.preparar("select sql, rootpage from " + esquema +
                               ".sqlite_schema where type = 'table' and name = ? collate nocase");
    q.bind(1, tabela);
    while (q.passo()) {
        ++achadas;
        t.sql = q.texto(0);
        const std::int64_t r = q.inteiro(1);
        if (r < 2 || r > 0xffffffffLL) throw Irregular{};
        t.raiz = static_cast<std::uint32_t>(r);
    }
    if (achadas != 1) throw Irregular{"tabela ausente ou repetida no esquema"};
    // The record holds every column in table order; a rowid alias or a generated column would not be in it.
    SqliteStmt c = db.preparar("select cid, name, type, pk, hidden from pragma_table_xinfo(?, ?)");
    c.bind(1, tabela).bind(2, esquema);
    int chavesPrimarias = 0;
    bool inteiroPk = false;
    int i = 0;
    while (c.passo()) {
        const std::string nome = lower(c.texto(1));
        if (c.inteiro(0) != i || c.inteiro(4) != 0) throw Irregular{};
        if (nome == "rowid" || nome == "oid" || nome == "_rowid_") throw Irregular{};
        if (c.inteiro(3) > 0) {
            ++chavesPrimarias;
            inteiroPk = lower(trim(c.texto(2))) == "integer";
        }
        if (nome == lower(chaveCol)) t.coluna = i;
        ++i;
    }
    if (t.coluna < 0 || (chavesPrimarias == 1 && inteiroPk))
        throw Irregular{"coluna-chave ausente ou apelido do rowid"};
    // The keys are digests of bytes: only the BINARY collation compares exactly what they hold (NOCASE
    // and RTRIM find equal what differs in bytes, and SQLite's own index for the join may then miss).
    const char* colacao = nullptr;
    if (sqlite3_table_column_metadata(db.handle(), esquema.c_str(), tabela.c_str(), chaveCol.c_str(), nullptr, &colacao,
                                      nullptr, nullptr, nullptr) != SQLITE_OK ||
        !colacao || lower(colacao) != "binary")
        throw Irregular{"coluna-chave sem a colação BINARY"};
    return t;
}

// An old row as read: where its record lies and its code.
struct LinhaAntiga {
    std::int64_t rowid;
    Local local;
    Codigo codigo;
};

// The old rows by key: their keys sorted (by radix, 11 bits a pass), so that the rows of one key are
// side by side. Built once after the old walk; a row's key is looked up by binary search.
class ChavesAntigas {
public:
    void juntar(std::uint64_t chave, std::uint32_t linha) { chaves_.push_back({chave, linha}); }

    // Sorts the keys and marks the rows whose key another old row shares.
    void ordenar(size_t linhas) {
        std::vector<Chave> aux(chaves_.size());
        for (int desloc = 0; desloc < 64; desloc += 11) {
            size_t contagem[2049] = {};
            for (const Chave& c : chaves_) ++contagem[((c.chave >> desloc) & 2047) + 1];
            if (contagem[((chaves_.empty() ? 0 : chaves_[0].chave >> desloc) & 2047) + 1] == chaves_.size())
                continue;  // one digit for all: this pass keeps the order
            for (size_t i = 1; i < 2049; ++i) contagem[i] += contagem[i - 1];
            for (const Chave& c : chaves_) aux[contagem[(c.chave >> desloc) & 2047]++] = c;
            chaves_.swap(aux);
        }
        repetida_.assign(linhas, 0);
        listado_.assign(chaves_.size(), 0);
        for (size_t i = 1; i < chaves_.size(); ++i)
            if (chaves_[i].chave == chaves_[i - 1].chave)
                repetida_[chaves_[i].linha] = repetida_[chaves_[i - 1].linha] = 1;
    }
    // Another old row has this row's key.
    bool repetida(std::uint32_t linha) const { return repetida_[linha]; }

    // The old rows with this key: [inicio, fim) of the sorted keys.
    std::pair<size_t, size_t> achar(std::uint64_t chave) const {
        auto menor = std::lower_bound(chaves_.begin(), chaves_.end(), chave,
                                      [](const Chave& c, std::uint64_t k) { return c.chave < k; });
        auto fim = menor;
        while (fim != chaves_.end() && fim->chave == chave) ++fim;
        return {static_cast<size_t>(menor - chaves_.begin()), static_cast<size_t>(fim - chaves_.begin())};
    }
    std::uint32_t linha(size_t i) const { return chaves_[i].linha; }
    // Marks the rows of [inicio, fim) as given to the result; false when they were already.
    bool listar(size_t inicio) {
        if (listado_[inicio]) return false;
        listado_[inicio] = 1;
        return true;
    }

private:
    struct Chave {
        std::uint64_t chave;
        std::uint32_t linha;
    };
    std::vector<Chave> chaves_;
    std::vector<std::uint8_t> repetida_, listado_;
};

}  // namespace

std::optional<CandidatosComparacao> candidatosComparacao(SqliteDb& db, const std::string& tabela,
                                                         const std::string& chaveCol, std::string* motivo) {
    const auto recusa = [&](const char* m) -> std::optional<CandidatosComparacao> {
        if (motivo) *motivo = m;
        return std::nullopt;
    };
    try {
        // A WAL beside a file makes it a WAL database whatever its header says: its pages are not all in it.
        for (const char* esquema : {"main", "ret_old"})
            if (lower(db.valorTexto(std::string("pragma ") + esquema + ".journal_mode").value_or("")) == "wal")
                return recusa("arquivo em modo WAL");
        const Tabela tn = lerTabela(db, "main", tabela, chaveCol);
        const Tabela ta = lerTabela(db, "ret_old", tabela, chaveCol);
        if (tn.sql != ta.sql || tn.coluna != ta.coluna) return recusa("a tabela mudou de forma desde a cópia antiga");
        const ArquivoPaginas an(db.handle(), "main"), aa(db.handle(), "ret_old");
        if (an.codificacao() != 1 || aa.codificacao() != 1) return recusa("texto em outra codificação que UTF-8");

        CandidatosComparacao r;
        CodigosInteiros codNovos, codAntigos;
        bool resolvidos = true;
        const auto guardar = [&](CodigosInteiros& c, const Codigo& v) {
            resolvidos = resolvidos && v.resolvido;
            if (!resolvidos) return;
            if (v.inteiro)
                c.valores.push_back(*v.inteiro);
            else
                c.nulo = true;
        };
        // The old rows in the order read, so that a new row finds the old row of its rowid by walking on.
        std::vector<LinhaAntiga> linhas;
        ChavesAntigas chaves;
        percorrer(aa, ta.raiz, [&](std::int64_t rowid, const std::uint8_t* reg, Local l) {
            const Codigo c = codigo(reg, l.tamanho, ta.coluna);
            guardar(codAntigos, c);
            // A NULL code joins no row.
            if (c.chave) chaves.juntar(*c.chave, static_cast<std::uint32_t>(linhas.size()));
            linhas.push_back(LinhaAntiga{rowid, l, c});
        });
        if (linhas.size() >= 0xffffffffULL) throw Irregular{"linhas demais na cópia antiga"};
        chaves.ordenar(linhas.size());
        // Only when the old rowids ascend is the first old row at or past a rowid the only one with it.
        const bool emOrdem = std::adjacent_find(linhas.begin(), linhas.end(), [](const auto& x, const auto& y) {
                                 return x.rowid >= y.rowid;
                             }) == linhas.end();

        size_t cursor = 0;
        percorrer(an, tn.raiz, [&](std::int64_t rowid, const std::uint8_t* reg, Local l) {
            const auto mesmoRegistro = [&](const LinhaAntiga& o) {
                return o.local.tamanho == l.tamanho &&
                       std::memcmp(aa.pagina(o.local.pagina) + o.local.inicio, reg, l.tamanho) == 0;
            };
            // The old row of the same rowid with the same bytes has the same code: what was read of it stands.
            std::optional<std::uint32_t> igual;
            if (emOrdem) {
                while (cursor < linhas.size() && linhas[cursor].rowid < rowid) ++cursor;
                if (cursor < linhas.size() && linhas[cursor].rowid == rowid && mesmoRegistro(linhas[cursor]))
                    igual = static_cast<std::uint32_t>(cursor);
            }
            std::optional<std::uint64_t> chave;
            if (igual) {
                const LinhaAntiga& o = linhas[*igual];
                guardar(codNovos, o.codigo);
                // The one old row with that code, and the same record: no compared column can differ.
                if (o.codigo.chave && !chaves.repetida(*igual)) return;
                chave = o.codigo.chave;
            } else {
                const Codigo c = codigo(reg, l.tamanho, tn.coluna);
                guardar(codNovos, c);
                chave = c.chave;
            }
            if (chave) {
                const auto [inicio, fim] = chaves.achar(*chave);
                if (!igual && fim == inicio + 1 && mesmoRegistro(linhas[chaves.linha(inicio)]))
                    return;  // the same record: no compared column can differ
                if (fim > inicio && chaves.listar(inicio))
                    for (size_t i = inicio; i < fim; ++i) r.antigos.push_back(linhas[chaves.linha(i)].rowid);
            }
            r.novos.push_back(rowid);
        });
        std::sort(r.novos.begin(), r.novos.end());
        std::sort(r.antigos.begin(), r.antigos.end());
        if (resolvidos) {
            for (CodigosInteiros* c : {&codNovos, &codAntigos}) {
                if (!std::is_sorted(c->valores.begin(), c->valores.end()))
                    std::sort(c->valores.begin(), c->valores.end());
                c->valores.erase(std::unique(c->valores.begin(), c->valores.end()), c->valores.end());
            }
            r.codigosNovos = std::move(codNovos);
            r.codigosAntigos = std::move(codAntigos);
        }
        return r;
    } catch (const Irregular& e) {
        return recusa(e.motivo);
    } catch (const std::exception& e) {
        if (motivo) *motivo = e.what();
        return std::nullopt;
    }
}

bool gravarCandidatosComparacao(SqliteDb& db, const std::string& tabela, const std::string& chave,
                                const std::string& novos, const std::string& antigos, std::string* motivo,
                                CandidatosComparacao* lidos) {
    std::optional<CandidatosComparacao> c = candidatosComparacao(db, tabela, chave, motivo);
    if (!c) return false;
    if (lidos) *lidos = *c;
    try {
        const auto gravar = [&](const std::string& nome, const std::vector<std::int64_t>& rowids) {
            db.executar("drop table if exists temp." + nome + "; create temp table " + nome +
                        " (r integer primary key)");
            SqliteStmt ins = db.preparar("insert or ignore into temp." + nome + " values (?)");
            for (std::int64_t r : rowids) ins.bind(1, r).executar();
        };
        gravar(novos, c->novos);
        gravar(antigos, c->antigos);
        return true;
    } catch (const std::exception& e) {
        if (motivo) *motivo = e.what();
        return false;  // the temp tables could not be written: every row is compared
    }
}

}  // namespace zarn
