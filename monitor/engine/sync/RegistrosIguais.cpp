#include "sync/RegistrosIguais.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <future>

#include "base/TextUtil.h"
#include "db/ArvoreSqlite.h"
#include "db/SqliteDb.h"

namespace zarn {

namespace {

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

// The code column of one row, read once: its key for the join and its integer cast.
struct Codigo {
    std::uint64_t chave = 0;   // the key, unless NULL (which joins no row)
    std::int64_t inteiro = 0;  // cast(<the column> as int), unless NULL
    bool nulo = true;
    bool resolvido = true;  // false: the cast is not plain (see codigo)
    bool numerico = false;  // the key stands for the integer `inteiro` (an integer, or a text of one)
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
    const CampoRegistro c = campoDoRegistro(reg, tam, coluna);
    Codigo r;
    if (c.tipo == 0) return r;
    r.nulo = false;
    const auto numero = [&r](std::int64_t v) {
        r.inteiro = v;
        r.chave = chaveNumero(v);
        r.numerico = true;
        return r;
    };
    if (c.tipo <= 6 || c.tipo == 8 || c.tipo == 9) return numero(inteiroDoCampo(c));
    if (c.tipo == 7) throw ForaDoFormatoSqlite{};
    r.resolvido = false;
    if (c.tipo % 2 == 0) {
        Digest d('B');
        d.bytes(c.v, c.n);
        r.chave = d.valor();
        return r;
    }
    std::string_view t(c.v, c.n), num;
    if (const std::optional<std::int64_t> v = inteiroDoTexto(t, num)) {
        r.resolvido = true;
        return numero(*v);
    }
    // Made of a number's signs only ("7.0", "1e3", ".5", 20 digits): it may stand for a number.
    if (!num.empty() && (std::isdigit(static_cast<unsigned char>(num[0])) || num[0] == '.') &&
        num.find_first_not_of("0123456789.eE+-") == std::string_view::npos)
        throw ForaDoFormatoSqlite{};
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
    const TabelaSqlite ts = lerTabelaSqlite(db, esquema, tabela);
    Tabela t{ts.sql, ts.raiz};
    for (size_t i = 0; i < ts.colunas.size(); ++i) {
        const std::string nome = lower(ts.colunas[i]);
        // The comparison names rows by their rowid, which a column of that name would hide.
        if (nome == "rowid" || nome == "oid" || nome == "_rowid_") throw ForaDoFormatoSqlite{};
        if (nome == lower(chaveCol)) t.coluna = static_cast<int>(i);
    }
    if (t.coluna < 0 || ts.apelidoRowid) throw ForaDoFormatoSqlite{"coluna-chave ausente ou apelido do rowid"};
    // The keys are digests of bytes: only the BINARY collation compares exactly what they hold (NOCASE
    // and RTRIM find equal what differs in bytes, and SQLite's own index for the join may then miss).
    const char* colacao = nullptr;
    if (sqlite3_table_column_metadata(db.handle(), esquema.c_str(), tabela.c_str(), chaveCol.c_str(), nullptr, &colacao,
                                      nullptr, nullptr, nullptr) != SQLITE_OK ||
        !colacao || lower(colacao) != "binary")
        throw ForaDoFormatoSqlite{"coluna-chave sem a colação BINARY"};
    return t;
}

// An old row as read: where its record lies and its code.
struct LinhaAntiga {
    std::int64_t rowid;
    LocalRegistro local;
    Codigo codigo;
};

// The old rows by key, so that the rows of one key are side by side. When every old code is NULL or
// an integer and they ascend in the order read (the mobile database as the export writes it), no two old
// rows share a code and the rows are found by their integers as read; otherwise the keys are sorted (by
// radix, 11 bits a pass). Built once after the walk; a key is looked up by binary search.
class ChavesAntigas {
public:
    void reservar(std::uint64_t n) { chaves_.reserve(static_cast<size_t>(n)); }
    void juntar(const Codigo& c, std::uint32_t linha) {
        if (crescentes_ && (!c.numerico || (!chaves_.empty() && c.inteiro <= ultimo_))) crescentes_ = false;
        ultimo_ = c.inteiro;
        chaves_.push_back({c.chave, linha, c.inteiro});
    }

    // Sorts the keys (unless they ascend as integers) and marks the rows whose key another old row shares.
    void ordenar(size_t linhas) {
        listado_.assign(chaves_.size(), 0);
        if (crescentes_) return;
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
        for (size_t i = 1; i < chaves_.size(); ++i)
            if (chaves_[i].chave == chaves_[i - 1].chave)
                repetida_[chaves_[i].linha] = repetida_[chaves_[i - 1].linha] = 1;
    }
    // Another old row has this row's key.
    bool repetida(std::uint32_t linha) const { return !crescentes_ && repetida_[linha]; }

