#include "db/ArrayExec.h"

#include <mysql.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"

namespace zarn {

namespace {

// Bytes a value takes in an execute packet, with room for its type, length prefix and indicator.
constexpr size_t kBytesNumero = 10;
constexpr size_t kFolgaTexto = 10;
constexpr size_t kFolgaPacote = 64 * 1024;  // header, statement id, parameter types

// A refusal of the rows themselves (a value, a constraint, a trigger, a packet too large), as opposed to
// the client's own errors (2000 and above: the connection went away, the protocol broke), after which
// nothing more can be sent.
bool recusaDoServidor(const ErroMySQL& e) { return e.codigo() > 0 && e.codigo() < 2000; }
constexpr size_t kMarcadoresMaximos = 65535;  // markers one prepared statement may hold
// Rows of one update joined to a derived table: the server's cost per row grows past a few hundred (the
// derived table is a union of one select per row); measured with 1,000 changed products of 100,000.
constexpr size_t kLinhasUpdateMulti = 200;

// Positions of the statement's text outside quotes and parentheses, for finding its clauses.
struct Texto {
    std::string_view sql;
    std::vector<int> nivel;  // per character: -1 inside quotes, else the parenthesis depth

    explicit Texto(std::string_view s) : sql(s), nivel(s.size(), 0) {
        char aspas = 0;
        int d = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (aspas) {
                nivel[i] = -1;
                if (c == '\\' && aspas != '`' && i + 1 < s.size())
                    nivel[++i] = -1;
                else if (c == aspas)
                    aspas = 0;
            } else if (c == '\'' || c == '"' || c == '`') {
                aspas = c;
                nivel[i] = -1;
            } else {
                if (c == ')') --d;
                nivel[i] = d;
                if (c == '(') ++d;
            }
        }
    }
    static bool letra(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    // The first word `w` (any case) at depth 0 from `de`; npos when none.
    size_t palavra(std::string_view w, size_t de = 0) const {
        for (size_t i = de; i + w.size() <= sql.size(); ++i) {
            if (nivel[i] != 0 || (i > 0 && letra(sql[i - 1])) ||
                (i + w.size() < sql.size() && letra(sql[i + w.size()])))
                continue;
            bool igual = true;
            for (size_t k = 0; k < w.size() && igual; ++k)
                igual = std::tolower(static_cast<unsigned char>(sql[i + k])) == w[k];
            if (igual) return i;
        }
        return std::string_view::npos;
    }
    size_t marcadores(size_t de, size_t ate) const {
        size_t n = 0;
        for (size_t i = de; i < ate; ++i) n += sql[i] == '?' && nivel[i] >= 0;
        return n;
    }
    // The part [de, ate) with each marker replaced by "v_.pN", N counted on from `n`.
    std::string trocarMarcadores(size_t de, size_t ate, size_t& n) const {
        std::string r;
        for (size_t i = de; i < ate; ++i) {
            if (sql[i] == '?' && nivel[i] >= 0)
                r += "v_.p" + std::to_string(++n);
            else
                r += sql[i];
        }
        return r;
    }
};

bool soBrancos(std::string_view s) {
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::string sqlMultiLinha(std::string_view sql, std::size_t linhas) {
    const Texto t(sql);
    if (linhas == 0) return {};
    const size_t inicio = t.palavra("insert") == std::string_view::npos ? t.palavra("update") : t.palavra("insert");
    if (inicio == std::string_view::npos || !soBrancos(sql.substr(0, inicio))) return {};
    if (t.palavra("insert") == inicio) {
        // insert ... values (<markers>) with nothing after the list.
        const size_t values = t.palavra("values");
        if (values == std::string_view::npos) return {};
        const size_t abre = sql.find('(', values);
        if (abre == std::string_view::npos || !soBrancos(sql.substr(values + 6, abre - values - 6))) return {};
        size_t fecha = abre + 1;
        while (fecha < sql.size() && !(sql[fecha] == ')' && t.nivel[fecha] == 0)) ++fecha;
        if (fecha >= sql.size() || !soBrancos(sql.substr(fecha + 1)) || t.palavra("select") != std::string_view::npos)
            return {};
        const std::string tupla(sql.substr(abre, fecha - abre + 1));
        std::string r(sql.substr(0, abre));
        r.reserve(r.size() + linhas * (tupla.size() + 1));
        for (size_t i = 0; i < linhas; ++i) r += (i ? "," : "") + tupla;
        return r;
    }
    // update <table> set <list> where <condition>, one table, no order or limit.
    const size_t set = t.palavra("set"), where = set == std::string_view::npos ? set : t.palavra("where", set);
    if (where == std::string_view::npos || t.palavra("join") != std::string_view::npos ||
        t.palavra("order") != std::string_view::npos || t.palavra("limit") != std::string_view::npos ||
        t.palavra("select") != std::string_view::npos ||
        sql.substr(inicio + 6, set - inicio - 6).find(',') != std::string_view::npos)
        return {};
    const size_t total = t.marcadores(0, sql.size());
    if (total == 0) return {};
    std::string derivada = "(select ";
    for (size_t p = 1; p <= total; ++p) derivada += (p > 1 ? ", ? as p" : "? as p") + std::to_string(p);
    std::string outra;
    for (size_t p = 1; p <= total; ++p) outra += p > 1 ? ", ?" : "?";
    for (size_t i = 1; i < linhas; ++i) derivada += " union all select " + outra;
    derivada += ") as v_";
    size_t n = 0;
    const std::string lista = t.trocarMarcadores(set + 3, where, n);
    const std::string condicao = t.trocarMarcadores(where + 5, sql.size(), n);
    return std::string(sql.substr(0, set)) + "join " + derivada + " on " + condicao + " set" + lista;
}

bool servidorAceitaBulk(st_mysql* conexao) {
    unsigned long servidor = 0, estendido = 0;
    mariadb_get_infov(conexao, MARIADB_CONNECTION_SERVER_CAPABILITIES, &servidor);
    mariadb_get_infov(conexao, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &estendido);
    const bool bulk = (estendido & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
    return bulk && (servidor & CLIENT_MYSQL) == 0;
}

unsigned long long pacoteMaximoServidor(st_mysql* conexao) {
    unsigned long long valor = 16ull * 1024 * 1024;
    if (mysql_query(conexao, "select @@max_allowed_packet") != 0) return valor;
    MYSQL_RES* r = mysql_store_result(conexao);
    if (!r) return valor;
    if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) valor = std::strtoull(row[0], nullptr, 10);
    mysql_free_result(r);
    return valor;
}

// One parameter's values for the buffered rows: texts packed in one buffer, numbers in arrays.
struct ExecucaoEmArray::Coluna {
    std::string dados;
    std::vector<size_t> inicio;
    std::vector<unsigned long> tamanho;
    std::vector<const char*> ponteiros;
    std::vector<double> reais;
    std::vector<long long> inteiros;
    std::vector<char> indicadores;  // one per buffered row: STMT_INDICATOR_NONE or _NULL
    bool temNulo = false;

    void limpar() {
        indicadores.clear();
        temNulo = false;
        dados.clear();
        inicio.clear();
        tamanho.clear();
        reais.clear();
        inteiros.clear();
    }
};

ExecucaoEmArray::ExecucaoEmArray(st_mysql* conexao, std::string_view sql, std::vector<TipoParametro> tipos,
                                 ModoArray modo, int linhasPorLote, unsigned long long pacoteMaximo)
    : conexao_(conexao), tipos_(std::move(tipos)), linhasPorLote_(linhasPorLote < 1 ? 1 : linhasPorLote) {
    if (!conexao_) throw ErroMySQL("Não conectado", 0);
    sql_ = std::string(sql);
    for (size_t i = 0; i < tipos_.size(); ++i) colunas_.push_back(std::make_unique<Coluna>());
    // Updates go as multi-row statements on every server: a MariaDB server runs a bulk update row by row
    // inside, about three times slower than one update joined to the batch's rows.
    const Texto t(sql_);
    const bool temForma = !sqlMultiLinha(sql_, 1).empty();
    const bool updateMulti = temForma && t.palavra("insert") == std::string_view::npos;
    const bool mariadb = servidorAceitaBulk(conexao_);
    bulk_ = modo == ModoArray::Bulk || (modo == ModoArray::Automatico && !updateMulti && mariadb);
    // A MariaDB server takes a statement's preparation and its execution in one exchange; a MySQL server
    // (and the way one is written, forced) prepares first.
    direta_ = modo == ModoArray::Automatico && mariadb;
    if (!bulk_ && modo != ModoArray::PorLinha && !tipos_.empty() && temForma) {
        multi_ = true;
        update_ = updateMulti;
        if (update_) parametrosSet_ = t.marcadores(0, t.palavra("where", t.palavra("set")));
        maxLinhasMulti_ = std::max<size_t>(1, kMarcadoresMaximos / tipos_.size());
        if (update_) maxLinhasMulti_ = std::min(maxLinhasMulti_, kLinhasUpdateMulti);
    }
    // The statement of one row is prepared here, or, on the multi-row way, when a row has to go alone (the
    // server then checks the multi-row statement, and a round trip is saved).
    const size_t marcadores = multi_                ? t.marcadores(0, sql_.size())
                              : preparadoPorLinha() ? mysql_stmt_param_count(stmt_)
                                                    : 0;
    if (marcadores != tipos_.size()) {
        if (stmt_) mysql_stmt_close(stmt_);
        stmt_ = nullptr;
        throw ErroBanco("The statement has " + std::to_string(marcadores) + " parameters, " +
                        std::to_string(tipos_.size()) + " types given");
    }
    const unsigned long long pacote = pacoteMaximo ? pacoteMaximo : pacoteMaximoServidor(conexao_);
    limiteBytes_ =
        pacote > 2 * kFolgaPacote ? static_cast<size_t>(pacote - kFolgaPacote) : static_cast<size_t>(pacote / 2);
}

bool ExecucaoEmArray::preparadoPorLinha() {
    if (stmt_) return true;
    stmt_ = mysql_stmt_init(conexao_);
    if (!stmt_) throw erroConector(conexao_);
    if (mysql_stmt_prepare(stmt_, sql_.data(), static_cast<unsigned long>(sql_.size())) != 0) {
        ErroMySQL e = erroComando(stmt_);
        mysql_stmt_close(stmt_);
        stmt_ = nullptr;
        throw e;
    }
    return true;
}

ExecucaoEmArray::~ExecucaoEmArray() {
    for (auto& [n, st] : multiPreparados_) mysql_stmt_close(st);
    if (stmt_) mysql_stmt_close(stmt_);
}

void ExecucaoEmArray::falhar() {
    ErroMySQL e = erroComando(stmt_);
    throw e;
}

void ExecucaoEmArray::texto(std::string_view v) {
    if (proximo_ >= tipos_.size() || tipos_[proximo_] != TipoParametro::Texto)
        throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " is not a text parameter");
    Coluna& c = *colunas_[proximo_++];
    c.indicadores.push_back(STMT_INDICATOR_NONE);
    c.inicio.push_back(c.dados.size());
    c.tamanho.push_back(static_cast<unsigned long>(v.size()));
    c.dados.append(v);
    bytesLote_ += v.size() + kFolgaTexto;
}

void ExecucaoEmArray::real(double v) {
    if (proximo_ >= tipos_.size() || tipos_[proximo_] != TipoParametro::Real)
        throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " is not a floating point parameter");
    colunas_[proximo_]->indicadores.push_back(STMT_INDICATOR_NONE);
    colunas_[proximo_++]->reais.push_back(v);
    bytesLote_ += kBytesNumero;
}

void ExecucaoEmArray::inteiro(std::int64_t v) {
    if (proximo_ >= tipos_.size() || tipos_[proximo_] != TipoParametro::Inteiro)
        throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " is not an integer parameter");
    colunas_[proximo_]->indicadores.push_back(STMT_INDICATOR_NONE);
    colunas_[proximo_++]->inteiros.push_back(v);
    bytesLote_ += kBytesNumero;
}

