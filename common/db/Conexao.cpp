#include "db/Conexao.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/Crypt.h"
#include "base/Errors.h"
#include "base/FormaPrograma.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/Platform.h"
#include "base/TextUtil.h"
#include "db/ScriptRunner.h"
#include "db/SqlGen.h"

namespace zarn {

namespace {

constexpr const char* kSecao = "DADOS";

// The connector's library must be set up once before threads make connections.
void iniciarBiblioteca() {
    static std::once_flag uma;
    std::call_once(uma, [] { mysql_library_init(0, nullptr, nullptr); });
}

// The dataset's type of a result column.
DefCampo campoDe(const MYSQL_FIELD& f) {
    DefCampo c;
    c.nome = f.name ? f.name : "";
    bool binario = f.charsetnr == 63;
    bool semSinal = (f.flags & UNSIGNED_FLAG) != 0;
    c.autoIncremento = (f.flags & AUTO_INCREMENT_FLAG) != 0;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: c.tipo = TipoCampo::Inteiro; break;
    case MYSQL_TYPE_LONG: c.tipo = semSinal ? TipoCampo::InteiroLongo : TipoCampo::Inteiro; break;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT: c.tipo = TipoCampo::InteiroLongo; break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: c.tipo = TipoCampo::Real; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        c.tipo = TipoCampo::Decimal;
        c.decimais = static_cast<int>(f.decimals);
        c.tamanho = static_cast<int>(f.length) - (f.decimals > 0 ? 1 : 0) - (semSinal ? 0 : 1);
        if (c.tamanho < 1) c.tamanho = 1;
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: c.tipo = TipoCampo::Data; break;
    case MYSQL_TYPE_TIME: c.tipo = TipoCampo::Hora; break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: c.tipo = TipoCampo::DataHora; break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
    case MYSQL_TYPE_JSON: c.tipo = binario ? TipoCampo::Binario : TipoCampo::Memo; break;
    default:  // VARCHAR, VAR_STRING, STRING, ENUM, SET
        c.tipo = binario ? TipoCampo::Binario : TipoCampo::Texto;
        c.tamanho = static_cast<int>(binario ? f.length : f.length / 4);  // utf8mb4: 4 bytes a character
        if (c.tamanho < 1) c.tamanho = 1;
        break;
    }
    return c;
}

// The stored form of a result value of column c (text protocol).
std::optional<std::string> valorDe(const DefCampo& c, const MYSQL_FIELD& f, const char* dado, unsigned long tamanho) {
    if (!dado) return std::nullopt;
    std::string v(dado, tamanho);
    if (f.type == MYSQL_TYPE_BIT) {
        unsigned long long n = 0;
        for (unsigned char b : v) n = n << 8 | b;
        return std::to_string(n);
    }
    if ((c.tipo == TipoCampo::Data || c.tipo == TipoCampo::DataHora) && startsWith(v, "0000-00-00"))
        return std::nullopt;
    return v;
}

// Replaces the marker ":pDado" outside quotes by "?"; returns how many there were.
int trocarMarcadorBlob(std::string& sql) {
    std::string r;
    int n = 0;
    char aspa = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (aspa) {
            if (c == '\\' && aspa != '`' && i + 1 < sql.size()) {
                r += c;
                r += sql[++i];
                continue;
            }
            if (c == aspa) aspa = 0;
            r += c;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            aspa = c;
            r += c;
            continue;
        }
        if (c == ':' && sql.compare(i + 1, 5, "pDado") == 0 &&
            (i + 6 == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[i + 6])) || sql[i + 6] == '_'))) {
            r += '?';
            i += 5;
            ++n;
            continue;
        }
        r += c;
    }
    sql = r;
    return n;
}

struct Stmt {
    MYSQL_STMT* s;
    ~Stmt() {
        if (s) mysql_stmt_close(s);
    }
};

}  // namespace

bool abreComoConsulta(std::string_view sql) {
    std::string u = upper(sql);
    return contains(u, "RETURNING") || contains(u, "SELECT");
}

// ---- Life ---------------------------------------------------------------------------------------------------

TConexao::TConexao() : TConexao(formaConexao()) {}

TConexao::TConexao(FormaConexao forma) : forma_(forma) {
    iniciarBibliotecaConector();
    LerDadosConn();
    FMsg = "Criando componente de conexão";
}

