/*
 * Runs one prepared statement for many rows, buffering them by column. The caller gives each row's
 * values in parameter order through texto, real and inteiro, closes it with fimLinha, and ends
 * with concluir. A full batch goes through enviar, which sends it as one array execution or row by
 * row. When a bulk batch is refused and a refusal handler is set, the same rows are run again one
 * at a time, so that the handler learns which of them failed.
 */
#include "ArrayExec.h"

#include <mysql.h>

#include <cstring>

#include "Errors.h"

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

}  // namespace

// The extended capabilities are the upper half of a 64-bit set, so the constant is shifted down by
// 32 before the test. A server that sets CLIENT_MYSQL is not MariaDB and gets no bulk. Both values
// start at zero, so a capability that was not filled in reads as no bulk.
bool servidorAceitaBulk(st_mysql* conexao) {
    unsigned long servidor = 0, estendido = 0;
    mariadb_get_infov(conexao, MARIADB_CONNECTION_SERVER_CAPABILITIES, &servidor);
    mariadb_get_infov(conexao, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &estendido);
    const bool bulk = (estendido & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
    return bulk && (servidor & CLIENT_MYSQL) == 0;
}

unsigned long long pacoteMaximoServidor(st_mysql* conexao) {
    // 16 MiB is the answer whenever the server's own value cannot be read.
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
    // Offsets into dados instead of pointers, because dados may move as it grows. The texts "ab",
    // "" and "xyz" give dados "abxyz", inicio 0, 2, 2 and tamanho 2, 0, 3.
    std::vector<size_t> inicio;
    std::vector<unsigned long> tamanho;
    // Filled by enviarBulk once the batch is complete and dados no longer grows; it is resized
    // there, so limpar leaves it alone.
    std::vector<const char*> ponteiros;
    std::vector<double> reais;
    std::vector<long long> inteiros;

    void limpar() {
        dados.clear();
        inicio.clear();
        tamanho.clear();
        reais.clear();
        inteiros.clear();
    }
};

ExecucaoEmArray::ExecucaoEmArray(st_mysql* conexao, std::string_view sql, std::vector<TipoParametro> tipos,
                                 ModoArray modo, int linhasPorLote)
    : conexao_(conexao), tipos_(std::move(tipos)), linhasPorLote_(linhasPorLote < 1 ? 1 : linhasPorLote) {
    if (!conexao_) throw ErroMySQL("Não conectado", 0);
    stmt_ = mysql_stmt_init(conexao_);
    if (!stmt_) throw ErroMySQL(mysql_error(conexao_), mysql_errno(conexao_));
    if (mysql_stmt_prepare(stmt_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        // No destructor runs for an object whose construction fails: the statement is closed here.
        ErroMySQL e(mysql_stmt_error(stmt_), mysql_stmt_errno(stmt_));
        mysql_stmt_close(stmt_);
        stmt_ = nullptr;
        throw e;
    }
    // The library reads one bind for each marker in the statement, and the binds are sized by
    // tipos_, so the two counts must agree before anything is bound.
    if (mysql_stmt_param_count(stmt_) != tipos_.size()) {
        const std::string msg = "The statement has " + std::to_string(mysql_stmt_param_count(stmt_)) +
                                " parameters, " + std::to_string(tipos_.size()) + " types given";
        mysql_stmt_close(stmt_);
        stmt_ = nullptr;
        throw ErroBanco(msg);
    }
    for (size_t i = 0; i < tipos_.size(); ++i) colunas_.push_back(std::make_unique<Coluna>());
    bulk_ = modo == ModoArray::Bulk || (modo == ModoArray::Automatico && servidorAceitaBulk(conexao_));
    const unsigned long long pacote = pacoteMaximoServidor(conexao_);
    // Leaves kFolgaPacote free for the packet's fixed part: 16777216 gives 16711680. A maximum of
    // 131072 or less is halved instead (100000 gives 50000), which keeps the unsigned subtraction
    // from wrapping.
    limiteBytes_ = pacote > 2 * kFolgaPacote ? static_cast<size_t>(pacote - kFolgaPacote) : static_cast<size_t>(pacote / 2);
}

ExecucaoEmArray::~ExecucaoEmArray() {
    if (stmt_) mysql_stmt_close(stmt_);
}

void ExecucaoEmArray::falhar() {
    ErroMySQL e(mysql_stmt_error(stmt_), mysql_stmt_errno(stmt_));
    throw e;
}

void ExecucaoEmArray::texto(std::string_view v) {
    if (proximo_ >= tipos_.size() || tipos_[proximo_] != TipoParametro::Texto)
        throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " is not a text parameter");
    // The position advances only after the check, so a call with the wrong type leaves the row as
    // it was.
    Coluna& c = *colunas_[proximo_++];
    c.inicio.push_back(c.dados.size());
    c.tamanho.push_back(static_cast<unsigned long>(v.size()));
    c.dados.append(v);
    // An estimate of the space used in the packet, compared with limiteBytes_ in fimLinha.
    bytesLote_ += v.size() + kFolgaTexto;
}

void ExecucaoEmArray::real(double v) {
    if (proximo_ >= tipos_.size() || tipos_[proximo_] != TipoParametro::Real)
        throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " is not a floating point parameter");
    colunas_[proximo_++]->reais.push_back(v);
    bytesLote_ += kBytesNumero;
}