void ExecucaoEmArray::nulo() {
    if (proximo_ >= tipos_.size()) throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " does not exist");
    Coluna& c = *colunas_[proximo_];
    switch (tipos_[proximo_]) {
    case TipoParametro::Texto:
        c.inicio.push_back(c.dados.size());
        c.tamanho.push_back(0);
        break;
    case TipoParametro::Real: c.reais.push_back(0); break;
    case TipoParametro::Inteiro: c.inteiros.push_back(0); break;
    }
    c.indicadores.push_back(STMT_INDICATOR_NULL);
    c.temNulo = true;
    ++proximo_;
    bytesLote_ += kBytesNumero;
}

void ExecucaoEmArray::fimLinha() {
    if (proximo_ != tipos_.size())
        throw ErroBanco("Row ended after " + std::to_string(proximo_) + " of " + std::to_string(tipos_.size()) +
                        " parameters");
    proximo_ = 0;
    ++noLote_;
    ++dadas_;
    if (static_cast<int>(noLote_) >= linhasPorLote_ || bytesLote_ >= limiteBytes_ ||
        (multi_ && noLote_ >= maxLinhasMulti_))
        enviar();
}

void ExecucaoEmArray::concluir() {
    if (proximo_ != 0) throw ErroBanco("The last row is incomplete");
    if (noLote_ > 0) enviar();
}

