#include "sync/SincronizacaoTabela.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <future>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/TextUtil.h"
#include "db/SqliteNaoConfiavel.h"
#include "orders/SiteNames.h"
#include "sync/ConexaoSync.h"
#include "sync/RegistrosIguais.h"

namespace zarn {

namespace {

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool caractereNome(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A code that the file of refused inserts can keep and a query can name between single quotes as it is,
// on either server and in any SQL mode: the ERP's codes are numbers (the mobile database's codigo columns
// are integers), so letters, digits and a few signs are enough.
bool codigoRegistravel(std::string_view c) {
    if (c.empty() || c.size() > 40) return false;
    for (char ch : c)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != ' ' && ch != '.' && ch != '-' && ch != '_' &&
            ch != '/')
            return false;
    return true;
}

// A code as the site compares it: numbers by value (the site's client and user codes are integers), texts
// without trailing blanks and regardless of case (its collation).
std::string chaveCodigo(std::string_view c) {
    std::string t = trim(c);
    const size_t inicio = !t.empty() && t[0] == '-' ? 1 : 0;
    const bool numero =
        t.size() > inicio && t.size() <= 18 && t.find_first_not_of("0123456789", inicio) == std::string::npos;
    return numero ? std::to_string(std::stoll(t)) : lower(t);
}

}  // namespace

ComandoNomeado converterParametros(std::string_view texto) {
    ComandoNomeado c;
    char aspas = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        const char ch = texto[i];
        if (aspas) {
            c.sql += ch;
            if (ch == aspas) aspas = 0;
        } else if (ch == '\'' || ch == '"' || ch == '`') {
            aspas = ch;
            c.sql += ch;
        } else if (ch == ':' && i + 1 < texto.size() && caractereNome(texto[i + 1])) {
            size_t fim = i + 1;
            while (fim < texto.size() && caractereNome(texto[fim])) ++fim;
            c.nomes.emplace_back(texto.substr(i + 1, fim - i - 1));
            c.sql += '?';
            i = fim - 1;
        } else {
            c.sql += ch;
        }
    }
    return c;
}

std::string consultaComparacao(std::string_view tabela, std::string_view apelido,
                               const std::vector<std::string>& comparadas, bool restrita) {
    const std::string t(tabela), a(apelido), a2 = a + "2";
    // The old rows are found through their codes and rowids alone, so that the index SQLite builds for the
    // join holds two columns instead of every compared one; a row of the old copy is then read by its rowid.
    // The rows selected, and their order, are those of the plain left join on codigo.
    // Restricted, the old rows' codes are taken once (materialized), so that the join looks them up through
    // an index SQLite builds on them instead of reading every candidate old row for each local row.
    const std::string chaves = "(select rowid as r_, codigo from ret_old." + t +
                               (restrita ? " where rowid in temp." + std::string(kAntigosCandidatos) : "") + ")";
    std::string s =
        (restrita ? " with k_ as materialized " + chaves : std::string()) + " select " + a + ".* from main." + t +
        " as " + a + "  left join " + (restrita ? std::string("k_") : chaves + " as k_") + "  on " + a +
        ".[codigo] = k_.codigo  left join ret_old." + t + " as " + a2 + "  on " + a2 + ".rowid = k_.r_  where ";
    std::string testes;
    for (size_t i = 0; i < comparadas.size(); ++i)
        testes += (i ? " or " : "") + a + "." + comparadas[i] + " <> " + a2 + "." + comparadas[i];
    if (!restrita) return s + testes;
    // Only the rows that the old copy's records did not prove unchanged, and the old rows their codes may
    // join; in the order of the whole query (its scan of the table by rowid).
    return s + a + ".rowid in temp." + kNovosCandidatos + " and (" + testes + ") order by " + a + ".rowid";
}

// ---- Module --------------------------------------------------------------------------------------------------

TSincronizacaoTabela::TSincronizacaoTabela(std::filesystem::path pasta, std::string cnpj, int pIDEmp)
    : pasta_(std::move(pasta)), cnpj_(std::move(cnpj)), emp_(pIDEmp) {}

TSincronizacaoTabela::~TSincronizacaoTabela() { esperarAdiantada(); }

std::string TSincronizacaoTabela::tabelaSite() const { return nomeSite(cnpj_, tabelaLocal()); }

namespace {
std::atomic<int> gFalhasReportadas{0};
std::atomic<std::uint64_t> gLinhasRecusadas{0};

void logar(const std::string& linha) {
    try {
        gravarLog(linha);
    } catch (const std::exception&) {
        // The log itself cannot be written: there is nowhere else to report.
    }
}

void logarData(const std::string& linha) {
    try {
        gravarLogData(linha);
    } catch (const std::exception&) {
        // As above.
    }
}
}  // namespace