void ExecucaoEmArray::inteiro(std::int64_t v) {
    if (proximo_ >= tipos_.size() || tipos_[proximo_] != TipoParametro::Inteiro)
        throw ErroBanco("Parameter " + std::to_string(proximo_ + 1) + " is not an integer parameter");
    colunas_[proximo_++]->inteiros.push_back(v);
    bytesLote_ += kBytesNumero;
}

void ExecucaoEmArray::fimLinha() {
    if (proximo_ != tipos_.size())
        throw ErroBanco("Row ended after " + std::to_string(proximo_) + " of " + std::to_string(tipos_.size()) +
                        " parameters");
    proximo_ = 0;
    ++noLote_;
    ++dadas_;
    // Tested on complete rows only, so a batch never splits a row. Whichever limit is reached
    // first sends it.
    if (static_cast<int>(noLote_) >= linhasPorLote_ || bytesLote_ >= limiteBytes_) enviar();
}

// Must be called after the last row: the destructor closes the statement without sending what is
// still buffered.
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
    if (!bulk_) return enviarPorLinha();
    try {
        enviarBulk();
    } catch (const ErroMySQL& e) {
        // Without a handler, or when the error came from the client side, a row by row retry has
        // nobody to report to or no connection to use, so the error goes to the caller.
        if (!aoRecusar_ || !recusaDoServidor(e)) throw;
        reenviarLoteLinhaALinha(e);
    }
}

void ExecucaoEmArray::reenviarLoteLinhaALinha(const ErroMySQL&) {
    // Back to plain executions of the same statement; bulk again for the next batch.
    unsigned int zero = 0;
    // Size zero makes the library read each bind as a single value again, which is how
    // executarLinha binds.
    if (mysql_stmt_attr_set(stmt_, STMT_ATTR_ARRAY_SIZE, &zero) != 0) falhar();
    enviarPorLinha();
}

void ExecucaoEmArray::enviarBulk() {
    unsigned int n = static_cast<unsigned int>(noLote_);
    // Tells the library how many elements each bound buffer holds; the columns have exactly
    // noLote_ entries because fimLinha accepts complete rows only.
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
            // In an array execution a text parameter is an array of pointers with a parallel array
            // of lengths, whereas numbers are read straight from their contiguous values.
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
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data()) != 0) falhar();
    if (mysql_stmt_execute(stmt_) != 0) falhar();
    // The whole batch counts as one execution, and only once it has succeeded.
    ++execucoes_;
    linhas_ += noLote_;
    afetadas_ += mysql_stmt_affected_rows(stmt_);
}

void ExecucaoEmArray::enviarPorLinha() {
    // An error that executarLinha throws stops the loop: the rows before it have been executed,
    // and enviar's cleanup discards the rest.
    for (size_t r = 0; r < noLote_; ++r) executarLinha(r);
}

bool ExecucaoEmArray::executarLinha(size_t r) {
    std::vector<MYSQL_BIND> binds(tipos_.size());
    // The binds point into this vector, so it is sized up front and must live until the execution
    // is over.
    std::vector<unsigned long> tamanhos(tipos_.size());
    for (size_t i = 0; i < tipos_.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        Coluna& c = *colunas_[i];
        switch (tipos_[i]) {
        case TipoParametro::Texto:
            tamanhos[i] = c.tamanho[r];
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = c.dados.data() + c.inicio[r];
            b.buffer_length = tamanhos[i];
            b.length = &tamanhos[i];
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
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data()) != 0) falhar();
    // Counted before the outcome is known, so refused rows are included here but not in linhas_.
    ++execucoes_;
    if (mysql_stmt_execute(stmt_) != 0) {
        ErroMySQL e(mysql_stmt_error(stmt_), mysql_stmt_errno(stmt_));
        if (!aoRecusar_ || !recusaDoServidor(e)) throw e;
        ++recusadas_;
        // The row's zero-based position among all rows given. dadas_ already includes this batch:
        // with 250 given, 50 in the batch and r = 3, the index is 203. This relies on noLote_
        // keeping its value until enviar ends.
        aoRecusar_(dadas_ - noLote_ + r, e);
        return false;
    }
    ++linhas_;
    afetadas_ += mysql_stmt_affected_rows(stmt_);
    return true;
}

}  // namespace zarn