void ExecucaoEmArray::enviar() {
    // The buffers are emptied even when the server refuses the batch, so that nothing is sent twice.
    struct Limpeza {
        ExecucaoEmArray& e;
        ~Limpeza() {
            for (auto& c : e.colunas_) c->limpar();
            e.noLote_ = 0;
            e.bytesLote_ = 0;
        }
    } limpeza{*this};
    if (multi_) return enviarMultiLinha();
    if (!bulk_) return enviarPorLinha();
    try {
        enviarBulk();
    } catch (const ErroMySQL& e) {
        if (!aoRecusar_ || !recusaDoServidor(e)) throw;
        reenviarLoteLinhaALinha(e);
    }
}

void ExecucaoEmArray::reenviarLoteLinhaALinha(const ErroMySQL&) {
    // Back to plain executions of the same statement; bulk again for the next batch.
    unsigned int zero = 0;
    if (mysql_stmt_attr_set(stmt_, STMT_ATTR_ARRAY_SIZE, &zero) != 0) falhar();
    enviarPorLinha();
}

void ExecucaoEmArray::enviarBulk() {
    unsigned int n = static_cast<unsigned int>(noLote_);
    if (mysql_stmt_attr_set(stmt_, STMT_ATTR_ARRAY_SIZE, &n) != 0) falhar();
    std::vector<MYSQL_BIND> binds(tipos_.size());
    for (size_t i = 0; i < tipos_.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        Coluna& c = *colunas_[i];
        switch (tipos_[i]) {
        case TipoParametro::Texto:
            c.ponteiros.resize(noLote_);
            for (size_t r = 0; r < noLote_; ++r) c.ponteiros[r] = c.dados.data() + c.inicio[r];
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = c.ponteiros.data();
            b.length = c.tamanho.data();
            break;
        case TipoParametro::Real:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = c.reais.data();
            break;
        case TipoParametro::Inteiro:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = c.inteiros.data();
            break;
        }
        if (c.temNulo) b.u.indicator = c.indicadores.data();
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data()) != 0) falhar();
    if (mysql_stmt_execute(stmt_) != 0) falhar();
    ++execucoes_;
    linhas_ += noLote_;
    afetadas_ += mysql_stmt_affected_rows(stmt_);
}

