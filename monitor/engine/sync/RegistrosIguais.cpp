#include "RegistrosIguais.h"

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
        std::int64_t anterior = 0;
        for (std::uint32_t i = 0; i < celulas; ++i) {
            const std::uint32_t off = be16(base + ponteiros + 2 * i);
            if (off < ponteiros + 2 * celulas || off >= u) throw Irregular{};
            const std::uint8_t* p = base + off;
            if (tipo == 0x05) {
                if (off + 4 > u) throw Irregular{};
                pilha.push_back({be32(p), nivel + 1});
                continue;
            }
            const std::uint64_t tam = varint(p, fim);
            const std::int64_t rowid = static_cast<std::int64_t>(varint(p, fim));
            // A leaf's rowids ascend, as SQLite's own checks of a page require.
            if (i > 0 && rowid <= anterior) throw Irregular{};
            anterior = rowid;
            if (tam > maxLocal) throw Irregular{};  // overflow pages
            if (static_cast<std::uint64_t>(fim - p) < tam) throw Irregular{};
            f(rowid, p, Local{pagina, static_cast<std::uint32_t>(p - base), static_cast<std::uint32_t>(tam)});
        }
        if (tipo == 0x05) pilha.push_back({be32(base + 8), nivel + 1});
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

// The key column's value, normalised so that any two values that "=" could find equal (under any affinity
// and the BINARY, NOCASE or RTRIM collation) get the same key: integers and integer-looking texts by value,
// other texts ASCII-lowercased without trailing blanks, blobs as they are. NULL joins nothing: no key. A
// value whose numeric reading this cannot settle (a real, a text such as "7.0" or "1e3") is irregular.
std::optional<std::uint64_t> chave(const std::uint8_t* reg, std::uint32_t tam, int coluna) {
    const Campo c = campo(reg, tam, coluna);
    const std::uint64_t tipo = c.tipo, n = c.n;
    const char* v = c.v;
    if (tipo == 0) return std::nullopt;
    if (tipo == 8 || tipo == 9) return chaveNumero(static_cast<std::int64_t>(tipo - 8));
    if (tipo <= 6) return chaveNumero(inteiroDoCampo(c));
    if (tipo == 7) throw Irregular{};
    if (tipo % 2 == 0) {
        Digest d('B');
        d.bytes(v, n);
        return d.valor();
    }
    std::string_view t(v, n);
    std::string_view num = t;
    while (!num.empty() && espaco(num.front())) num.remove_prefix(1);
    while (!num.empty() && espaco(num.back())) num.remove_suffix(1);
    const bool negativo = !num.empty() && num[0] == '-';
    if (!num.empty() && (num[0] == '-' || num[0] == '+')) num.remove_prefix(1);
    if (!num.empty() && num.size() <= 18 && num.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t valor = 0;
        for (char c : num) valor = valor * 10 + (c - '0');
        return chaveNumero(negativo ? -valor : valor);
    }
    // Made of a number's signs only ("7.0", "1e3", ".5", 20 digits): it may stand for a number.
    if (!num.empty() && (std::isdigit(static_cast<unsigned char>(num[0])) || num[0] == '.') &&
        num.find_first_not_of("0123456789.eE+-") == std::string_view::npos)
        throw Irregular{};
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    Digest d('T');
    for (char c : t) d.byte(static_cast<std::uint8_t>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
    return d.valor();
}

// cast(<the column> as int), as SQLite computes it, for the values whose cast is plain: NULL (nothing), an
// integer, and a text of blanks, an optional sign, at most 18 digits and blanks. Any other value (a real,
// a blob, a text with more to it) is not settled here: `resolvido` is set false.
std::optional<std::int64_t> codigoInteiro(const std::uint8_t* reg, std::uint32_t tam, int coluna, bool& resolvido) {
    const Campo c = campo(reg, tam, coluna);
    if (c.tipo == 0) return std::nullopt;
    if (c.tipo == 8 || c.tipo == 9) return static_cast<std::int64_t>(c.tipo - 8);
    if (c.tipo <= 6) return inteiroDoCampo(c);
    if (c.tipo < 13 || c.tipo % 2 == 0) {
        resolvido = false;
        return 0;
    }
    std::string_view t(c.v, c.n);
    while (!t.empty() && espaco(t.front())) t.remove_prefix(1);
    while (!t.empty() && espaco(t.back())) t.remove_suffix(1);
    const bool negativo = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string_view::npos) {
        resolvido = false;
        return 0;
    }
    std::int64_t valor = 0;
    for (char ch : t) valor = valor * 10 + (ch - '0');
    return negativo ? -valor : valor;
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

struct Antigo {
    std::uint64_t chave;
    Local local;
    std::int64_t rowid;
    std::int32_t outros = -1;  // where the rowids of more old rows with the same key are kept
    bool listado = false;      // its rowids are in the result already
};

// The old rows by key: open addressing over the digests.
class MapaAntigos {
public:
    explicit MapaAntigos(size_t linhas) {
        size_t c = 16;
        while (c < 2 * linhas + 16) c *= 2;
        casas_.assign(c, 0);
    }
    // The row with this key, added when missing (second: added).
    std::pair<Antigo*, bool> obter(std::uint64_t k, std::int64_t rowid, Local l) {
        size_t i = k & (casas_.size() - 1);
        while (casas_[i]) {
            Antigo& a = antigos_[casas_[i] - 1];
            if (a.chave == k) return {&a, false};
            i = (i + 1) & (casas_.size() - 1);
        }
        if (2 * (antigos_.size() + 1) > casas_.size()) {
            crescer();
            return obter(k, rowid, l);
        }
        antigos_.push_back(Antigo{k, l, rowid});
        casas_[i] = static_cast<std::uint32_t>(antigos_.size());
        return {&antigos_.back(), true};
    }
    Antigo* achar(std::uint64_t k) {
        size_t i = k & (casas_.size() - 1);
        while (casas_[i]) {
            Antigo& a = antigos_[casas_[i] - 1];
            if (a.chave == k) return &a;
            i = (i + 1) & (casas_.size() - 1);
        }
        return nullptr;
    }
    std::vector<std::vector<std::int64_t>> outros;  // Antigo::outros indexes here

private:
    void crescer() {
        casas_.assign(casas_.size() * 2, 0);
        for (size_t n = 0; n < antigos_.size(); ++n) {
            size_t i = antigos_[n].chave & (casas_.size() - 1);
            while (casas_[i]) i = (i + 1) & (casas_.size() - 1);
            casas_[i] = static_cast<std::uint32_t>(n + 1);
        }
    }
    std::vector<std::uint32_t> casas_;  // 1 + index into antigos_, 0 when free
    std::vector<Antigo> antigos_;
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

        // Sized for rows of a few hundred bytes; it grows when they are more.
        MapaAntigos antigos(static_cast<size_t>(aa.paginas()) * 8);
        CandidatosComparacao r;
        CodigosInteiros codNovos, codAntigos;
        bool resolvidos = true;
        const auto guardar = [&](CodigosInteiros& c, const std::uint8_t* reg, std::uint32_t tam, int coluna) {
            if (!resolvidos) return;
            const std::optional<std::int64_t> v = codigoInteiro(reg, tam, coluna, resolvidos);
            if (v)
                c.valores.push_back(*v);
            else
                c.nulo = true;
        };
        percorrer(aa, ta.raiz, [&](std::int64_t rowid, const std::uint8_t* reg, Local l) {
            guardar(codAntigos, reg, l.tamanho, ta.coluna);
            const std::optional<std::uint64_t> k = chave(reg, l.tamanho, ta.coluna);
            if (!k) return;  // a NULL code joins no row
            auto [a, novo] = antigos.obter(*k, rowid, l);
            if (novo) return;
            if (a->outros < 0) {
                a->outros = static_cast<std::int32_t>(antigos.outros.size());
                antigos.outros.emplace_back();
            }
            antigos.outros[static_cast<size_t>(a->outros)].push_back(rowid);
        });

        percorrer(an, tn.raiz, [&](std::int64_t rowid, const std::uint8_t* reg, Local l) {
            guardar(codNovos, reg, l.tamanho, tn.coluna);
            const std::optional<std::uint64_t> k = chave(reg, l.tamanho, tn.coluna);
            if (Antigo* a = k ? antigos.achar(*k) : nullptr) {
                if (a->outros < 0 && a->local.tamanho == l.tamanho &&
                    std::memcmp(aa.pagina(a->local.pagina) + a->local.inicio, reg, l.tamanho) == 0)
                    return;  // the same record: no compared column can differ
                if (!a->listado) {
                    a->listado = true;
                    r.antigos.push_back(a->rowid);
                    if (a->outros >= 0) {
                        const auto& o = antigos.outros[static_cast<size_t>(a->outros)];
                        r.antigos.insert(r.antigos.end(), o.begin(), o.end());
                    }
                }
            }
            r.novos.push_back(rowid);
        });
        std::sort(r.novos.begin(), r.novos.end());
        std::sort(r.antigos.begin(), r.antigos.end());
        if (resolvidos) {
            for (CodigosInteiros* c : {&codNovos, &codAntigos}) {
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