int TSincronizacaoTabela::falhasReportadas() { return gFalhasReportadas.load(); }

std::uint64_t TSincronizacaoTabela::linhasRecusadas() { return gLinhasRecusadas.load(); }

void TSincronizacaoTabela::avisar(std::string_view operacao, std::string_view texto) const {
    logar("AVISO: " + std::string(operacao) + "() -> " + std::string(texto));
}

void TSincronizacaoTabela::falhaComparacao(std::string_view operacao, std::string_view texto) {
    comparacaoFalhou_ = true;
    avisar(operacao,
           std::string(texto) + "; a tabela " + nomeCatalogo(cnpj_, tabelaLocal()) + " será enviada por inteiro");
}

void TSincronizacaoTabela::reportar(std::string_view operacao, std::string_view texto) const {
    ++gFalhasReportadas;
    ReusoConexaoSync::descartar();  // the connection may be what failed
    const std::string t = std::string(operacao) + "() -> " + std::string(texto);
    try {
        gravarSai("ERRO", t, emp_);
    } catch (const std::exception& e) {
        try {
            gravarLog(std::string("ERRO: gravarSai() -> ") + e.what());
        } catch (const std::exception&) {}
    }
    logar("ERRO: " + t);
}

void TSincronizacaoTabela::fechar() {
    esperarAdiantada();
    comparacaoPreparada_ = false;
    codigosDoBanco_.reset();
    local_.fechar();
    site_.reset();
    colunasSite_.reset();
}

void TSincronizacaoTabela::abrirLocal(const std::filesystem::path& arquivo) {
    // A file of the shared folder: opened as untrusted (the run checked it and the old copy first); the
    // comparison attaches the old copy, and its OR of every compared column is deeper than the default.
    local_.abrir(arquivo, SqliteDb::Modo::Leitura);
    protegerConexao(local_, UsoNaoConfiavel{.anexos = 1, .profundidadeExpressao = 200});
}

bool TSincronizacaoTabela::makeConSqlite(const std::string& sufixo) {
    esperarAdiantada();
    local_.fechar();
    codigosDoBanco_.reset();  // of the connection closed
    const std::filesystem::path arquivo = pasta_ / ("retaguarda.db" + sufixo);
    try {
        if (!existe(arquivo)) {
            reportar("makeConSqlite", "Arquivo retaguarda.db" + sufixo + " não existe.");
            return false;
        }
        abrirLocal(arquivo);
        return true;
    } catch (const std::exception& e) {
        reportar("makeConSqlite", e.what());
        return false;
    }
}

bool TSincronizacaoTabela::makeConMysql() {
    site_.reset();
    try {
        if (!prefixoSeguro(cnpj_)) throw ErroBanco("CNPJ recusado como prefixo das tabelas do site: \"" + cnpj_ + "\"");
        site_ = ReusoConexaoSync::abrir();
        return true;
    } catch (const std::exception& e) {
        reportar("makeConMysql", e.what());
        return false;
    }
}

bool TSincronizacaoTabela::VerificaBaseSiteVazia() {
    makeConMysql();
    if (!siteConectado()) {
        naoConectado("VerificaBaseSiteVazia");
        return false;
    }
    // Asked once per sync: the worker's question for the rotation is the per-table decision's answer.
    if (const std::optional<bool> sabida = std::exchange(vaziaSabida_, std::nullopt)) return *sabida;
    if (lerEstadoSite()) return *vaziaSabida_;
    try {
        auto r = site().consultar("select count(id) as total from " + tabelaSite());
        const bool vazia = r.size() == 1 && r[0].size() == 1 && r[0][0] && trim(*r[0][0]) == "0";
        vaziaSabida_ = vazia;
        return vazia;
    } catch (const std::exception& e) {
        reportar("VerificaBaseSiteVazia", e.what());
        return false;
    }
}

std::string TSincronizacaoTabela::sqlEstadoSite() const {
    // The table's name as the catalogue queries name it (sqlColunasSite), its prefix checked by
    // makeConMysql; the parts are told apart by the first column, the columns kept in table order.
    const std::string nome = nomeCatalogo(cnpj_, tabelaLocal());
    return "select 0 as parte, ordinal_position as ordem, column_name as nome, lower(data_type) as tipo,"
           " character_maximum_length as largura, null as indice, null as total, null as ultimo, null as pacote"
           " from information_schema.columns where table_schema = database() and table_name = '" +
           nome +
           "' union all select 1, 0, null, null, null, (select count(*) from information_schema.statistics where"
           " table_schema = database() and table_name = '" +
           nome + "' and column_name = 'codigo' and seq_in_index = 1), t.total, t.ultimo, @@max_allowed_packet from (" +
           sqlTotalEUltimo() + ") t order by parte, ordem";
}