TConexao::~TConexao() { DesConectar(); }

void TConexao::iniciarBibliotecaConector() { iniciarBiblioteca(); }

void TConexao::LerDadosConn() {
    FDBName = "zarn";
    FDriverID = "MySQL";
    if (forma_ == FormaConexao::Monitor) {
        IniFile ini(caminhoMonitorIni());
        FPort = trim(ini.readString(kSecao, "PORT", "3306"));
        if (FPort.empty()) FPort = "3306";
        FHostName = ini.readString(kSecao, "SERVER");
        FUserName = ini.readString(kSecao, "USER");
        FPassword = zarn::Crypt("D", ini.readString(kSecao, "SENHA"));
        tls_ = lerTlsBanco(ini);
        limites_ = lerLimitesRede(ini, "CONFIG");
        paramPort_ = FPort;
    } else {
        auto caminho = caminhoConfigIni();
        if (!std::filesystem::exists(caminho)) throw ErroArquivo("Arquivo de configuração nao encontrado");
        IniFile ini(caminho);
        if (auto v = ini.value(kSecao, "USER")) FUserName = *v;
        if (auto v = ini.value(kSecao, "SENHA")) FPassword = zarn::Crypt("D", *v);
        if (auto v = ini.value(kSecao, "SERVER")) FHostName = *v;
        if (auto v = ini.value(kSecao, "CNPJ")) FCnpj = *v;
        // No port by default (the driver's own); an installation on another port names it.
        if (auto v = ini.value(kSecao, "PORT")) FPort = trim(*v);
        tls_ = lerTlsBanco(ini);
        limites_ = lerLimitesRede(ini, kSecao);
        paramPort_ = FPort;
    }
    paramServer_ = FHostName;
}

// ---- Connection ---------------------------------------------------------------------------------------------

namespace {

// What an error of each open connection says about it: its server and its time limit. Kept apart from the
// connector's handle so that every unit that runs statements on the handle reports the same way.
// Never destroyed: connection objects with static lifetime close after the other statics are gone.
std::mutex& descricoesMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<const MYSQL*, std::string>& descricoes() {
    static auto* d = new std::map<const MYSQL*, std::string>;
    return *d;
}

void registrar(const MYSQL* m, std::string texto) {
    std::lock_guard lock(descricoesMutex());
    descricoes()[m] = std::move(texto);
}

void esquecer(const MYSQL* m) {
    std::lock_guard lock(descricoesMutex());
    descricoes().erase(m);
}

std::string descricao(const MYSQL* m) {
    std::lock_guard lock(descricoesMutex());
    auto it = descricoes().find(m);
    return it == descricoes().end() ? std::string() : it->second;
}

// The errors that end a connection: no answer within the limit, a TLS failure, the server gone.
bool perdeuConexao(unsigned int codigo) {
    return codigo == CR_SERVER_LOST || codigo == CR_SERVER_GONE_ERROR || codigo == CR_SSL_CONNECTION_ERROR ||
           codigo == CR_CONNECTION_ERROR || codigo == CR_CONN_HOST_ERROR;
}

ErroMySQL comDescricao(const MYSQL* m, const char* mensagem, unsigned int codigo) {
    std::string texto = mensagem ? mensagem : "";
    if (perdeuConexao(codigo)) {
        std::string d = descricao(m);
        if (!d.empty()) texto += " (" + d + ")";
    }
    return ErroMySQL(texto, codigo);
}

}  // namespace

ErroMySQL erroConector(st_mysql* m) { return comDescricao(m, mysql_error(m), mysql_errno(m)); }

ErroMySQL erroComando(st_mysql_stmt* s) { return comDescricao(s->mysql, mysql_stmt_error(s), mysql_stmt_errno(s)); }

