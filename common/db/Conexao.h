// TConexao: the site's MySQL connection of both programs (settings, one explicit transaction, statements,
// scripts, copying rows into in-memory datasets, error messages), on MariaDB Connector/C.
//
// A connection follows the program's form (base/FormaPrograma.h): FormaConexao::Monitor (settings from
// monitor.ini, port 3306, failures of Conectar/ExeSQLProvider/ExeSQLQuery/ExeSQLQueryBlob raise ErroBanco, a
// script is true only when every statement ran) or FormaConexao::OrderDesk (settings from config.ini in
// pastaOrderDesk(), no port, failures return false, a script is true once it has run). A constructor may name
// a form for one object (tests); everything else follows formaConexao().
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "base/FormaPrograma.h"
#include "base/ParametrosRede.h"
#include "db/DataSet.h"

struct st_mysql;       // MYSQL of the connector
struct st_mysql_stmt;  // MYSQL_STMT

namespace zarn {

// Whether a statement is opened as a query returning rows: its upper-cased text holds "RETURNING", or
// else "SELECT", anywhere. (A statement opened so that returns no rows is simply run.)
bool abreComoConsulta(std::string_view sql);

// The connector's latest error on a connection (or a prepared statement) as ErroMySQL. An error that lost
// the connection (no answer, a TLS failure, the server gone) names the server and the time limit that
// applies, so that the log says which host stayed silent and for how long.
ErroMySQL erroConector(st_mysql* m);
ErroMySQL erroComando(st_mysql_stmt* s);

// Outcome of the latest ExeSQLScript.
struct ResultadoScript {
    bool dividido = false;               // the whole text split into statements
    int executados = 0;                  // statements sent
    int erros = 0;                       // statements the server rejected
    std::vector<std::string> mensagens;  // one per rejected statement: the server's message
};

class TConexao {
public:
    // Reads the settings (LerDadosConn); Msg "Criando componente de conexão"; does not connect.
    // Order desk without config.ini: throws ErroArquivo("Arquivo de configuração nao encontrado").
    TConexao();
    explicit TConexao(FormaConexao forma);
    virtual ~TConexao();
    TConexao(const TConexao&) = delete;
    TConexao& operator=(const TConexao&) = delete;

    FormaConexao forma() const { return forma_; }

    // --- Fields (properties) ------------------------------------------------------------------------------
    const std::string& HostName() const { return FHostName; }
    void setHostName(std::string v) { FHostName = std::move(v); }
    const std::string& Port() const { return FPort; }
    void setPort(std::string v) { FPort = std::move(v); }
    const std::string& DBName() const { return FDBName; }
    void setDBName(std::string v) { FDBName = std::move(v); }
    const std::string& DriverId() const { return FDriverID; }
    void setDriverId(std::string v) { FDriverID = std::move(v); }
    const std::string& UserName() const { return FUserName; }
    void setUserName(std::string v) { FUserName = std::move(v); }
    const std::string& Password() const { return FPassword; }
    void setPassword(std::string v) { FPassword = std::move(v); }
    const std::string& Msg() const { return FMsg; }
    void setMsg(std::string v) { FMsg = std::move(v); }
    const std::string& Cnpj() const { return FCnpj; }
    void setCnpj(std::string v) { FCnpj = std::move(v); }
    DataSet& RetCDS() { return FRetCDS; }
    DataSet& RetQRY() { return FRetQRY; }
    // The connector's handle (nullptr when not connected). For bulk array execution (prepared statement
    // with STMT_ATTR_ARRAY_SIZE) inside iniciarTransacao()/commit(); see suportaExecucaoEmArray().
    st_mysql* Conn() const { return conn_; }
    bool conectado() const { return conn_ != nullptr && !perdida_; }
    // The "Server"/"Port" connection parameters as they stand ("" when absent).
    const std::string& parametroServer() const { return paramServer_; }
    const std::string& parametroPort() const { return paramPort_; }
    // TLS and time limits of the connection (read by LerDadosConn); changes apply at the next connect.
    const TlsBanco& tls() const { return tls_; }
    void definirTls(TlsBanco t) { tls_ = std::move(t); }
    const LimitesRede& limites() const { return limites_; }
    void definirLimites(LimitesRede l) { limites_ = l; }

    // --- Operations ---------------------------------------------------------------------------------------
    void LerDadosConn();
    bool Conectar();
    bool DesConectar();
    void TrataMsgException(const std::exception& pErro);