std::string TSincronizacaoTabela::sqlTotalEUltimo() const {
    const std::string tabela = tabelaSite();
    // Only with the old copy: the comparison's walk then reads the mobile database's codes (getLastSite).
    const std::optional<std::int64_t> final =
        maiorQuePeloInteiro() && existe(arquivoOld()) ? codigoFinalLocal() : std::nullopt;
    if (!final) return "select count(id) as total, " + maiorCodigoAgregado() + " as ultimo from " + tabela;
    // The table's count and greatest code read every entry of its index. When the site holds the mobile
    // database's last code, one lookup of it says what they decide: the table is not empty, and its
    // greatest code is at least that one. Only when it does not are they read.
    const std::string n = std::to_string(*final);
    const std::string achado =
        "exists(select 1 from " + tabela + " where codigo = '" + n + "' and codigo * 1 = " + n + ")";
    return "select case when " + achado + " then null else (select count(id) from " + tabela +
           ") end as total, case when " + achado + " then " + n + " else (select " + maiorCodigoAgregado() + " from " +
           tabela + ") end as ultimo";
}

std::optional<std::int64_t> TSincronizacaoTabela::codigoFinalLocal() const {
    const std::filesystem::path arquivo = pasta_ / "retaguarda.db";
    try {
        if (!existe(arquivo)) return std::nullopt;
        SqliteDb db(arquivo, SqliteDb::Modo::Leitura);
        protegerConexao(db, UsoNaoConfiavel{});
        SqliteStmt q = db.preparar("select codigo from " + tabelaLocal() + " order by rowid desc limit 1");
        if (!q.passo() || q.nulo(0)) return std::nullopt;
        if (q.tipo(0) == SqliteStmt::Classe::Inteiro) return q.inteiro(0);
        const std::string texto = q.texto(0);
        std::int64_t v = 0;
        const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
        // Only a code written as the integer's own text names that row on the site.
        if (erro != std::errc() || fim != texto.data() + texto.size() || std::to_string(v) != texto)
            return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;  // the state is then read in full
    }
}