namespace {

// Whether the same login, refused in clear text, is taken over TLS: the answer only names the reason of
// the refusal (the connection is closed at once, nothing runs on it). The server's certificate is not
// checked here, so nothing is trusted to it: only the challenge-answer logins are allowed (never one that
// sends the password itself), whose answer has just crossed in clear anyway.
bool aceitaSoComTls(const char* host, const std::string& usuario, const std::string& senha, const std::string& banco,
                    unsigned int porta, unsigned int limite) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) return false;
    const my_bool sim = 1, nao = 0;
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &limite);
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &sim);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &nao);
    if (mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, "mysql_native_password,client_ed25519,caching_sha2_password") !=
        0) {
        mysql_close(m);
        return false;
    }
    const bool aceita =
        mysql_real_connect(m, host, usuario.c_str(), senha.c_str(), banco.c_str(), porta, nullptr, 0) != nullptr;
    mysql_close(m);
    return aceita;
}

}  // namespace

void TConexao::abrirConexao() {
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw ErroMySQL("Out of memory creating the connection", CR_OUT_OF_MEMORY);
    unsigned int porta = 0;
    if (!paramPort_.empty()) {
        try {
            long long p = paraInteiro(paramPort_);
            if (p < 0 || p > 65535) throw ErroConversao("port out of range");
            porta = static_cast<unsigned int>(p);
        } catch (const ErroConversao&) {
            mysql_close(m);
            throw ErroConversao("'" + paramPort_ + "' is not a valid port");
        }
    }
    const std::string servidor = "servidor " + (paramServer_.empty() ? std::string("localhost") : paramServer_) + ":" +
                                 (porta ? std::to_string(porta) : std::string("3306"));
    // A site that drops packets or stays silent must not hold a job (or the program's end): the connect
    // (TLS handshake and login included) and every network read and write have their limits.
    const unsigned int conexao = static_cast<unsigned int>(limites_.conexao);
    const unsigned int leitura = static_cast<unsigned int>(limites_.banco);
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &conexao);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &leitura);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &leitura);
    std::string comoConecta = servidor;
    if (tls_.ativo) {
        // Encrypted or not at all: the connector refuses a server that does not speak TLS.
        const my_bool sim = 1;
        const my_bool verificar = tls_.verificar ? 1 : 0;
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &sim);
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verificar);
        // The connector checks the chain whenever it is given a CA file: without verification none is given.
        if (tls_.verificar && !tls_.ca.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, tls_.ca.c_str());
        comoConecta += tls_.verificar
                           ? ", TLS ligado (CA " + (tls_.ca.empty() ? std::string("do sistema") : tls_.ca) + ")"
                           : std::string(", TLS ligado (certificado não verificado)");
    } else {
        comoConecta += ", TLS desligado";
    }
    const char* host = paramServer_.empty() ? nullptr : paramServer_.c_str();
    // The character set travels with the login (no statement of its own after it). Several statements may
    // share one text so that a transaction and its statements cross the line together (enviarComandos);
    // the operations send a text of several statements only after checking that each part is one.
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m, host, FUserName.c_str(), FPassword.c_str(), FDBName.c_str(), porta, nullptr,
                            CLIENT_MULTI_RESULTS | CLIENT_MULTI_STATEMENTS)) {
        std::string texto = mysql_error(m);
        // A server that refuses clear text answers with 3159, or (MariaDB's require_secure_transport) as
        // to a wrong password, 1045: the person is told what it asks for and which setting gives it.
        if (!tls_.ativo && (mysql_errno(m) == 3159 || contains(lower(texto), "insecure transport") ||
                            (mysql_errno(m) == ER_ACCESS_DENIED_ERROR &&
                             aceitaSoComTls(host, FUserName, FPassword, FDBName, porta, conexao))))
            texto = std::string("o servidor exige TLS: SSL=1 em ") +
                    (forma_ == FormaConexao::Monitor ? "monitor.ini" : "config.ini") + ", seção DADOS (" + texto + ")";
        ErroMySQL e(
            texto + " (" + comoConecta + "; limite de conexão " + textoLimite("tempoConexao", limites_.conexao) + ")",
            mysql_errno(m));
        mysql_close(m);
        throw e;
    }
    registrar(m, servidor + "; limite " + textoLimite("tempoBanco", limites_.banco) + " por leitura ou escrita");
    if (mysql_autocommit(m, 0) != 0) {
        ErroMySQL e = erroConector(m);
        esquecer(m);
        mysql_close(m);
        throw e;
    }
    conn_ = m;
}

void TConexao::abrirSeFechada() {
    if (conn_ && perdida_) DesConectar();
    if (!conn_) abrirConexao();
}

