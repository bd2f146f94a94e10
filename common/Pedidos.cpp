/*
 * Builds and runs the SQL for one company's order, item and status tables, whose names carry the
 * company's prefix. An operation settles on a connection, has the prefix checked before it becomes
 * part of a statement, connects, and then either reads into FRetorno or executes a command. The
 * monitor's item read takes its order numbers from the rows in gPedidos, so the orders must be
 * read first. The two commits flag orders on the site, and the sttrivo flag in turn narrows the
 * monitor's order query when the invoice system is on.
 */
#include "Pedidos.h"

#include "Conexao.h"
#include "Errors.h"
#include "ImportState.h"
#include "MonitorConfig.h"
#include "SiteNames.h"
#include "SiteSchema.h"
#include "TextUtil.h"

namespace zarn {

namespace {

bool monitor() { return formaConexao() == FormaConexao::Monitor; }

// The two log lines of a failed order read, about `oQue` ("pedidos", "itens de pedido").
void logFalhaLeitura(const char* oQue, const std::string& prefixo, const std::string& mensagem) {
    logOrdensData(std::string(" ERRO: Realizando consulta dos \"") + oQue + "\" no servidor MySQL da empresa " +
                  std::to_string(gEmpresaAtual.load()) + " - CNPJ: " + prefixo);
    logOrdensData(" MSG_ERRO: " + mensagem);
}

// "n1,n2,..." from whole numbers; throws ErroConversao for an entry that is not one.
std::string listaNumeros(const std::vector<std::string>& numeros) {
    // Each entry goes through a number and back, so only whole numbers can reach the SQL: {"7",
    // "12"} gives "7,12". An empty input gives an empty text, which is no valid `in` list, so the
    // commits test for it first.
    std::string lista;
    for (const std::string& n : numeros) {
        if (!lista.empty()) lista += ',';
        lista += std::to_string(paraInteiro(n));
    }
    return lista;
}

// The `numero` of every row of `ds`, first to last, as decimal texts.
std::vector<std::string> numerosDe(DataSet& ds) {
    std::vector<std::string> numeros;
    // Leaves the dataset open and positioned past its last row; callers that need it closed or
    // rewound do that themselves.
    ds.abrir();
    for (ds.primeiro(); !ds.eof(); ds.proximo()) numeros.push_back(std::to_string(ds.inteiro("numero")));
    return numeros;
}

}  // namespace

TPedidos::TPedidos() = default;
TPedidos::~TPedidos() = default;

bool TPedidos::lerEmRetorno(TConexao& con, const std::string& sql) {
    if (!con.ExeSQLProvider(sql, FRetorno)) return false;  // the order desk: false; the monitor raises
    // Set only after a successful read and not cleared by a later failure, so dataSource() keeps
    // pointing at FRetorno from then on.
    FDataSourceLigado = true;
    return true;
}

bool TPedidos::executar(TConexao& con, const std::string& sql) { return con.ExeSQLQuery(sql); }

bool TPedidos::lerPedidosSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    // With the invoice system on, orders that ComitarTrivoLeu has set to 'S' no longer match and
    // are not fetched again.
    const std::string sql = " select * from " + nomeSite(p, "pedidos") +
                            (gConfig.usaNotaFiscal ? " where statusRetorno = -1  and sttrivo = 'N' order by id desc "
                                                   : " where statusRetorno = -1 order by id desc ");
    try {
        // A false result becomes an exception, so the order desk's way of failing and the
        // monitor's both end in the same log lines. Conectar runs before the try, so an error
        // raised there is not logged here.
        if (!lerEmRetorno(*con, sql)) throw ErroBanco(con->Msg());
    } catch (const std::exception& e) {
        logFalhaLeitura("pedidos", p, e.what());
        return false;
    }
    FRetorno.fechar();  // the rows stay and are there again when it is reopened
    return true;
}

bool TPedidos::lerPedidosSite(GradePedidos* dbGrid, TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    // Sorts by the date value of `data`, oldest first, and ignores sttrivo, unlike the monitor's
    // query.
    if (!lerEmRetorno(*con, " select * from " + nomeSite(p, "pedidos") +
                                " where statusRetorno = -1 order by cast(data as date)"))
        return false;
    FRetorno.fechar();
    // The grid receives a reference to this object's own dataset, already closed, so the object
    // must outlive the grid's use of it. A null grid just skips the display.
    if (dbGrid) dbGrid->mostrarLista(FRetorno);
    return true;
}

bool TPedidos::ComitarAndroidLeu(const std::string& pCnpj, const std::vector<std::string>& pStillCommit,
                                 TConexao* pCon) {
    if (pStillCommit.empty()) return false;
    if (!aceitarPrefixo(pCnpj)) return false;
    // Converted before connecting, so an entry that is no whole number raises before anything is
    // sent. Orders 7 and 12 give "where numero in(7,12)".
    const std::string lista = listaNumeros(pStillCommit);
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    return executar(*con, "update " + nomeSite(pCnpj, "pedidos") + " set stAndroid = 'S' where numero in(" + lista + ")");
}