void ExecucaoEmArray::ligar(MYSQL_BIND& b, size_t i, size_t r) {
    static my_bool sim = 1;
    std::memset(&b, 0, sizeof b);
    Coluna& c = *colunas_[i];
    switch (tipos_[i]) {
    case TipoParametro::Texto:
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = c.dados.data() + c.inicio[r];
        b.buffer_length = c.tamanho[r];
        b.length = &c.tamanho[r];
        break;
    case TipoParametro::Real:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &c.reais[r];
        break;
    case TipoParametro::Inteiro:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &c.inteiros[r];
        break;
    }
    if (c.indicadores[r] == STMT_INDICATOR_NULL) b.is_null = &sim;
}

void ExecucaoEmArray::enviarPorLinha() {
    for (size_t r = 0; r < noLote_; ++r) executarLinha(r);
}

bool ExecucaoEmArray::executarLinha(size_t r) {
    preparadoPorLinha();
    std::vector<MYSQL_BIND> binds(tipos_.size());
    for (size_t i = 0; i < tipos_.size(); ++i) ligar(binds[i], i, r);
    if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data()) != 0) falhar();
    ++execucoes_;
    if (mysql_stmt_execute(stmt_) != 0) {
        ErroMySQL e = erroComando(stmt_);
        if (!aoRecusar_ || !recusaDoServidor(e)) throw e;
        ++recusadas_;
        aoRecusar_(dadas_ - noLote_ + r, e);
        return false;
    }
    ++linhas_;
    afetadas_ += mysql_stmt_affected_rows(stmt_);
    return true;
}

}  // namespace zarn