bool TConexao::Conectar() {
    if (conn_ && perdida_) DesConectar();
    if (conn_) return true;
    try {
        paramPort_ = FPort;
        paramServer_ = FHostName;
        abrirConexao();
        FMsg = "Conectado ao Servidor: " + paramServer_ + paramPort_;
        return true;
    } catch (const std::exception& e) {
        TrataMsgException(e);
        if (forma_ == FormaConexao::Monitor) throw;
        return false;
    }
}

bool TConexao::DesConectar() {
    if (!conn_) return false;
    esquecer(conn_);
    mysql_close(conn_);
    conn_ = nullptr;
    perdida_ = false;
    return true;
}

void TConexao::TrataMsgException(const std::exception& pErro) {
    std::string m = pErro.what();
    if (dynamic_cast<const ErroMySQL*>(&pErro)) {
        FMsg = "Erro de sistema: " + m;  // the driver's own errors
    } else if (dynamic_cast<const ErroBanco*>(&pErro)) {
        if (contains(m, "postgres") && contains(m, "password"))
            FMsg = "Usuário / Senha Postgres Invalido";
        else if (contains(m, "could not translate host name") || contains(m, "Is the server running on host"))
            FMsg = "HostName não encontrado\rHost: " + paramServer_;
        else if (contains(m, "banco de dados") && contains(m, "existe"))
            FMsg = "DataBase Name não Existe";
        else
            FMsg = "Erro encontrado: \r" + m;
    } else if (dynamic_cast<const ErroArquivo*>(&pErro) ||
               dynamic_cast<const std::filesystem::filesystem_error*>(&pErro)) {
        FMsg = "O arquivo de configuração não pode ser criado/acessado na pasta do aplicativo.";
    } else {
        FMsg = "Erro de sistema: " + m;
    }
}

[[noreturn]] void TConexao::falhaMySQL() { throw marcarPerda(erroConector(conn_)); }

ErroMySQL TConexao::marcarPerda(ErroMySQL e) {
    // A connection that timed out or broke is dead: the next Conectar or statement opens a new one.
    if (perdeuConexao(e.codigo())) perdida_ = true;
    return e;
}

void TConexao::iniciarTransacao() {
    abrirSeFechada();
    if (mysql_real_query(conn_, "START TRANSACTION", 17) != 0) falhaMySQL();
}

void TConexao::commit() {
    if (!conn_) throw ErroMySQL("Not connected", CR_SERVER_GONE_ERROR);
    if (mysql_commit(conn_) != 0) falhaMySQL();
}

void TConexao::rollback() {
    if (!conn_) return;
    if (mysql_rollback(conn_) != 0) {
        try {
            gravarLogData(std::string(" Erro: rollback: ") + mysql_error(conn_));
        } catch (const std::exception&) {
            // The log itself cannot be written; the caller reports the original error.
        }
    }
}

// Runs a text on the text protocol, reading its rows as they come; rows of the first result that has
// columns go into `destino` when given (with the result's columns), the others are read and dropped.
// `afetadas` receives, per result, the rows a statement changed (0 for a result with rows).
void TConexao::rodarConsulta(std::string_view sql, DataSet* destino, std::vector<unsigned long long>* afetadas) {
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) falhaMySQL();
    bool primeiro = true;
    for (;;) {
        if (mysql_field_count(conn_) > 0) {
            MYSQL_RES* res = mysql_use_result(conn_);
            if (!res) falhaMySQL();
            struct Liberar {
                MYSQL_RES* r;
                ~Liberar() { mysql_free_result(r); }
            } liberar{res};
            unsigned n = mysql_num_fields(res);
            MYSQL_FIELD* fs = mysql_fetch_fields(res);
            bool carregar = destino && primeiro;
            std::vector<DefCampo> campos;
            if (carregar) {
                for (unsigned i = 0; i < n; ++i) campos.push_back(campoDe(fs[i]));
                destino->limparTudo();
                destino->definirCampos(campos);
                destino->abrir();
            }
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                if (!carregar) continue;
                unsigned long* tam = mysql_fetch_lengths(res);
                destino->adicionar();
                for (unsigned i = 0; i < n; ++i)
                    destino->definirValor(static_cast<int>(i), valorDe(campos[i], fs[i], row[i], tam[i]));
                destino->gravar();
            }
            if (mysql_errno(conn_) != 0) falhaMySQL();
            if (carregar) destino->primeiro();
            primeiro = false;
            if (afetadas) afetadas->push_back(0);
        } else {
            if (destino && primeiro) destino->limparTudo();  // a statement without rows leaves no layout
            if (afetadas) afetadas->push_back(mysql_affected_rows(conn_));
        }
        int r = mysql_next_result(conn_);
        if (r == -1) break;
        if (r > 0) falhaMySQL();
    }
}