    // The old rows with this (non-NULL) code: [inicio, fim) of the sorted keys.
    std::pair<size_t, size_t> achar(const Codigo& c) const {
        if (crescentes_) {
            if (!c.numerico) return {0, 0};  // no old code is anything but an integer
            auto i = std::lower_bound(chaves_.begin(), chaves_.end(), c.inteiro,
                                      [](const Chave& k, std::int64_t v) { return k.inteiro < v; });
            const size_t inicio = static_cast<size_t>(i - chaves_.begin());
            return {inicio, inicio + (i != chaves_.end() && i->inteiro == c.inteiro ? 1 : 0)};
        }
        auto menor = std::lower_bound(chaves_.begin(), chaves_.end(), c.chave,
                                      [](const Chave& k, std::uint64_t v) { return k.chave < v; });
        auto fim = menor;
        while (fim != chaves_.end() && fim->chave == c.chave) ++fim;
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
        std::int64_t inteiro;
    };
    std::vector<Chave> chaves_;
    std::vector<std::uint8_t> repetida_, listado_;
    bool crescentes_ = true;
    std::int64_t ultimo_ = 0;
};

// A new row that the walk could not match to an old row of the same rowid with the same bytes: where its
// record lies, its code, and the old row of its rowid (with other bytes), if any.
struct LinhaNova {
    std::int64_t rowid;
    LocalRegistro local;
    Codigo codigo;
    std::uint32_t mesmoRowid;  // kNenhuma: none
};
constexpr std::uint32_t kNenhuma = ~std::uint32_t(0);

// What a walk of both trees, or of one part of each, read: the old rows in the order read, the old rows
// whose new row of the same rowid has the same bytes, the other new rows, and the codes of each file.
struct Caminhada {
    // The old rows: those of the first part, then, once two parts are joined, those of the second.
    std::vector<LinhaAntiga> linhas, linhasSeguintes;
    std::vector<std::uint32_t> iguais;  // indexes into the old rows
    std::vector<LinhaNova> outras;
    CodigosInteiros codNovos, codAntigos;
    bool resolvidos = true;  // every code's cast read here (otherwise the codes are not given)