std::optional<TSincronizacaoTabela::EstadoLido> TSincronizacaoTabela::lerLinhasEstado(std::vector<LinhaSite>& r,
                                                                                      ConexaoSync& con) {
    EstadoLido e;
    std::vector<LinhaSite> colunas;
    bool contada = false;
    for (LinhaSite& l : r) {
        if (l.size() != 9 || !l[0]) return std::nullopt;
        if (*l[0] == "0") {
            colunas.push_back({std::move(l[2]), std::move(l[3]), std::move(l[4])});
            continue;
        }
        e.estado.indice = l[5] && *l[5] != "0";
        e.vazia = l[6] && trim(*l[6]) == "0";
        contada = true;
        e.estado.ultimo = 0;
        if (l[7])
            if (const std::optional<double> v = lerReal(*l[7])) e.estado.ultimo = static_cast<std::int64_t>(*v);
        // No count: the lookup of the mobile database's last code found it (sqlTotalEUltimo).
        e.estado.ultimoMinimo = !l[6] && l[7];
        if (l[8]) con.conhecerPacoteMaximo(std::strtoull(l[8]->c_str(), nullptr, 10));
    }
    if (!contada) return std::nullopt;
    try {
        e.estado.colunas = lerColunasSite(colunas);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return e;
}

bool TSincronizacaoTabela::lerEstadoSite() {
    estadoSabido_.reset();
    std::optional<EstadoLido> lido = std::exchange(estadoAdiantado_, std::nullopt);
    if (lido && conexaoDoAdiantado_.lock() != site_) lido.reset();  // read on a connection given up since
    conexaoDoAdiantado_.reset();
    if (!lido) {
        // The modules asked along give their texts after this one's, in one exchange.
        std::string sql = sqlEstadoSite();
        std::vector<TSincronizacaoTabela*> outros;
        for (TSincronizacaoTabela* m : std::exchange(junto_, {}))
            if (m != this && prefixoSeguro(m->cnpj_)) {
                sql += ";\n" + m->sqlEstadoSite();
                outros.push_back(m);
            }
        std::vector<std::vector<LinhaSite>> r;
        try {
            if (outros.empty())
                r.push_back(site().consultar(sql));
            else
                r = site().consultarVarias(sql);
        } catch (const std::exception&) {
            return false;  // the steps' own questions follow, and report what fails
        }
        // A module whose part did not come (a text refused from it on) asks its own question.
        for (size_t i = 0; i < outros.size() && i + 1 < r.size(); ++i) {
            outros[i]->estadoAdiantado_ = lerLinhasEstado(r[i + 1], site());
            outros[i]->conexaoDoAdiantado_ = site_;
        }
        if (r.empty()) return false;
        lido = lerLinhasEstado(r.front(), site());
    }
    if (!lido) return false;
    vaziaSabida_ = lido->vazia;
    estadoSabido_ = std::move(lido->estado);
    return true;
}

bool TSincronizacaoTabela::nenhumCodigoAcima(const std::optional<CodigosInteiros>& codigos, std::int64_t v) const {
    return maiorQuePeloInteiro() && codigos && (codigos->valores.empty() || codigos->valores.back() <= v);
}

std::int64_t TSincronizacaoTabela::getLastSite() {
    if (!siteConectado()) {
        naoConectado(nomeGetLast());
        return 0;
    }
    if (estadoSabido_ && estadoSabido_->ultimo) {
        const std::int64_t ultimo = *std::exchange(estadoSabido_->ultimo, std::nullopt);
        // The site's greatest code is at least `ultimo`; with no code of the mobile database above it (the
        // walk's codes say so), the writes it decides select the same rows as the greatest code would.
        if (!std::exchange(estadoSabido_->ultimoMinimo, false) || nenhumCodigoAcima(codigosDoBanco_, ultimo))
            return ultimo;
    }
    try {
        auto r = site().consultar(sqlGetLast());
        if (r.size() != 1 || r[0].empty() || !r[0][0]) return 0;
        const std::optional<double> v = lerReal(*r[0][0]);
        return v ? static_cast<std::int64_t>(*v) : 0;
    } catch (const std::exception& e) {
        reportar(nomeGetLast(), e.what());
        return 0;
    }
}

namespace {

// An error of the local side of a write (the mobile database or its old copy), as opposed to the site's.
class ErroLocal : public ErroBanco {
public:
    using ErroBanco::ErroBanco;
};

}  // namespace

std::uint64_t TSincronizacaoTabela::escreverArray(std::string_view operacao, std::string_view consulta,
                                                  std::string_view comando, Escrita escrita) {
    const ComandoNomeado cmd = converterParametros(comando);
    const bool insercao = startsWith(lower(trim(comando)), "insert");
    std::optional<SqliteStmt> q;
    auto proxima = [&] {
        try {
            if (!q) q.emplace(local_.preparar(consulta));
            return q->passo();
        } catch (const std::exception& e) {
            throw ErroLocal(e.what());
        }
    };
    std::unique_ptr<ExecucaoEmArray> envio;
    std::vector<const ColunaCatalogo*> defs;
    std::vector<int> campos;
    std::vector<std::optional<long long>> larguras;
    std::vector<std::string> codigos;  // of the rows given, for the reports of refused rows
    int campoCodigo = -1;
    const std::string tabela = nomeCatalogo(cnpj_, tabelaLocal());
    while (proxima()) {
        if (!envio) {
            // The n-th parameter takes the local field of the same name (":_codigo" takes codigo).
            std::vector<TipoParametro> tipos;
            for (const std::string& p : cmd.nomes) {
                const std::string nome = !p.empty() && p[0] == '_' ? p.substr(1) : p;
                const ColunaCatalogo* def = colunaCatalogo(tabelaLocal(), nome);
                if (!def) throw ErroBanco("Parameter '" + p + "' not found");
                // Its value: the local field the table names as its source.
                const std::string origem = lower(std::string(def->origem));
                int campo = -1;
                for (int i = 0; i < q->colunas() && campo < 0; ++i)
                    if (lower(q->nomeColuna(i)) == origem) campo = i;
                if (campo < 0) throw ErroLocal("Field '" + std::string(def->origem) + "' not found");
                std::optional<long long> largura;
                if (colunasSite_ && p[0] != '_')
                    for (const ColunaSite& s : *colunasSite_)
                        if (lower(s.nome) == nome && s.largura) largura = s.largura;
                defs.push_back(def);
                campos.push_back(campo);
                larguras.push_back(largura);
                tipos.push_back(def->tipo);
            }
            for (int i = 0; i < q->colunas() && campoCodigo < 0; ++i)
                if (lower(q->nomeColuna(i)) == "codigo") campoCodigo = i;
            if (!siteConectado()) throw ErroBanco("Não conectado");
            envio = site().prepararArray(cmd.sql, std::move(tipos));
            envio->aoRecusar([&](std::uint64_t linha, const ErroMySQL& e) {
                ++gLinhasRecusadas;
                ++gFalhasReportadas;
                const std::string codigo = linha < codigos.size() ? codigos[linha] : std::string("?");
                logar("ERRO: " + std::string(operacao) + "() -> " + tabela + " codigo " + codigo + ": " + e.what());
                // An insert refused is kept for the next runs (reenviarRecusados); an update refused is
                // sent again by the next comparison with the old copy, which stays as it was.
                if (insercao && codigoRegistravel(codigo)) {
                    recusadosNaSync_.insert(codigo);
                    if (recusados_.insert(codigo).second) recusadosMudaram_ = true;
                }
            });
        }
        const std::string codigo = campoCodigo >= 0 && !q->nulo(campoCodigo) ? q->texto(campoCodigo) : std::string();
        codigos.push_back(codigo);
        for (size_t i = 0; i < defs.size(); ++i) {
            const int c = campos[i];
            const bool nulo = q->nulo(c);
            switch (defs[i]->tipo) {
            case TipoParametro::Texto: {
                std::string v = nulo ? std::string()
                                     : aplicarTratamento(q->texto(c), escrita == Escrita::Carga ? defs[i]->carga
                                                                                                : defs[i]->incremental);
                // A code is never cut: another product's code would be written.
                if (larguras[i] && defs[i]->nome != "codigo" && cortarTexto(v, *larguras[i]))
                    avisar(operacao, tabela + " codigo " + codigo + ": " + std::string(defs[i]->nome) +
                                         " cortado para " + std::to_string(*larguras[i]) + " caracteres");
                envio->texto(v);
                break;
            }
            case TipoParametro::Real: envio->real(nulo ? 0.0 : q->real(c)); break;
            case TipoParametro::Inteiro: envio->inteiro(nulo ? 0 : q->inteiro(c)); break;
            }
        }
        envio->fimLinha();
        if (recusadosMudaram_) gravarRecusados();  // a batch had a refused insert: kept before going on
    }
    if (!envio) return 0;
    envio->concluir();
    if (recusadosMudaram_) gravarRecusados();
    return envio->linhas();
}

bool TSincronizacaoTabela::gerarSqlInicialInsertSite() {
    if (!localConectado()) {
        naoConectado("gerarSqlInicialInsertSite");
        return false;
    }
    try {
        escreverArray("gerarSqlInicialInsertSite", selectCarga(), insertCarga(), Escrita::Carga);
        return true;
    } catch (const std::exception& e) {
        reportar("gerarSqlInicialInsertSite", e.what());
        return false;
    }
}

void TSincronizacaoTabela::makeEditSemOld(std::int64_t last) {
    if (!localConectado()) return naoConectado("makeEditSemOld");
    try {
        escreverArray("makeEditSemOld", selectSemOld(last), update(), Escrita::Incremental);
    } catch (const std::exception& e) {
        reportar("makeEditSemOld", e.what());
    }
}

std::string TSincronizacaoTabela::attachOld() const {
    std::string caminho = arquivoOld().string();
    std::string q;
    for (char c : caminho) q += c == '\'' ? std::string("''") : std::string(1, c);
    return "attach database '" + q + "' as ret_old";
}

std::string TSincronizacaoTabela::insertPadrao(ComandoSync comando) const {
    std::string cols, vals;
    for (const ColunaCatalogo* c : colunasDoComando(tabelaLocal(), comando)) {
        if (c->nome != "codigo" && !colunaNoSite(c->nome)) continue;
        cols += (cols.empty() ? "" : ", ") + std::string(c->nome);
        vals += (vals.empty() ? "" : ", ") + parametroColuna(*c);
    }
    return "insert into " + tabelaSite() + " (" + cols + ") values (" + vals + ")";
}

std::string TSincronizacaoTabela::updatePadrao() const {
    std::string sets;
    for (const ColunaCatalogo* c : colunasDoComando(tabelaLocal(), ComandoSync::Incremental)) {
        if (c->nome != "codigo" && !colunaNoSite(c->nome)) continue;
        sets += (sets.empty() ? "" : ", ") + std::string(c->nome) + " = " + parametroColuna(*c);
    }
    return "update " + tabelaSite() + " set " + sets + " where codigo = :_codigo";
}

bool TSincronizacaoTabela::colunaNoSite(std::string_view nome) const {
    if (!colunasSite_) return true;
    for (const ColunaSite& c : *colunasSite_)
        if (lower(c.nome) == nome) return true;
    return false;
}

bool TSincronizacaoTabela::todasNoSite(ComandoSync comando) const {
    for (const ColunaCatalogo* c : colunasDoComando(tabelaLocal(), comando))
        if (!colunaNoSite(c->nome)) return false;
    return true;
}

bool TSincronizacaoTabela::iniciarComparacao(CandidatosComparacao* lidos) {
    std::string motivo;
    const bool restrita = comecarComparacao(tabelaLocal(), lidos, motivo);
    if (!restrita) logarData(" Comparação de " + tabelaLocal() + " com a cópia antiga sem o filtro: " + motivo);
    return restrita;
}

bool TSincronizacaoTabela::comecarComparacao(const std::string& tabela, CandidatosComparacao* lidos,
                                             std::string& motivo) {
    try {
        local_.executar(attachOld());
    } catch (const std::exception& e) {
        throw ErroLocal(e.what());
    }
    // One read transaction on both files, begun by reading both schemas: a hot journal is rolled back
    // first and nobody writes either file while their records are read here and then compared.
    try {
        local_.executar("begin; select count(*) from main.sqlite_schema; select count(*) from ret_old.sqlite_schema");
        CandidatosComparacao daqui;
        CandidatosComparacao& l = lidos ? *lidos : daqui;
        const bool restrita =
            gravarCandidatosComparacao(local_, tabela, "codigo", kNovosCandidatos, kAntigosCandidatos, &motivo, &l);
        codigosDoBanco_.reset();
        if (restrita) codigosDoBanco_ = lidos ? l.codigosNovos : std::move(l.codigosNovos);
        return restrita;
    } catch (const std::exception& e) {
        local_.desfazerSeAberta();
        throw ErroLocal(e.what());
    }
}

void TSincronizacaoTabela::adiantarComparacao() {
    esperarAdiantada();
    const std::filesystem::path banco = pasta_ / "retaguarda.db";
    if (!existe(banco) || !existe(arquivoOld())) return;
    // Only the base's own members are touched there (no virtual call), and the thread is waited for
    // before the connection is used or closed and before the module goes away.
    const std::string tabela = tabelaLocal();
    try {
        adiantada_ = std::async(std::launch::async, [this, banco, tabela] {
            try {
                local_.fechar();
                abrirLocal(banco);
                std::string motivo;
                if (comecarComparacao(tabela, &lidosAdiantados_, motivo)) return true;
            } catch (const std::exception&) {
                // Made again where the comparison begins, which reports what fails.
            }
            local_.fechar();
            return false;
        });
    } catch (const std::exception&) {
        // No thread for it: the comparison begins where it always does.
    }
}

void TSincronizacaoTabela::esperarAdiantada() {
    if (!adiantada_.valid()) return;
    adiantada_.wait();
    adiantada_ = {};
    lidosAdiantados_ = {};
    codigosDoBanco_.reset();
}

bool TSincronizacaoTabela::tomarComparacaoAdiantada(CandidatosComparacao* lidos) {
    if (!adiantada_.valid()) return false;
    const bool pronta = adiantada_.get();
    if (pronta && lidos) *lidos = std::move(lidosAdiantados_);
    lidosAdiantados_ = {};
    comparacaoPreparada_ = pronta;
    return pronta;
}

void TSincronizacaoTabela::liberarSite() {
    site_.reset();
    colunasSite_.reset();
}

bool TSincronizacaoTabela::prepararComparacao(CandidatosComparacao& lidos) {
    comparacaoPreparada_ = false;
    try {
        comparacaoPreparada_ = iniciarComparacao(&lidos);
    } catch (const std::exception&) {
        // The comparison itself makes the same steps again and reports what fails.
    }
    if (!comparacaoPreparada_) fechar();
    return comparacaoPreparada_;
}

void TSincronizacaoTabela::makeEditComOld() {
    inicioComparacao();
    if (!localConectado()) return naoConectado("makeEditComOld");
    try {
        // Prepared by the deletion check on this connection (products), or begun here.
        const bool restrita = comparacaoPreparada_ || iniciarComparacao(nullptr);
        comparacaoPreparada_ = false;
        escreverArray("makeEditComOld", selectComparacao(restrita), update(), Escrita::Incremental);
        if (restrita)
            local_.executar(std::string("drop table temp.") + kNovosCandidatos + "; drop table temp." +
                            kAntigosCandidatos);
        local_.executar("commit");
        local_.executar("detach ret_old");
    } catch (const ErroLocal& e) {
        codigosDoBanco_.reset();
        local_.desfazerSeAberta();
        // The old copy does not match this database (a column added since, a damaged file): the same
        // error would come back on every export, so this table is sent whole once instead.
        falhaComparacao("makeEditComOld", e.what());
    } catch (const std::exception& e) {
        codigosDoBanco_.reset();
        local_.desfazerSeAberta();
        reportar("makeEditComOld", e.what());
    }
}

void TSincronizacaoTabela::recargaCompleta() {
    const std::int64_t last = getLastSite();
    makeEditSemOld(last);
    makeInsertMaiorQueSite(last);
}

void TSincronizacaoTabela::makeInsertMaiorQueSite(std::int64_t last) {
    if (!localConectado()) return naoConectado("makeInsertMaiorQueSite");
    const std::optional<CodigosInteiros> codigos = std::exchange(codigosDoBanco_, std::nullopt);
    if (nenhumCodigoAcima(codigos, last))
        return;  // no code of the mobile database is above the site's: the query would select no row
    try {
        escreverArray("makeInsertMaiorQueSite", selectMaiorQue(last), insertIncremental(), Escrita::Incremental);
    } catch (const std::exception& e) {
        reportar("makeInsertMaiorQueSite", e.what());
    }
}

void TSincronizacaoTabela::lerColunasDoSite() {
    colunasSite_.reset();
    if (estadoSabido_ && estadoSabido_->colunas) {
        std::vector<ColunaSite> c = std::move(*estadoSabido_->colunas);
        estadoSabido_->colunas.reset();
        if (!c.empty()) colunasSite_ = std::move(c);
        return;
    }
    try {
        std::vector<ColunaSite> c = lerColunasSite(site().consultar(sqlColunasSite(cnpj_, tabelaLocal())));
        if (!c.empty()) colunasSite_ = std::move(c);
    } catch (const std::exception& e) {
        avisar("conservarTabelaSite", e.what());
    }
}

bool TSincronizacaoTabela::alterarSite(std::string_view operacao, const std::string& sql, std::string_view oQue) {
    try {
        site().executar(sql);
        return true;
    } catch (const std::exception& e) {
        avisar(operacao, nomeCatalogo(cnpj_, tabelaLocal()) + ": " + std::string(oQue) + ": " + e.what());
        return false;
    }
}

void TSincronizacaoTabela::conservarTabelaSite() {
    if (!siteConectado()) return naoConectado("conservarTabelaSite");
    lerColunasDoSite();
    if (!colunasSite_) return;  // no such table: the writes report it
    bool mudou = false;
    for (const AjusteCatalogo& a : ajustesCatalogo(cnpj_, tabelaLocal(), *colunasSite_, true)) {
        if (a.tipo == AjusteCatalogo::Tipo::Coluna)
            mudou |= alterarSite("criarColuna", a.sql, a.descricao + "; a coluna não será escrita");
        else if (a.tipo == AjusteCatalogo::Tipo::Precisao)
            mudou |= alterarSite("ampliarColuna", a.sql, a.descricao + "; os valores guardam só cerca de 7 dígitos");
        else
            mudou |= alterarSite("ampliarColuna", a.sql, a.descricao + "; textos mais longos serão cortados");
    }
    if (mudou) lerColunasDoSite();
    criarIndiceCodigo();
}

bool TSincronizacaoTabela::criarIndiceCodigo() {
    if (!siteConectado()) {
        naoConectado("criarIndiceCodigo");
        return false;
    }
    if (estadoSabido_ && estadoSabido_->indice) {
        if (*std::exchange(estadoSabido_->indice, std::nullopt)) return true;
    } else {
        try {
            auto r = site().consultar(sqlIndiceCodigo(cnpj_, tabelaLocal()));
            if (r.size() == 1 && r[0][0] && *r[0][0] != "0") return true;
        } catch (const std::exception& e) {
            avisar("criarIndiceCodigo", e.what());
            return false;
        }
    }
    // Only speed depends on it: an account that may not alter the table syncs without it.
    return alterarSite("criarIndiceCodigo", "alter table " + tabelaSite() + " add index idx_codigo (codigo)",
                       "índice em codigo");
}

void TSincronizacaoTabela::lerRecusados() {
    recusados_.clear();
    outrasRecusadas_.clear();
    daVezAnterior_.clear();
    recusadosNaSync_.clear();
    recusadosLidos_ = recusadosMudaram_ = false;
    const std::filesystem::path arquivo = arquivoRecusados();
    std::error_code ec;
    const auto estado = std::filesystem::symlink_status(arquivo, ec);
    if (estado.type() == std::filesystem::file_type::not_found) {
        recusadosLidos_ = true;
        return;
    }
    if (ec) return reportar("lerRecusados", arquivo.filename().string() + ": " + ec.message());
    std::string texto;
    try {
        texto = lerArquivoRegular(arquivo);  // a link under its name is refused, never read through
    } catch (const std::exception& e) {
        return reportar("lerRecusados", e.what());
    }
    std::istringstream in(texto);
    const std::string tabela = tabelaLocal();
    for (std::string linha; std::getline(in, linha);) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        const size_t espaco = linha.find(' ');
        if (espaco == std::string::npos) continue;
        if (linha.compare(0, espaco, tabela) != 0)
            outrasRecusadas_.push_back(linha);
        else if (codigoRegistravel(linha.substr(espaco + 1)))
            recusados_.insert(linha.substr(espaco + 1));
    }
    daVezAnterior_ = recusados_;
    recusadosLidos_ = true;
}