bool TConexao::falhar(const std::exception& e, bool levantar, bool desfazer) {
    TrataMsgException(e);
    if (desfazer) rollback();
    if (levantar) throw;  // rethrows the error being handled
    return false;
}

std::vector<unsigned long long> TConexao::enviarComandos(const std::vector<std::string>& comandos, bool iniciar,
                                                         bool concluir, DataSet* destino) {
    std::string texto;
    if (iniciar) texto = "START TRANSACTION";
    // A text refused here is never sent; a transaction begun by an earlier text is undone all the same.
    auto recusar = [&](const std::string& motivo) {
        if (!iniciar) rollback();
        throw ErroBanco("Comando recusado: " + motivo);
    };
    for (const std::string& c : comandos) {
        // One statement each, as the server would take it alone: the text gives it no other way to run.
        std::vector<ComandoScript> partes;
        try {
            partes = dividirScript(c);
        } catch (const std::exception& e) {
            recusar(e.what());
        }
        if (partes.size() != 1) recusar("o texto tem " + std::to_string(partes.size()) + " comandos, e não um");
        if (!texto.empty()) texto += ";\n";
        texto += partes.front().sql;
    }
    if (concluir) texto += texto.empty() ? "COMMIT" : ";\nCOMMIT";
    std::vector<unsigned long long> afetadas;
    if (texto.empty()) return afetadas;
    abrirSeFechada();
    try {
        // Results in order: START TRANSACTION, each statement, COMMIT. The first statement that the
        // server refuses ends the text there (the ones after it never run) and raises its own error.
        rodarConsulta(texto, destino, &afetadas);
    } catch (...) {
        rollback();  // whatever ran of the transaction is undone, never left open for a later commit
        throw;
    }
    if (iniciar) afetadas.erase(afetadas.begin());
    if (concluir) afetadas.pop_back();
    return afetadas;
}

std::vector<unsigned long long> TConexao::executarLote(const std::vector<std::string>& comandos, DataSet* destino) {
    return enviarComandos(comandos, true, true, destino);
}

// ---- Statements ---------------------------------------------------------------------------------------------

// Each operation is one exchange with the server: START TRANSACTION, the statement and COMMIT in one text.
// A failure has been rolled back by executarLote.

bool TConexao::ExeSQLProvider(std::string_view vpScript, DataSet& vpCDS) {
    try {
        DataSet novo;
        executarLote({std::string(vpScript)}, &novo);
        vpCDS = std::move(novo);
        return true;
    } catch (const std::exception& e) {
        return falhar(e, forma_ == FormaConexao::Monitor, false);
    }
}

bool TConexao::ExeSQLQuery(std::string_view vpScript) {
    try {
        executarLote({std::string(vpScript)}, nullptr);
        return true;
    } catch (const std::exception& e) {
        return falhar(e, forma_ == FormaConexao::Monitor, false);
    }
}

bool TConexao::ExeSQLQuery(std::string_view vpScript, DataSet& vpQRY) {
    try {
        DataSet novo;
        executarLote({std::string(vpScript)}, abreComoConsulta(vpScript) ? &novo : nullptr);
        vpQRY = std::move(novo);
        return true;
    } catch (const std::exception& e) {
        return falhar(e, false, false);
    }
}

bool TConexao::ExeSQLCloneCds(std::string_view vpScript, DataSet& vpCDS) {
    try {
        DataSet consulta;
        executarLote({std::string(vpScript)}, &consulta);
        TransfereDadosCDS(consulta, vpCDS);
        return true;
    } catch (const std::exception& e) {
        return falhar(e, false, false);
    }
}