    size_t antigas() const { return linhas.size() + linhasSeguintes.size(); }
    const LinhaAntiga& antiga(size_t i) const {
        return i < linhas.size() ? linhas[i] : linhasSeguintes[i - linhas.size()];
    }
};

// Both trees walked together, each file read once: the old rows are read up to the new row's rowid, so
// that the old row of the same rowid is at hand while both records are. A new row with the same bytes as
// that old row has the same code: what was read of the old row stands for it. `paginasNovas` and
// `paginasAntigas` size the arrays up front.
Caminhada caminhar(FolhasTabela fn, FolhasTabela fa, int colunaNova, int colunaAntiga, std::uint64_t paginasNovas,
                   std::uint64_t paginasAntigas) {
    Caminhada r;
    const auto guardar = [&](CodigosInteiros& c, const Codigo& v) {
        r.resolvidos = r.resolvidos && v.resolvido;
        if (!r.resolvidos) return;
        if (v.nulo)
            c.nulo = true;
        else
            c.valores.push_back(v.inteiro);
    };
    // Room for a few rows per page of each file, taken up front: the arrays then grow without copies in
    // the usual case (what is not written is never touched).
    const auto reservar = [](auto& v, std::uint64_t paginas) {
        v.reserve(static_cast<size_t>(std::min<std::uint64_t>(paginas * 12, 1u << 22)));
    };
    reservar(r.linhas, paginasAntigas);
    reservar(r.codAntigos.valores, paginasAntigas);
    reservar(r.iguais, paginasNovas);
    reservar(r.codNovos.valores, paginasNovas);
    LinhaTabela la, ln;
    const auto proximaAntiga = [&] {
        if (!fa.proxima(la)) return false;
        if (r.linhas.size() >= 0xfffffffeULL) throw ForaDoFormatoSqlite{"linhas demais na cópia antiga"};
        const Codigo c = codigo(la.registro, la.local.tamanho, colunaAntiga);
        guardar(r.codAntigos, c);
        r.linhas.push_back(LinhaAntiga{la.rowid, la.local, c});
        return true;
    };
    bool temAntiga = proximaAntiga();
    while (fn.proxima(ln)) {
        while (temAntiga && la.rowid < ln.rowid) temAntiga = proximaAntiga();
        std::uint32_t mesmoRowid = kNenhuma;
        if (temAntiga && la.rowid == ln.rowid) {
            mesmoRowid = static_cast<std::uint32_t>(r.linhas.size() - 1);
            if (la.local.tamanho == ln.local.tamanho && std::memcmp(la.registro, ln.registro, ln.local.tamanho) == 0) {
                r.iguais.push_back(mesmoRowid);
                guardar(r.codNovos, r.linhas[mesmoRowid].codigo);
                continue;
            }
        }
        const Codigo c = codigo(ln.registro, ln.local.tamanho, colunaNova);
        guardar(r.codNovos, c);
        r.outras.push_back(LinhaNova{ln.rowid, ln.local, c, mesmoRowid});
    }
    while (temAntiga) temAntiga = proximaAntiga();
    return r;
}

// The two parts' reads as one walk's, the second's after the first's (its old rows kept where they are).
Caminhada juntarCaminhadas(Caminhada a, Caminhada b) {
    const auto desloc = static_cast<std::uint32_t>(a.linhas.size());
    a.linhasSeguintes = std::move(b.linhas);
    for (std::uint32_t i : b.iguais) a.iguais.push_back(i + desloc);
    for (LinhaNova& n : b.outras) {
        if (n.mesmoRowid != kNenhuma) n.mesmoRowid += desloc;
        a.outras.push_back(n);
    }
    for (auto [de, para] : {std::pair{&b.codNovos, &a.codNovos}, std::pair{&b.codAntigos, &a.codAntigos}}) {
        para->valores.insert(para->valores.end(), de->valores.begin(), de->valores.end());
        para->nulo = para->nulo || de->nulo;
    }
    a.resolvidos = a.resolvidos && b.resolvidos;
    return a;
}

}  // namespace

std::optional<CandidatosComparacao> candidatosComparacao(SqliteDb& db, const std::string& tabela,
                                                         const std::string& chaveCol, std::string* motivo) {
    const auto recusa = [&](const char* m) -> std::optional<CandidatosComparacao> {
        if (motivo) *motivo = m;
        return std::nullopt;
    };
    try {
        // Each file's pages all in it (no WAL), then the table's layout in both, then their headers.
        for (const char* esquema : {"main", "ret_old"}) exigirSemWal(db, esquema);
        const Tabela tn = lerTabela(db, "main", tabela, chaveCol);
        const Tabela ta = lerTabela(db, "ret_old", tabela, chaveCol);
        if (tn.sql != ta.sql || tn.coluna != ta.coluna) return recusa("a tabela mudou de forma desde a cópia antiga");
        const PaginasSqlite an(db, "main"), aa(db, "ret_old");
        if (an.codificacao() != 1 || aa.codificacao() != 1) return recusa("texto em outra codificação que UTF-8");

        CandidatosComparacao r;
        // Both trees walked in two parts side by side, when both have subtrees enough: the copying of the
        // pages out of the files, most of the walk's time, then goes on in two threads.
        const SubarvoresTabela sn = subarvoresTabela(an, tn.raiz), sa = subarvoresTabela(aa, ta.raiz);
        Caminhada c;
        if (sn.paginas.size() >= 2 && sa.paginas.size() >= 2) {
            const size_t metade = sn.paginas.size() / 2;
            // The old part takes the subtrees whose rowids stay within the new part's, at least one and not
            // all. A new row whose old row of the same rowid the other part read is then matched by its
            // code, as a row that moved to another rowid is.
            const std::int64_t divisa = sn.limites[metade - 1];
            size_t metadeAntiga = 0;
            while (metadeAntiga < sa.limites.size() && sa.limites[metadeAntiga] <= divisa) ++metadeAntiga;
            metadeAntiga = std::clamp<size_t>(metadeAntiga, 1, sa.paginas.size() - 1);
            const auto parte = [](const std::vector<std::uint32_t>& v, size_t de, size_t ate) {
                return std::vector<std::uint32_t>(v.begin() + static_cast<std::ptrdiff_t>(de),
                                                  v.begin() + static_cast<std::ptrdiff_t>(ate));
            };
            const PaginasSqlite an2(db, "main"), aa2(db, "ret_old");
            std::future<Caminhada> segunda = std::async(std::launch::async, [&] {
                return caminhar(FolhasTabela(an2, tn.raiz, parte(sn.paginas, metade, sn.paginas.size())),
                                FolhasTabela(aa2, ta.raiz, parte(sa.paginas, metadeAntiga, sa.paginas.size())),
                                tn.coluna, ta.coluna, an2.paginas(), aa2.paginas());
            });
            Caminhada primeira;
            try {
                primeira = caminhar(FolhasTabela(an, tn.raiz, parte(sn.paginas, 0, metade)),
                                    FolhasTabela(aa, ta.raiz, parte(sa.paginas, 0, metadeAntiga)), tn.coluna, ta.coluna,
                                    an.paginas(), aa.paginas());
            } catch (...) {
                segunda.wait();
                throw;
            }
            c = juntarCaminhadas(std::move(primeira), segunda.get());
        } else {
            c = caminhar(FolhasTabela(an, tn.raiz), FolhasTabela(aa, ta.raiz), tn.coluna, ta.coluna, an.paginas(),
                         aa.paginas());
        }
        const std::vector<std::uint32_t>& iguais = c.iguais;
        const std::vector<LinhaNova>& outras = c.outras;
        CodigosInteiros& codNovos = c.codNovos;
        CodigosInteiros& codAntigos = c.codAntigos;
        const bool resolvidos = c.resolvidos;
        if (c.antigas() >= 0xfffffffeULL) throw ForaDoFormatoSqlite{"linhas demais na cópia antiga"};
        ChavesAntigas chaves;
        chaves.reservar(c.antigas());
        for (size_t i = 0; i < c.antigas(); ++i)
            if (!c.antiga(i).codigo.nulo)
                chaves.juntar(c.antiga(i).codigo, static_cast<std::uint32_t>(i));  // NULL joins none
        chaves.ordenar(c.antigas());

        const auto listarAntigos = [&](size_t inicio, size_t fim) {
            if (fim > inicio && chaves.listar(inicio))
                for (size_t i = inicio; i < fim; ++i) r.antigos.push_back(c.antiga(chaves.linha(i)).rowid);
        };
        // A new row of the same bytes as the one old row with its code: no compared column can differ.
        for (std::uint32_t i : iguais) {
            const LinhaAntiga& o = c.antiga(i);
            if (!o.codigo.nulo && !chaves.repetida(i)) continue;
            if (!o.codigo.nulo) {
                const auto [inicio, fim] = chaves.achar(o.codigo);
                listarAntigos(inicio, fim);
            }
            r.novos.push_back(o.rowid);
        }
        for (const LinhaNova& n : outras) {
            if (!n.codigo.nulo) {
                const auto [inicio, fim] = chaves.achar(n.codigo);
                if (fim == inicio + 1) {
                    // The old row of the same rowid was found with other bytes; any other is read again.
                    const std::uint32_t unica = chaves.linha(inicio);
                    const LinhaAntiga& o = c.antiga(unica);
                    if (unica != n.mesmoRowid && o.local.tamanho == n.local.tamanho &&
                        std::memcmp(aa.pagina(o.local.pagina) + o.local.inicio,
                                    an.pagina(n.local.pagina) + n.local.inicio, n.local.tamanho) == 0)
                        continue;  // the same record: no compared column can differ
                }
                listarAntigos(inicio, fim);
            }
            r.novos.push_back(n.rowid);
        }
        std::sort(r.novos.begin(), r.novos.end());
        std::sort(r.antigos.begin(), r.antigos.end());
        if (resolvidos) {
            for (CodigosInteiros* cod : {&codNovos, &codAntigos}) {
                if (!std::is_sorted(cod->valores.begin(), cod->valores.end()))
                    std::sort(cod->valores.begin(), cod->valores.end());
                cod->valores.erase(std::unique(cod->valores.begin(), cod->valores.end()), cod->valores.end());
            }
            r.codigosNovos = std::move(codNovos);
            r.codigosAntigos = std::move(codAntigos);
        }
        return r;
    } catch (const std::exception& e) {
        return recusa(e.what());  // ForaDoFormatoSqlite gives its reason; SQLite's errors theirs
    }
}

bool gravarCandidatosComparacao(SqliteDb& db, const std::string& tabela, const std::string& chave,
                                const std::string& novos, const std::string& antigos, std::string* motivo,
                                CandidatosComparacao* lidos) {
    std::optional<CandidatosComparacao> c = candidatosComparacao(db, tabela, chave, motivo);
    if (!c) return false;
    try {
        const auto gravar = [&](const std::string& nome, const std::vector<std::int64_t>& rowids) {
            db.executar("drop table if exists temp." + nome + "; create temp table " + nome +
                        " (r integer primary key)");
            SqliteStmt ins = db.preparar("insert or ignore into temp." + nome + " values (?)");
            for (std::int64_t r : rowids) ins.bind(1, r).executar();
        };
        gravar(novos, c->novos);
        gravar(antigos, c->antigos);
        if (lidos) *lidos = std::move(*c);
        return true;
    } catch (const std::exception& e) {
        if (motivo) *motivo = e.what();
        return false;  // the temp tables could not be written: every row is compared
    }
}

}  // namespace zarn
