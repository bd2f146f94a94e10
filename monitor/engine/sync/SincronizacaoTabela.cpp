#include "SincronizacaoTabela.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "ConexaoSync.h"
#include "Errors.h"
#include "LogFiles.h"
#include "SiteNames.h"
#include "TextUtil.h"

namespace zarn {

namespace {

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool caractereNome(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string aplicarTratamento(std::string_view texto, Tratamento t) {
    if (t == Tratamento::ComoLido || texto.find('"') == std::string_view::npos) return std::string(texto);
    std::string r;
    r.reserve(texto.size() + 4);
    for (char c : texto) {
        if (c != '"') {
            r += c;
        } else if (t == Tratamento::Escapado) {
            r += "\\\"";
        }
    }
    return r;
}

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

std::string listaColunas(const std::vector<ColunaSync>& c, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && i < c.size(); ++i) s += (i ? ", " : "") + c[i].nome;
    return s;
}

std::string listaParametros(const std::vector<ColunaSync>& c, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && i < c.size(); ++i) s += (i ? ", :" : ":") + c[i].nome;
    return s;
}

std::string listaAtribuicoes(const std::vector<ColunaSync>& c, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && i < c.size(); ++i) s += (i ? ", " : "") + c[i].nome + " = :" + c[i].nome;
    return s;
}

std::string consultaComparacao(std::string_view tabela, std::string_view apelido,
                               const std::vector<std::string>& comparadas) {
    const std::string t(tabela), a(apelido), a2 = a + "2";
    // The old rows are found through their codes and rowids alone, so that the index SQLite builds for the
    // join holds two columns instead of every compared one; a row of the old copy is then read by its rowid.
    // The rows selected, and their order, are those of the plain left join on codigo.
    std::string s = " select " + a + ".* from main." + t + " as " + a + "  left join (select rowid as r_, codigo from ret_old." +
                    t + ") as k_  on " + a + ".[codigo] = k_.codigo  left join ret_old." + t + " as " + a2 + "  on " + a2 +
                    ".rowid = k_.r_  where ";
    for (size_t i = 0; i < comparadas.size(); ++i)
        s += (i ? " or " : "") + a + "." + comparadas[i] + " <> " + a2 + "." + comparadas[i];
    return s;
}

// ---- Module --------------------------------------------------------------------------------------------------

TSincronizacaoTabela::TSincronizacaoTabela(std::filesystem::path pasta, std::string cnpj, int pIDEmp)
    : pasta_(std::move(pasta)), cnpj_(std::move(cnpj)), emp_(pIDEmp) {}

TSincronizacaoTabela::~TSincronizacaoTabela() = default;

std::string TSincronizacaoTabela::tabelaSite() const { return nomeSite(cnpj_, tabelaLocal()); }

namespace {
std::atomic<int> gFalhasReportadas{0};
}  // namespace

int TSincronizacaoTabela::falhasReportadas() { return gFalhasReportadas.load(); }

void TSincronizacaoTabela::reportar(std::string_view operacao, std::string_view texto) const {
    ++gFalhasReportadas;
    ReusoConexaoSync::descartar();  // the connection may be what failed
    const std::string t = std::string(operacao) + "() -> " + std::string(texto);
    try {
        gravarSai("ERRO", t, emp_);
    } catch (const std::exception& e) {
        try {
            gravarLog(std::string("ERRO: gravarSai() -> ") + e.what());
        } catch (const std::exception&) {
        }
    }
    try {
        gravarLog("ERRO: " + t);
    } catch (const std::exception&) {
        // The log itself cannot be written: there is nowhere else to report.
    }
}

void TSincronizacaoTabela::fechar() {
    local_.fechar();
    site_.reset();
}

bool TSincronizacaoTabela::makeConSqlite(const std::string& sufixo) {
    local_.fechar();
    const std::filesystem::path arquivo = pasta_ / ("retaguarda.db" + sufixo);
    try {
        if (!existe(arquivo)) {
            reportar("makeConSqlite", "Arquivo retaguarda.db" + sufixo + " não existe.");
            return false;
        }
        local_.abrir(arquivo, SqliteDb::Modo::Leitura);
        return true;
    } catch (const std::exception& e) {
        reportar("makeConSqlite", e.what());
        return false;
    }
}