bool TConexao::ExeSQLQueryBlob(std::string_view vpScript, const std::vector<std::uint8_t>& pDado) {
    return ExeSQLQueryBlob(vpScript, std::string_view(reinterpret_cast<const char*>(pDado.data()), pDado.size()));
}

bool TConexao::ExeSQLQueryBlob(std::string_view vpScript, std::string_view pDado) {
    try {
        abrirSeFechada();
        iniciarTransacao();
        executarBlob(vpScript, pDado);
        commit();
        return true;
    } catch (const std::exception& e) {
        return falhar(e, forma_ == FormaConexao::Monitor);
    }
}

unsigned long long TConexao::executarBlob(std::string_view vpScript, std::string_view pDado) {
    std::string sql(vpScript);
    int marcas = trocarMarcadorBlob(sql);
    abrirSeFechada();
    Stmt st{mysql_stmt_init(conn_)};
    if (!st.s) falhaMySQL();
    if (mysql_stmt_prepare(st.s, sql.data(), sql.size()) != 0) throw marcarPerda(erroComando(st.s));
    if (static_cast<int>(mysql_stmt_param_count(st.s)) != marcas)
        throw ErroBanco("The statement's parameters are not the marker :pDado");
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(marcas));
    unsigned long tamanho = static_cast<unsigned long>(pDado.size());
    static char vazio = 0;  // an empty array is an empty value, not NULL
    char* dados = pDado.empty() ? &vazio : const_cast<char*>(pDado.data());
    for (auto& b : binds) {
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_LONG_BLOB;
        b.buffer = dados;
        b.buffer_length = tamanho;
        b.length = &tamanho;
    }
    if (marcas > 0 && mysql_stmt_bind_param(st.s, binds.data()) != 0) throw marcarPerda(erroComando(st.s));
    if (mysql_stmt_execute(st.s) != 0) throw marcarPerda(erroComando(st.s));
    const unsigned long long afetadas = mysql_stmt_affected_rows(st.s);
    if (mysql_stmt_field_count(st.s) > 0) {
        mysql_stmt_store_result(st.s);
        mysql_stmt_free_result(st.s);
    }
    return afetadas;
}

unsigned long long TConexao::executarPreparado(std::string_view sql,
                                               const std::vector<std::optional<std::string>>& valores) {
    abrirSeFechada();
    Stmt st{mysql_stmt_init(conn_)};
    if (!st.s) falhaMySQL();
    auto falha = [&]() { throw marcarPerda(erroComando(st.s)); };
    if (mysql_stmt_prepare(st.s, sql.data(), sql.size()) != 0) falha();
    if (mysql_stmt_param_count(st.s) != valores.size())
        throw ErroBanco("The statement has " + std::to_string(mysql_stmt_param_count(st.s)) + " parameters, " +
                        std::to_string(valores.size()) + " values given");
    std::vector<MYSQL_BIND> binds(valores.size());
    std::vector<unsigned long> tamanhos(valores.size());
    for (size_t i = 0; i < valores.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        if (!valores[i]) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        tamanhos[i] = static_cast<unsigned long>(valores[i]->size());
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(valores[i]->c_str());
        b.buffer_length = tamanhos[i];
        b.length = &tamanhos[i];
    }
    if (!binds.empty() && mysql_stmt_bind_param(st.s, binds.data()) != 0) falha();
    if (mysql_stmt_execute(st.s) != 0) falha();
    unsigned long long afetadas = mysql_stmt_affected_rows(st.s);
    if (mysql_stmt_field_count(st.s) > 0) {
        mysql_stmt_store_result(st.s);
        mysql_stmt_free_result(st.s);
    }
    return afetadas;
}