void TSincronizacaoTabela::gravarRecusados() {
    if (!recusadosLidos_ || !recusadosMudaram_) return;
    recusadosMudaram_ = false;
    std::string texto;
    for (const std::string& l : outrasRecusadas_) texto += l + "\n";
    for (const std::string& c : recusados_) texto += tabelaLocal() + " " + c + "\n";
    try {
        if (!texto.empty()) return escreverArquivoDuravel(arquivoRecusados(), texto);
        std::error_code ec;
        std::filesystem::remove(arquivoRecusados(), ec);
        if (ec)
            throw ErroArquivo("Não foi possível apagar o arquivo \"" + arquivoRecusados().string() +
                              "\": " + ec.message());
    } catch (const std::exception& e) {
        reportar("gravarRecusados", e.what());
    }
}

void TSincronizacaoTabela::reenviarRecusados() {
    // The codes of earlier runs only: a row this sync's own writes just refused is not sent twice.
    std::vector<std::string> codigos;
    for (const std::string& c : daVezAnterior_)
        if (!recusadosNaSync_.count(c)) codigos.push_back(c);
    if (codigos.empty()) return;
    if (!localConectado() || !siteConectado()) return naoConectado("reenviarRecusados");
    constexpr size_t kCodigosPorConsulta = 500;
    for (size_t i = 0; i < codigos.size(); i += kCodigosPorConsulta) {
        const size_t fim = std::min(codigos.size(), i + kCodigosPorConsulta);
        try {
            std::string lista;
            for (size_t k = i; k < fim; ++k) lista += (k > i ? ", '" : "'") + codigos[k] + "'";
            std::set<std::string> noSite;
            for (const auto& l :
                 site().consultar("select codigo from " + tabelaSite() + " where codigo in (" + lista + ")"))
                if (!l.empty() && l[0]) noSite.insert(chaveCodigo(*l[0]));
            std::string faltam;
            std::vector<std::string> enviados;
            for (size_t k = i; k < fim; ++k) {
                if (noSite.count(chaveCodigo(codigos[k]))) {
                    recusados_.erase(codigos[k]);
                    recusadosMudaram_ = true;
                } else {
                    faltam += (faltam.empty() ? "'" : ", '") + codigos[k] + "'";
                    enviados.push_back(codigos[k]);
                }
            }
            if (!enviados.empty()) {
                // The whole row, as the full load writes it.
                escreverArray("reenviarRecusados",
                              " select * from " + tabelaLocal() + " where codigo in (" + faltam + ")", insertCarga(),
                              Escrita::Carga);
                for (const std::string& c : enviados)
                    if (!recusadosNaSync_.count(c)) {
                        recusados_.erase(c);
                        recusadosMudaram_ = true;
                    }
            }
        } catch (const std::exception& e) {
            reportar("reenviarRecusados", e.what());
        }
        gravarRecusados();
    }
}

void TSincronizacaoTabela::sincronizar() {
    struct Fim {
        TSincronizacaoTabela& m;
        ~Fim() { m.fechar(); }
    } fim{*this};
    // The local connection the deletion check left, or the walk begun ahead, with the comparison begun on
    // it, is kept.
    tomarComparacaoAdiantada();
    if (!(comparacaoPreparada_ && localConectado()) && !makeConSqlite()) return;
    if (!makeConMysql()) return;
    lerRecusados();
    conservarTabelaSite();
    if (VerificaBaseSiteVazia()) {
        gerarSqlInicialInsertSite();
    } else if (existe(arquivoOld())) {
        const std::int64_t last = getLastSite();
        makeEditComOld();
        if (comparacaoFalhou())
            recargaCompleta();
        else
            makeInsertMaiorQueSite(last);
    } else {
        const std::int64_t last = getLastSite();
        makeEditSemOld(last);
        makeInsertMaiorQueSite(last);
    }
    reenviarRecusados();
    gravarRecusados();
    vaziaSabida_.reset();
    estadoSabido_.reset();
}

}  // namespace zarn