bool TSincronizacaoTabela::makeConMysql() {
    site_.reset();
    try {
        if (!prefixoSeguro(cnpj_))
            throw ErroBanco("CNPJ recusado como prefixo das tabelas do site: \"" + cnpj_ + "\"");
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
    try {
        auto r = site().consultar("select count(id) as total from " + tabelaSite());
        return r.size() == 1 && r[0].size() == 1 && r[0][0] && trim(*r[0][0]) == "0";
    } catch (const std::exception& e) {
        reportar("VerificaBaseSiteVazia", e.what());
        return false;
    }
}

std::int64_t TSincronizacaoTabela::getLastSite() {
    if (!siteConectado()) {
        naoConectado(nomeGetLast());
        return 0;
    }
    try {
        auto r = site().consultar(sqlGetLast());
        if (r.size() != 1 || r[0].empty() || !r[0][0]) return 0;
        return static_cast<std::int64_t>(std::strtod(r[0][0]->c_str(), nullptr));
    } catch (const std::exception& e) {
        reportar(nomeGetLast(), e.what());
        return 0;
    }
}

std::uint64_t TSincronizacaoTabela::escreverArray(std::string_view consulta, std::string_view comando, Escrita escrita) {
    const ComandoNomeado cmd = converterParametros(comando);
    SqliteStmt q = local_.preparar(consulta);
    std::unique_ptr<ExecucaoEmArray> envio;
    std::vector<const ColunaSync*> defs;
    std::vector<int> campos;
    while (q.passo()) {
        if (!envio) {
            // The n-th parameter takes the local field of the same name (":_codigo" takes codigo).
            std::vector<TipoParametro> tipos;
            for (const std::string& p : cmd.nomes) {
                const std::string nome = !p.empty() && p[0] == '_' ? p.substr(1) : p;
                const ColunaSync* def = nullptr;
                for (const ColunaSync& c : colunas())
                    if (c.nome == nome) def = &c;
                if (!def) throw ErroBanco("Parameter '" + p + "' not found");
                int campo = -1;
                for (int i = 0; i < q.colunas() && campo < 0; ++i)
                    if (lower(q.nomeColuna(i)) == lower(nome)) campo = i;
                if (campo < 0) throw ErroBanco("Field '" + nome + "' not found");
                defs.push_back(def);
                campos.push_back(campo);
                tipos.push_back(def->tipo);
            }
            if (!siteConectado()) throw ErroBanco("Não conectado");
            envio = site().prepararArray(cmd.sql, std::move(tipos));
        }
        for (size_t i = 0; i < defs.size(); ++i) {
            const int c = campos[i];
            const bool nulo = q.nulo(c);
            switch (defs[i]->tipo) {
            case TipoParametro::Texto:
                envio->texto(nulo ? std::string()
                                  : aplicarTratamento(q.texto(c), escrita == Escrita::Carga ? defs[i]->carga
                                                                                            : defs[i]->incremental));
                break;
            case TipoParametro::Real:
                envio->real(nulo ? 0.0 : q.real(c));
                break;
            case TipoParametro::Inteiro:
                envio->inteiro(nulo ? 0 : q.inteiro(c));
                break;
            }
        }
        envio->fimLinha();
    }
    if (!envio) return 0;
    envio->concluir();
    return envio->linhas();
}

bool TSincronizacaoTabela::gerarSqlInicialInsertSite() {
    if (!localConectado()) {
        naoConectado("gerarSqlInicialInsertSite");
        return false;
    }
    try {
        if (siteConectado()) antesDaCarga();
        escreverArray(selectCarga(), insertCarga(), Escrita::Carga);
        return true;
    } catch (const std::exception& e) {
        reportar("gerarSqlInicialInsertSite", e.what());
        return false;
    }
}

void TSincronizacaoTabela::makeEditSemOld(std::int64_t last) {
    if (!localConectado()) return naoConectado("makeEditSemOld");
    try {
        escreverArray(selectSemOld(last), update(), Escrita::Incremental);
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

std::string TSincronizacaoTabela::insertPadrao(size_t n) const {
    return "insert into " + tabelaSite() + " (" + listaColunas(colunas(), n) + ") values (" +
           listaParametros(colunas(), n) + ")";
}

std::string TSincronizacaoTabela::updatePadrao(size_t n) const {
    return "update " + tabelaSite() + " set " + listaAtribuicoes(colunas(), n) + " where codigo = :_codigo";
}

void TSincronizacaoTabela::makeEditComOld() {
    if (!localConectado()) return naoConectado("makeEditComOld");
    try {
        local_.executar(attachOld());
        escreverArray(selectComparacao(), update(), Escrita::Incremental);
        local_.executar("detach ret_old");
    } catch (const std::exception& e) {
        reportar("makeEditComOld", e.what());
    }
}

void TSincronizacaoTabela::makeInsertMaiorQueSite(std::int64_t last) {
    if (!localConectado()) return naoConectado("makeInsertMaiorQueSite");
    try {
        escreverArray(selectMaiorQue(last), insertIncremental(), Escrita::Incremental);
    } catch (const std::exception& e) {
        reportar("makeInsertMaiorQueSite", e.what());
    }
}

bool TSincronizacaoTabela::criarIndiceCodigo() {
    if (!siteConectado()) {
        naoConectado("criarIndiceCodigo");
        return false;
    }
    try {
        const std::string nome = nomeCatalogo(cnpj_, tabelaLocal());
        auto r = site().consultar("select count(*) from information_schema.statistics where table_schema = database()"
                                  " and table_name = '" + nome + "' and column_name = 'codigo' and seq_in_index = 1");
        if (r.size() == 1 && r[0][0] && *r[0][0] != "0") return true;
        site().executar("alter table " + tabelaSite() + " add index idx_codigo (codigo)");
        return true;
    } catch (const std::exception& e) {
        reportar("criarIndiceCodigo", e.what());
        return false;
    }
}

void TSincronizacaoTabela::sincronizar() {
    struct Fim {
        TSincronizacaoTabela& m;
        ~Fim() { m.fechar(); }
    } fim{*this};
    if (!makeConSqlite() || !makeConMysql()) return;
    criarIndiceCodigo();
    if (VerificaBaseSiteVazia()) {
        gerarSqlInicialInsertSite();
    } else if (existe(arquivoOld())) {
        const std::int64_t last = getLastSite();
        makeEditComOld();
        makeInsertMaiorQueSite(last);
    } else {
        const std::int64_t last = getLastSite();
        makeEditSemOld(last);
        makeInsertMaiorQueSite(last);
    }
}

}  // namespace zarn