bool TConexao::suportaExecucaoEmArray() {
    abrirSeFechada();
    unsigned long servidor = 0, estendido = 0;
    mariadb_get_infov(conn_, MARIADB_CONNECTION_SERVER_CAPABILITIES, &servidor);
    mariadb_get_infov(conn_, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &estendido);
    bool bulk = (estendido & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
    return bulk && (servidor & CLIENT_MYSQL) == 0;
}

// ---- Scripts ------------------------------------------------------------------------------------------------

bool TConexao::ExeSQLScript(std::string_view vpScriptSql) {
    ultimoScript_ = {};
    try {
        auto comandos = dividirScript(vpScriptSql);
        ultimoScript_.dividido = true;
        abrirSeFechada();
        // The script runs outside the object's transaction: each statement takes effect as it runs.
        if (mysql_autocommit(conn_, 1) != 0) falhaMySQL();
        for (const auto& c : comandos) {
            ++ultimoScript_.executados;
            try {
                rodarConsulta(c.sql, nullptr);
            } catch (const ErroMySQL& e) {
                if (mysql_errno(conn_) == CR_SERVER_GONE_ERROR || mysql_errno(conn_) == CR_SERVER_LOST) throw;
                ++ultimoScript_.erros;
                ultimoScript_.mensagens.push_back(e.what());
                TrataMsgException(e);
            }
        }
        if (mysql_autocommit(conn_, 0) != 0) falhaMySQL();
        if (forma_ == FormaConexao::Monitor) return ultimoScript_.erros == 0;
        return true;
    } catch (const std::exception& e) {
        TrataMsgException(e);
        if (conn_) mysql_autocommit(conn_, 0);
        return false;
    }
}

// ---- Copying rows -------------------------------------------------------------------------------------------

void TConexao::ClonarDataSet(const DataSet& vpOrigem, DataSet& vpDestino) {
    vpDestino.fechar();
    vpDestino.limparTudo();
    vpDestino.definirCampos(vpOrigem.campos());
    vpDestino.abrir();
}

void TConexao::TransfereDadosCDS(const DataSet& vpOrigem, DataSet& vpDestino) {
    if (!vpOrigem.aberto()) return;
    if (&vpOrigem == &vpDestino) return;
    if (vpDestino.estado() == DataSet::Estado::Editando || vpDestino.estado() == DataSet::Estado::Inserindo) {
        vpDestino.cancelar();
        vpDestino.esvaziar();
    }
    DataSet origem(vpOrigem);  // walked without moving the caller's cursor
    vpDestino.fechar();
    vpDestino.limparTudo();
    ClonarDataSet(origem, vpDestino);
    for (origem.primeiro(); !origem.eof(); origem.proximo()) {
        vpDestino.adicionar();
        for (int i = 0; i < origem.numCampos(); ++i) {
            int j = vpDestino.indiceCampo(origem.campos()[static_cast<size_t>(i)].nome);
            if (j < 0) continue;
            if (origem.nulo(i))
                vpDestino.definirValor(j, std::nullopt);
            else
                vpDestino.definirTexto(j, origem.texto(i));
        }
        vpDestino.gravar();
    }
    vpDestino.primeiro();
}

bool TConexao::PortTCP_IsOpen(std::uint16_t dwPort, std::string_view ipAddressStr) {
    return portaTcpAberta(dwPort, ipAddressStr);
}

std::string TConexao::Crypt(std::string_view Action, std::string_view Src) { return zarn::Crypt(Action, Src); }

// ---- Executors of the generators ----------------------------------------------------------------------------

bool TConexao::ExeSQL_InsertMulti(DataSet& vpCDS, std::string_view vpTabela) {
    try {
        iniciarTransacao();
        if (!vpCDS.aberto() || vpCDS.quantidade() == 0) {
            commit();
            return false;
        }
        for (vpCDS.primeiro(); !vpCDS.eof(); vpCDS.proximo()) {
            ComandoSql cmd = CopyAsInsert(vpCDS, vpTabela);
            if (cmd.vazio()) continue;
            executarPreparado(cmd.sql, cmd.parametros());
        }
        commit();
        return true;
    } catch (const std::exception& e) {
        return falhar(e, false);
    }
}

bool TConexao::ExeSQL_Update(DataSet& vpCDS, const DataSet& vpCDSOrig, std::string_view vpTabela,
                             std::string_view vpCampo) {
    try {
        iniciarTransacao();
        if (vpCDS.quantidade() > 0 && vpCDSOrig.quantidade() > 0) {
            ComandoSql cmd = CopyAsUpdateMerge(vpCDS, vpCDSOrig, vpTabela, vpCampo);
            if (!cmd.vazio()) {
                executarPreparado(cmd.sql, cmd.parametros());
                vpCDS.proximo();
                commit();
                return true;
            }
        }
        commit();
        return false;
    } catch (const std::exception& e) {
        return falhar(e, false);
    }
}

}  // namespace zarn