    // Result rows (with the result's columns) into vpCDS, replacing what it held.
    bool ExeSQLProvider(std::string_view vpScript, DataSet& vpCDS);
    bool ExeSQLQuery(std::string_view vpScript);
    // Runs on the caller's query (a dataset here), which keeps the rows; failures return false.
    bool ExeSQLQuery(std::string_view vpScript, DataSet& vpQRY);
    // Result rows copied as text (TransfereDadosCDS); failures return false.
    bool ExeSQLCloneCds(std::string_view vpScript, DataSet& vpCDS);
    // The statement's ":pDado" marker receives the bytes unchanged, as a binary large object.
    bool ExeSQLQueryBlob(std::string_view vpScript, const std::vector<std::uint8_t>& pDado);
    bool ExeSQLQueryBlob(std::string_view vpScript, std::string_view pDado);
    bool ExeSQLScript(std::string_view vpScriptSql);
    const ResultadoScript& ultimoScript() const { return ultimoScript_; }

    static void ClonarDataSet(const DataSet& vpOrigem, DataSet& vpDestino);
    static void TransfereDadosCDS(const DataSet& vpOrigem, DataSet& vpDestino);
    static bool PortTCP_IsOpen(std::uint16_t dwPort, std::string_view ipAddressStr);
    static std::string Crypt(std::string_view Action, std::string_view Src);

    // Executors of the SQL generators (SqlGen.h): values bound as parameters.
    bool ExeSQL_InsertMulti(DataSet& vpCDS, std::string_view vpTabela);
    bool ExeSQL_Update(DataSet& vpCDS, const DataSet& vpCDSOrig, std::string_view vpTabela, std::string_view vpCampo);

    // --- Lower level, for the catalogue sync and the generators' executors --------------------------------
    // Opens the connection on demand (the parameters as they stand); raises ErroMySQL.
    void abrirSeFechada();
    void iniciarTransacao();  // START TRANSACTION
    void commit();
    void rollback();  // never raises; logs a failure
    // Runs one statement with '?' markers and bound values (nullopt = NULL, bytes as text) and returns
    // the affected rows; raises ErroMySQL. Does not start or end the transaction.
    unsigned long long executarPreparado(std::string_view sql, const std::vector<std::optional<std::string>>& valores);
    // Runs one statement whose ":pDado" markers receive `dado` as a binary large object, inside the
    // caller's transaction (it neither starts nor ends one); the affected rows. Raises ErroMySQL/ErroBanco.
    unsigned long long executarBlob(std::string_view sql, std::string_view dado);
    // Sends `comandos` (each exactly one statement; ErroBanco otherwise, before anything is sent) as one
    // text, one exchange with the server: with `iniciar` it begins with START TRANSACTION, with `concluir`
    // it ends with COMMIT, so a transaction may span several texts. Rows of the first statement that
    // returns rows go into `destino` when given. Returns the rows each statement changed (one entry per
    // result: a procedure call gives more). The first statement the server refuses ends the text (the
    // ones after it never run): the transaction is rolled back and the server's error raised (ErroMySQL).
    std::vector<unsigned long long> enviarComandos(const std::vector<std::string>& comandos, bool iniciar,
                                                   bool concluir, DataSet* destino = nullptr);
    // The statements in one transaction of their own, in one exchange: enviarComandos(comandos, true, true).
    std::vector<unsigned long long> executarLote(const std::vector<std::string>& comandos, DataSet* destino = nullptr);
    // Whether the server takes array execution (MariaDB 10.2.7 and later, not MySQL). Needs a connection.
    bool suportaExecucaoEmArray();

private:
    static void iniciarBibliotecaConector();
    void abrirConexao();
    // raises ErroMySQL
    void rodarConsulta(std::string_view sql, DataSet* destino, std::vector<unsigned long long>* afetadas = nullptr);
    [[noreturn]] void falhaMySQL();
    ErroMySQL marcarPerda(ErroMySQL e);
    // Inside a catch block: translate, roll back (desfazer), then rethrow (levantar) or return false.
    bool falhar(const std::exception& e, bool levantar, bool desfazer = true);

    FormaConexao forma_;
    std::string FHostName;
    std::string FPort;
    std::string FDBName;
    std::string FDriverID;
    std::string FUserName;
    std::string FPassword;
    st_mysql* conn_ = nullptr;
    DataSet FRetCDS;
    DataSet FRetQRY;
    std::string FMsg;
    std::string FCnpj;
    std::string paramServer_;
    std::string paramPort_;
    TlsBanco tls_;
    LimitesRede limites_;
    bool perdida_ = false;  // the open connection broke or timed out; replaced at its next use
    ResultadoScript ultimoScript_;
};

}  // namespace zarn