namespace zarn {

st_mysql_stmt* ExecucaoEmArray::preparadoPara(size_t linhas) {
    for (auto& [n, st] : multiPreparados_)
        if (n == linhas) return st;
    // The full batch's statement is kept; one of another size replaces the previous odd one.
    if (multiPreparados_.size() >= 2) {
        mysql_stmt_close(multiPreparados_.back().second);
        multiPreparados_.pop_back();
    }
    MYSQL_STMT* st = mysql_stmt_init(conexao_);
    if (!st) throw erroConector(conexao_);
    const std::string sql = sqlMultiLinha(sql_, linhas);
    if (mysql_stmt_prepare(st, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        ErroMySQL e = erroComando(st);
        mysql_stmt_close(st);
        throw e;
    }
    multiPreparados_.emplace_back(linhas, st);
    return st;
}

void ExecucaoEmArray::enviarMultiLinha() {
    if (!update_) return enviarMultiLinha(0, noLote_);
    // Rows of an update that name the same key again go in a later run, so that the last one wins as
    // it would row by row.
    size_t inicio = 0;
    std::set<std::string> chaves;
    for (size_t r = 0; r < noLote_; ++r) {
        std::string chave;
        for (size_t i = parametrosSet_; i < tipos_.size(); ++i) {
            const Coluna& c = *colunas_[i];
            chave += c.indicadores[r] == STMT_INDICATOR_NULL ? std::string("\x01N") : std::string();
            switch (tipos_[i]) {
            case TipoParametro::Texto: chave.append(c.dados, c.inicio[r], c.tamanho[r]); break;
            case TipoParametro::Real: chave += textoReal(c.reais[r]); break;
            case TipoParametro::Inteiro: chave += std::to_string(c.inteiros[r]); break;
            }
            chave += '\0';
        }
        if (!chaves.insert(chave).second) {
            enviarMultiLinha(inicio, r - inicio);
            inicio = r;
            chaves = {chave};
        }
    }
    enviarMultiLinha(inicio, noLote_ - inicio);
}

void ExecucaoEmArray::enviarMultiLinha(size_t primeira, size_t quantas) {
    if (quantas == 0) return;
    // Directly, each batch's statement is a handle of its own, prepared and executed in one exchange and
    // closed after it (a handle executed so is not executed again); otherwise the prepared statement of
    // each size is kept.
    struct Direto {
        MYSQL_STMT* st = nullptr;
        ~Direto() {
            if (st) mysql_stmt_close(st);
        }
    } direto;
    MYSQL_STMT* st = nullptr;
    if (direta_) {
        direto.st = st = mysql_stmt_init(conexao_);
        if (!st) throw erroConector(conexao_);
        unsigned int marcadores = static_cast<unsigned int>(quantas * tipos_.size());
        if (mysql_stmt_attr_set(st, STMT_ATTR_PREBIND_PARAMS, &marcadores) != 0) throw erroComando(st);
    } else {
        st = preparadoPara(quantas);
    }
    const size_t n = tipos_.size();
    std::vector<MYSQL_BIND> binds(n * quantas);
    for (size_t k = 0; k < quantas; ++k)
        for (size_t i = 0; i < n; ++i) ligar(binds[k * n + i], i, primeira + k);
    if (mysql_stmt_bind_param(st, binds.data()) != 0) throw erroComando(st);
    const std::string sqlDireto = direta_ ? sqlMultiLinha(sql_, quantas) : std::string();
    if ((direta_ ? mariadb_stmt_execute_direct(st, sqlDireto.data(), sqlDireto.size()) : mysql_stmt_execute(st)) != 0) {
        ErroMySQL e = erroComando(st);
        if (!aoRecusar_ || !recusaDoServidor(e)) throw e;
        // The statement wrote none of its rows: they go again one by one, so that only the refused are lost.
        for (size_t k = 0; k < quantas; ++k) executarLinha(primeira + k);
        return;
    }
    ++execucoes_;
    linhas_ += quantas;
    afetadas_ += mysql_stmt_affected_rows(st);
}

}  // namespace zarn