bool TPedidos::ComitarTrivoLeu(const std::string& pCnpj, DataSet& pStillCommit, TConexao* pCon) {
    // Opened first because the row count is tested next; the dataset stays open, with its cursor
    // moved to the end by numerosDe.
    pStillCommit.abrir();
    if (pStillCommit.quantidade() == 0) return false;
    if (!aceitarPrefixo(pCnpj)) return false;
    const std::string lista = listaNumeros(numerosDe(pStillCommit));
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    return executar(*con, "update " + nomeSite(pCnpj, "pedidos") + " set stTrivo = 'S' where numero in(" + lista + ")");
}

bool TPedidos::deletePedidosSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    // There is no condition: every order of the company is deleted, whatever its status.
    return executar(*con, "delete from " + nomeSite(con->Cnpj(), "pedidos"));
}

bool TPedidos::deletePedidosSemItens(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    // Calls a stored procedure whose name puts "delete" in front of the company prefix, so it must
    // already exist in the database.
    return executar(*con, "call " + nomeSite("delete" + con->Cnpj(), "pedidos_sem_itens") + ";");
}

// The zarn:: qualifier is required here and below: an unqualified name would find this member
// first and call itself.
bool TPedidos::criarTabelas(const std::string& pCnpj, TConexao* pCon) { return zarn::criarTabelas(pCnpj, pCon); }
void TPedidos::criarProcedures(const std::string& pCnpj, TConexao* pCon) { zarn::criarProcedures(pCnpj, pCon); }
void TPedidos::criarTriggers(const std::string& pCnpj, TConexao* pCon) { zarn::criarTriggers(pCnpj, pCon); }
bool TPedidos::verificarTabelas(const std::string& pCnpj, TConexao* pCon) {
    return zarn::verificarTabelas(pCnpj, pCon);
}

// --- TItens ------------------------------------------------------------------------------------------------

bool TItens::lerItensSite(TConexao* pCon, bool pStruct) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    std::string sql;
    try {
        if (pStruct) {
            // The condition is never true, so the result has the table's columns and no rows.
            sql = "select * from " + nomeSite(p, "itens") + " where true = false";
        } else {
            std::string lista;
            if (gPedidos) {
                // Uses the numbers already in memory instead of querying again, so orders that
                // arrived after the order read bring no items. Rows 41 and 40 give "41,40". At
                // least one order is needed for a valid list.
                for (const std::string& n : numerosDe(gPedidos->retorno())) lista += (lista.empty() ? "" : ",") + n;
                gPedidos->retorno().fechar();
            }
            // An item belongs to an order only if both numero and identificacao match.
            // statusRetorno is tested again, so an order whose status changed since it was read
            // brings no items.
            sql = " select i.* from " + nomeSite(p, "pedidos") + " as p " + " inner join " + nomeSite(p, "itens") +
                  " as i " + " on p.numero = i.numPedido " + " and p.identificacao = i.identificacao " +
                  " and i.numPedido in ( " + lista + ") " + " and p.statusRetorno = -1 ";
        }
        if (!lerEmRetorno(*con, sql)) throw ErroBanco(con->Msg());
    } catch (const std::exception& e) {
        logFalhaLeitura("itens de pedido", p, e.what());
        return false;
    }
    return true;
}

bool TItens::lerItensSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    // The subquery selects the new orders on the server, so this read does not depend on gPedidos
    // or on an earlier order read.
    const std::string sql = " select i.* from " + nomeSite(p, "pedidos") + " as p " + " inner join " +
                            nomeSite(p, "itens") + " as i " + " on p.numero = i.numPedido " +
                            " and p.identificacao = i.identificacao " + " and i.numPedido in ( " +
                            " select numero from " + nomeSite(p, "pedidos") +
                            " where statusRetorno = -1 order by id desc " + ") " + " and p.statusRetorno = -1 ";
    return lerEmRetorno(*con, sql);
}

bool TItens::deleteItensSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    // Deletes every item of the company, with no link to which orders still exist.
    return executar(*con, "delete from " + nomeSite(con->Cnpj(), "itens"));
}

// --- TStatusPedidos ------------------------------------------------------------------------------------------

namespace {
// A refused prefix: the monitor's status operations raise (the worker logs the error), the order desk's
// return false.
bool prefixoDaLeitura(const std::string& p) {
    if (monitor()) {
        // Raises on a refused prefix, so the line after it is reached only with an accepted one.
        exigirPrefixo(p);
        return true;
    }
    return aceitarPrefixo(p);
}
}  // namespace

bool TStatusPedidos::lerStatusSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!prefixoDaLeitura(p)) return false;
    if (!con->Conectar()) return false;
    // The two forms read different tables: the monitor gets order rows with a pending mark, the
    // order desk the whole of stPedidos.
    return lerEmRetorno(*con, monitor() ? "select * from " + nomeSite(p, "pedidos") + " where statusTrivo = 1"
                                        : "select * from " + nomeSite(p, "stPedidos"));
}

bool TStatusPedidos::AlteraStatusTrivo(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!prefixoDaLeitura(p)) return false;
    if (!con->Conectar()) return false;
    // Clears the mark on all orders that carry it, after which lerStatusSite no longer finds them;
    // the statuses must therefore have been read before this runs.
    return executar(*con, "update " + nomeSite(p, "pedidos") + " set statusTrivo = 0 where statusTrivo = 1 ");
}

bool TStatusPedidos::deleteStatusSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    // Acts on stPedidos only; the marks in the orders table are cleared by AlteraStatusTrivo.
    return executar(*con, "delete from " + nomeSite(con->Cnpj(), "stPedidos"));
}

}  // namespace zarn
