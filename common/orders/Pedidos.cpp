/*
 * Reads new orders, their items and the statuses from the MySQL tables of a company's site, and
 * marks or deletes rows there. The company's CNPJ prefixes the table names, so an operation checks
 * it before it connects and runs its statement. Reads leave their rows in FRetorno, and the items
 * read builds its condition from the orders held by gPedidos, so the orders have to be read first.
 * Marks are built as batches of statements and run in one transaction. On a database failure the
 * monitor generally gets an exception, while the order desk gets false.
 */
#include "orders/Pedidos.h"

#include <algorithm>
#include <map>

#include "base/Errors.h"
#include "base/FormaPrograma.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/ConexaoDaChamada.h"
#include "orders/ImportState.h"
#include "orders/LogOrdens.h"
#include "orders/OrderTemplates.h"
#include "orders/SiteNames.h"
#include "orders/SiteSchema.h"

namespace zarn {

namespace {

bool monitor() { return formaConexao() == FormaConexao::Monitor; }

// The two log lines of a failed order read, about `oQue` ("pedidos", "itens de pedido").
void logFalhaLeitura(const char* oQue, const std::string& prefixo, const std::string& mensagem) {
    logOrdensData(std::string(" ERRO: Realizando consulta dos \"") + oQue + "\" no servidor MySQL da empresa " +
                  std::to_string(gEmpresaAtual.load()) + " - CNPJ: " + prefixo);
    logOrdensData(" MSG_ERRO: " + mensagem);
}

using Comando = std::pair<std::string, std::vector<std::optional<std::string>>>;

// Orders per statement of a mark: a prepared statement holds at most 65,535 markers.
constexpr std::size_t kChavesPorComando = 1000;

// Joins the half-open range from `de` up to but not including `ate`: with 7, 8, 9 and the range 0
// to 2 the result is "7,8".
std::string juntar(const std::vector<long long>& numeros, std::size_t de, std::size_t ate) {
    std::string lista;
    for (std::size_t i = de; i < ate; ++i) lista += (lista.empty() ? "" : ",") + std::to_string(numeros[i]);
    return lista;
}

// The statements that set `atribuicao` on exactly the orders of `chaves`: ids and numbers as integers,
// routes bound as values.
std::vector<Comando> comandosDeMarca(const std::string& tabela, const std::string& atribuicao,
                                     const std::vector<ChavePedido>& chaves) {
    std::vector<Comando> comandos;
    // Each key binds at most one marker, so a batch of 1000 stays far below the limit. 2,500 keys
    // give three statements, of 1000, 1000 and 500 keys.
    for (std::size_t i = 0; i < chaves.size(); i += kChavesPorComando) {
        std::string ids, pares, numeros;
        std::vector<std::optional<std::string>> valores;
        for (std::size_t j = i; j < std::min(chaves.size(), i + kChavesPorComando); ++j) {
            const ChavePedido& c = chaves[j];
            // The id wins over the route, and the bare number is the last resort. Keys with id 5,
            // with number 12 and a route, and with number 9 alone give "id in(5) or (numero = 12
            // and identificacao <=> ?) or numero in(9)".
            if (c.id) {
                ids += (ids.empty() ? "" : ",") + std::to_string(*c.id);
            } else if (c.comRota) {
                // The null-safe <=> lets an order whose route is NULL match a bound null; a plain
                // = would never select it.
                pares += (pares.empty() ? "(numero = " : " or (numero = ") + std::to_string(c.numero) +
                         " and identificacao <=> ?)";
                // Appended in step with the marker just written, since values are matched to
                // markers by position.
                valores.push_back(c.identificacao);
            } else {
                numeros += (numeros.empty() ? "" : ",") + std::to_string(c.numero);
            }
        }
        std::string onde;
        auto ou = [&](const std::string& parte) { onde += (onde.empty() ? "" : " or ") + parte; };
        if (!ids.empty()) ou("id in(" + ids + ")");
        if (!pares.empty()) ou(pares);
        if (!numeros.empty()) ou("numero in(" + numeros + ")");
        // The condition is never empty here: a batch holds at least one key and each key adds to
        // one of the three lists. An update without a condition would mark the whole table.
        comandos.push_back({"update " + tabela + " set " + atribuicao + " where " + onde, std::move(valores)});
    }
    return comandos;
}

// The remark's width in pedidos.dbf: what the order desk reads of it.
int larguraObs() {
    // Takes the width from the template itself, so the text cut by the query is as long as the
    // column that will hold it.
    for (const ModeloDbf& m : modelosPedidos())
        for (const DbfCampo& c : m.campos)
            if (m.arquivo == "pedidos_tmp.dbf" && iequals(c.nome, "OBS")) return c.tamanho;
    return 254;
}

// A column name of the site as an identifier in a statement.
std::string identificador(const std::string& nome) {
    std::string r = "`";
    // A backtick inside the name is doubled, so it cannot end the identifier early: a`b becomes
    // `a``b`.
    for (char c : nome) r += c == '`' ? std::string("``") : std::string(1, c);
    return r + "`";
}

// The key of every row of `ds`, first to last.
std::vector<ChavePedido> chavesDe(DataSet& ds) {
    std::vector<ChavePedido> chaves;
    // Leaves the cursor past the last row; a caller that still needs a position has to move it
    // again.
    ds.abrir();
    for (ds.primeiro(); !ds.eof(); ds.proximo()) chaves.push_back(chaveDaLinha(ds));
    return chaves;
}

// The condition that selects, joined with the orders as `p`, the items of the orders of `pedidos`: by
// their ids, so that another order of the same number still new on the site (or on another route) lends
// none of its items, or by number when a row has no id (never from the site's read). Empty when
// `pedidos` holds no row.
std::string condicaoItens(DataSet& pedidos) {
    const std::vector<ChavePedido> chaves = chavesDe(pedidos);
    pedidos.fechar();
    if (chaves.empty()) return "";
    // All or nothing: a single row without an id switches the whole list to order numbers, because
    // one "in" list cannot mix the two kinds.
    bool porId = true;
    for (const ChavePedido& c : chaves) porId = porId && c.id.has_value();
    std::string lista;
    // The id is dereferenced only when every key has one, so an empty optional is never read.
    for (const ChavePedido& c : chaves) lista += (lista.empty() ? "" : ",") + std::to_string(porId ? *c.id : c.numero);
    return (porId ? " and p.id in ( " : " and i.numPedido in ( ") + lista + ") ";
}

// The statement of the items of the orders read (the items table's columns alone when there are none).
std::string sqlItens(const std::string& p, DataSet* pedidos) {
    const std::string condicao = pedidos ? condicaoItens(*pedidos) : std::string();
    // A condition that is false for every row still returns the column definitions, so the dataset
    // has its fields even with no order to look up.
    if (condicao.empty()) return "select * from " + nomeSite(p, "itens") + " where true = false";
    // The join compares the route as well as the number, because numbers repeat across routes.
    // Testing statusRetorno again drops the items of an order that stopped being new after the
    // orders were read.
    return " select i.* from " + nomeSite(p, "pedidos") + " as p " + " inner join " + nomeSite(p, "itens") + " as i " +
           " on p.numero = i.numPedido " + " and p.identificacao = i.identificacao " + condicao +
           " and p.statusRetorno = -1 ";
}

// Takes the orders that share their number and route out of what was read, with one log line.
void deixarAmbiguosNoSite(DataSet& ds) {
    const std::vector<std::string> fora = retirarPedidosAmbiguos(ds);
    if (fora.empty()) return;
    std::string nomes;
    for (const std::string& f : fora) nomes += (nomes.empty() ? "" : "; ") + f;
    logOrdensData(" Erro: Pedidos com o mesmo número e rota, não gravados e deixados como novos no site: " + nomes);
}

}  // namespace

// Gives routes that mean the same one spelling. Null, empty and blank all become "0" and so equal
// a route 0; a whole number is rewritten from its value; other text is compared without regard to
// case, so "b2" and "B2" are the same route.
std::string rotaComparavel(const std::optional<std::string>& identificacao) {
    const std::string t = identificacao ? trim(*identificacao) : std::string();
    if (t.empty()) return "0";
    try {
        return std::to_string(paraInteiro(t));
    } catch (const ErroConversao&) {
        return upper(t);
    }
}

// Groups the rows by number and comparable route and removes every member of a group larger than
// one, not just the repeats, since nothing tells which is the right one. If records 2 and 5 share
// a key, both go and both are described in the result.
std::vector<std::string> retirarPedidosAmbiguos(DataSet& ds) {
    ds.abrir();
    // Rows hidden by a filter must be counted too, or a duplicate could go unnoticed.
    ds.desligarFiltro();
    const int iNumero = ds.indiceCampo("numero"), iRota = ds.indiceCampo("identificacao"), iId = ds.indiceCampo("id");
    std::vector<std::string> fora;
    // Without both key columns no comparison is possible: the rows stay as they are and the result
    // is empty.
    if (iNumero < 0 || iRota < 0) {
        ds.fechar();
        return fora;
    }
    // Record numbers by key: the number as the site stores it (a whole number), and the route.
    std::map<std::pair<std::string, std::string>, std::vector<int>> porChave;
    for (ds.primeiro(); !ds.eof(); ds.proximo())
        porChave[{trim(ds.texto(iNumero)), rotaComparavel(ds.valor(iRota))}].push_back(ds.registroAtual());
    std::vector<int> linhas;
    for (const auto& [chave, registros] : porChave)
        if (registros.size() > 1) linhas.insert(linhas.end(), registros.begin(), registros.end());
    // The map yields the groups in key order; sorting restores record order for the report and for
    // the removal below.
    std::sort(linhas.begin(), linhas.end());
    for (int n : linhas) {
        ds.irPara(n);
        std::string f = "numero " + ds.texto(iNumero) + " rota " + ds.texto(iRota);
        if (iId >= 0) f += " id " + ds.texto(iId);
        fora.push_back(std::move(f));
    }
    // Removal runs from the highest record down, so taking one out cannot shift the numbers still
    // to be visited: of 2 and 5, record 5 goes first.
    for (auto it = linhas.rbegin(); it != linhas.rend(); ++it)
        if (ds.irPara(*it)) ds.apagar();
    ds.fechar();
    return fora;
}

// Builds the key that the mark statements select by. The number is always filled, but the route is
// taken only when the row yields no usable id.
ChavePedido chaveDaLinha(const DataSet& ds) {
    ChavePedido c;
    c.numero = ds.inteiro("numero");
    if (const int i = ds.indiceCampo("id"); i >= 0) {
        const auto& v = ds.valor(i);
        if (v && !trim(*v).empty()) {
            try {
                c.id = paraInteiro(*v);
            } catch (const ErroConversao&) {
                // not an id the site gave: the order is selected by its number and route instead
            }
        }
    }
    if (!c.id) {
        if (const int i = ds.indiceCampo("identificacao"); i >= 0) {
            // Records that the column exists even when its value is null, so that a NULL route is
            // matched as such and not mistaken for a key that has only a number.
            c.comRota = true;
            c.identificacao = ds.valor(i);
        }
    }
    return c;
}

TPedidos::TPedidos() = default;
TPedidos::~TPedidos() = default;

bool TPedidos::lerEmRetorno(TConexao& con, const std::string& sql) {
    if (!con.ExeSQLProvider(sql, FRetorno)) return false;  // the order desk: false; the monitor raises
    FDataSourceLigado = true;
    return true;
}

bool TPedidos::executar(TConexao& con, const std::string& sql) { return con.ExeSQLQuery(sql); }

// Starting the transaction is inside the try, so a failure there takes the same path as one in the
// body. After the rollback the monitor gets the original exception again and the order desk gets
// false.
bool TPedidos::emTransacao(TConexao& con, const std::function<void()>& corpo) {
    try {
        con.iniciarTransacao();
        corpo();
        con.commit();
        return true;
    } catch (const std::exception& e) {
        con.TrataMsgException(e);
        con.rollback();
        if (con.forma() == FormaConexao::Monitor) throw;
        return false;
    }
}

// Returns the rows affected, summed over the statements, or nullopt on failure. Zero is a success
// that changed nothing, so callers test for a value and not for a positive count.
std::optional<unsigned long long> TPedidos::executarComValores(TConexao& con, const std::vector<Comando>& comandos) {
    unsigned long long afetadas = 0;
    bool semValores = true;
    for (const auto& c : comandos) semValores = semValores && c.second.empty();
    if (semValores) {
        // Statements of our own text alone (names and whole numbers): the transaction crosses the line
        // once, START TRANSACTION and COMMIT in the same text.
        std::vector<std::string> textos;
        for (const auto& c : comandos) textos.push_back(c.first);
        try {
            for (unsigned long long n : con.executarLote(textos)) afetadas += n;
        } catch (const std::exception& e) {
            con.TrataMsgException(e);  // rolled back by executarLote
            if (con.forma() == FormaConexao::Monitor) throw;
            return std::nullopt;
        }
        return afetadas;
    }
    // One statement with a bound value is enough to bring the whole list here, where it runs as a
    // single transaction. A partial sum left by a failure is discarded with the nullopt.
    if (!emTransacao(con, [&] {
            for (const auto& [sql, valores] : comandos) afetadas += con.executarPreparado(sql, valores);
        }))
        return std::nullopt;
    return afetadas;
}

// Reads the new orders for the import. A failure leaves its text in FUltimoErro, which is cleared
// first so that an earlier message does not outlive a successful read.
bool TPedidos::lerPedidosSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    FUltimoErro.clear();
    if (!aceitarPrefixo(p)) {
        FUltimoErro = "CNPJ recusado como prefixo das tabelas do site: \"" + p + "\"";
        return false;
    }
    if (!con->Conectar()) {
        FUltimoErro = con->Msg();
        return false;
    }
    // With usaNotaFiscal on, orders whose sttrivo is no longer 'N' are left out as well. The
    // highest id comes first.
    const std::string sql = " select * from " + nomeSite(p, "pedidos") +
                            (gConfig.usaNotaFiscal ? " where statusRetorno = -1  and sttrivo = 'N' order by id desc "
                                                   : " where statusRetorno = -1 order by id desc ");
    try {
        // A false result is turned into an exception so that both ways of failing share the log
        // lines and the message below. An exception raised by the read ends here as false, in the
        // monitor too.
        if (!lerEmRetorno(*con, sql)) throw ErroBanco(con->Msg());
    } catch (const std::exception& e) {
        logFalhaLeitura("pedidos", p, e.what());
        FUltimoErro = e.what();
        return false;
    }
    deixarAmbiguosNoSite(FRetorno);  // closes it: the rows stay and are there again when it is reopened
    return true;
}

// Variant for showing the orders in a grid. Unlike the other overload it neither logs nor fills
// FUltimoErro, and an exception from the read passes through to the caller.
bool TPedidos::lerPedidosSite(GradePedidos* dbGrid, TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    // Every column as the table has it, but the remark: only what pedidos.dbf holds of it travels and is
    // shown, whatever its length on the site.
    const std::string tabela = nomeSite(p, "pedidos");
    // A query without rows supplies the table's real column names, from which the select list is
    // built.
    DataSet estrutura;
    if (!con->ExeSQLProvider("select * from " + tabela + " where true = false", estrutura)) return false;
    std::string colunas;
    for (const DefCampo& c : estrutura.campos()) {
        const std::string nome = identificador(c.nome);
        // The cut column keeps its own name through the alias, so later lookups by name still find
        // it. With a width of 254 the item reads "left(`obs`, 254) as `obs`".
        colunas +=
            (colunas.empty() ? "" : ", ") +
            (iequals(c.nome, "obs") ? "left(" + nome + ", " + std::to_string(larguraObs()) + ") as " + nome : nome);
    }
    if (!lerEmRetorno(
            *con, " select " + colunas + " from " + tabela + " where statusRetorno = -1 order by cast(data as date)"))
        return false;
    deixarAmbiguosNoSite(FRetorno);
    // Runs after the ambiguous orders are gone, so the grid never offers them. With a null grid
    // the rows are just left in FRetorno.
    if (dbGrid) dbGrid->mostrarLista(FRetorno);
    return true;
}

bool TPedidos::ComitarAndroidLeu(const std::string& pCnpj, const std::vector<ChavePedido>& pStillCommit,
                                 TConexao* pCon) {
    // An empty list returns false before any connection is made, so false does not always mean
    // that the database failed.
    if (pStillCommit.empty()) return false;
    if (!aceitarPrefixo(pCnpj)) return false;
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    // True means the statements ran, even if no row needed the change.
    return executarComValores(*con, comandosDeMarca(nomeSite(pCnpj, "pedidos"), "stAndroid = 'S'", pStillCommit))
        .has_value();
}

bool TPedidos::ComitarTrivoLeu(const std::string& pCnpj, DataSet& pStillCommit, TConexao* pCon) {
    // Opened before the count is taken, because the caller may hand over a closed dataset.
    pStillCommit.abrir();
    if (pStillCommit.quantidade() == 0) return false;
    if (!aceitarPrefixo(pCnpj)) return false;
    const std::vector<ChavePedido> chaves = chavesDe(pStillCommit);
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    return executarComValores(*con, comandosDeMarca(nomeSite(pCnpj, "pedidos"), "stTrivo = 'S'", chaves)).has_value();
}

// Applies one assignment to the new orders that have stAndroid 'S' but stTrivo still 'N'. Returns
// the rows changed, 0 when none matched and -1 on failure. Both assignments used by the callers
// break this condition, so a second call finds nothing left from the first.
long long TPedidos::mudarPendentes(const std::string& pCnpj, TConexao* pCon, const char* atribuicao) {
    if (!aceitarPrefixo(pCnpj)) return -1;
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return -1;
    const auto n = executarComValores(*con, {{"update " + nomeSite(pCnpj, "pedidos") + " set " + atribuicao +
                                                  " where stAndroid = 'S' and stTrivo = 'N' and statusRetorno = -1",
                                              {}}});
    return n ? static_cast<long long>(*n) : -1;
}

// Completes the pending orders by setting the second mark, which takes them out of the pending
// state going forward.
long long TPedidos::ComitarTrivoPendentes(const std::string& pCnpj, TConexao* pCon) {
    return mudarPendentes(pCnpj, pCon, "stTrivo = 'S'");
}

// The opposite way out: removing the first mark puts the pending orders back to unmarked.
long long TPedidos::DesfazerAndroidPendentes(const std::string& pCnpj, TConexao* pCon) {
    return mudarPendentes(pCnpj, pCon, "stAndroid = 'N'");
}

// Has no condition: it empties the company's orders table, whatever the state of the orders in it.
bool TPedidos::deletePedidosSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    return executar(*con, "delete from " + nomeSite(con->Cnpj(), "pedidos"));
}

// The selection is made by a stored procedure on the server, whose name carries the CNPJ after
// "delete"; it must exist in the database before this call.
bool TPedidos::deletePedidosSemItens(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    return executar(*con, "call " + nomeSite("delete" + con->Cnpj(), "pedidos_sem_itens") + ";");
}

// The zarn:: qualifier is required in these forwarders: without it the name would resolve to the
// member itself and recurse.
bool TPedidos::criarTabelas(const std::string& pCnpj, TConexao* pCon) { return zarn::criarTabelas(pCnpj, pCon); }
void TPedidos::criarProcedures(const std::string& pCnpj, TConexao* pCon) { zarn::criarProcedures(pCnpj, pCon); }
void TPedidos::criarTriggers(const std::string& pCnpj, TConexao* pCon) { zarn::criarTriggers(pCnpj, pCon); }
bool TPedidos::verificarTabelas(const std::string& pCnpj, TConexao* pCon) {
    return zarn::verificarTabelas(pCnpj, pCon);
}

// --- TItens ------------------------------------------------------------------------------------------------

bool TItens::lerItensSite(TConexao* pCon, bool pStruct) {
    // Fetches only the columns when pStruct is true or gPedidos is null; otherwise it fetches the
    // items of the orders gPedidos holds.
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    std::string sql;
    // Building the statement walks the order rows and converts their numbers, which can throw, so
    // it belongs inside the try with the read.
    try {
        sql = sqlItens(p, pStruct ? nullptr : (gPedidos ? &gPedidos->retorno() : nullptr));
        if (!lerEmRetorno(*con, sql)) throw ErroBanco(con->Msg());
    } catch (const std::exception& e) {
        logFalhaLeitura("itens de pedido", p, e.what());
        return false;
    }
    return true;
}

// Same query without the logging: here an exception reaches the caller instead of becoming false.
bool TItens::lerItensSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!aceitarPrefixo(p)) return false;
    if (!con->Conectar()) return false;
    return lerEmRetorno(*con, sqlItens(p, gPedidos ? &gPedidos->retorno() : nullptr));
}

// Empties the items table and leaves the orders table alone.
bool TItens::deleteItensSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    return executar(*con, "delete from " + nomeSite(con->Cnpj(), "itens"));
}

// --- TStatusPedidos ------------------------------------------------------------------------------------------

namespace {
// A refused prefix: the monitor's status operations raise (the worker logs the error), the order desk's
// return false.
bool prefixoDaLeitura(const std::string& p) {
    if (monitor()) {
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
    // The monitor finds the statuses it owes as orders flagged statusTrivo = 1, while the order
    // desk reads the whole of the separate stPedidos table.
    return lerEmRetorno(*con, monitor() ? "select * from " + nomeSite(p, "pedidos") + " where statusTrivo = 1"
                                        : "select * from " + nomeSite(p, "stPedidos"));
}

// Clears the flag on whatever rows carry it when the statement runs. To clear only the statuses
// that were actually written, use the overload that takes ids.
bool TStatusPedidos::AlteraStatusTrivo(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!prefixoDaLeitura(p)) return false;
    if (!con->Conectar()) return false;
    return executar(*con, "update " + nomeSite(p, "pedidos") + " set statusTrivo = 0 where statusTrivo = 1 ");
}

bool TStatusPedidos::AlteraStatusTrivo(TConexao* pCon, const std::vector<long long>& pIds) {
    // Nothing to clear counts as success, unlike the order marks above, which return false for an
    // empty list.
    if (pIds.empty()) return true;
    ConexaoDaChamada con(pCon);
    const std::string p = con->Cnpj();
    if (!prefixoDaLeitura(p)) return false;
    if (!con->Conectar()) return false;
    std::vector<Comando> comandos;
    // Ids are whole numbers placed in the text, so no value is bound and the batches travel
    // together as one transaction: 1,500 ids make two statements that succeed or fail as one.
    for (std::size_t i = 0; i < pIds.size(); i += kChavesPorComando)
        comandos.push_back({"update " + nomeSite(p, "pedidos") +
                                " set statusTrivo = 0 where statusTrivo = 1 and id in(" +
                                juntar(pIds, i, std::min(pIds.size(), i + kChavesPorComando)) + ")",
                            {}});
    return executarComValores(*con, comandos).has_value();
}

// Empties stPedidos, the table the order desk reads its statuses from; the monitor's flags in the
// orders table are not touched.
bool TStatusPedidos::deleteStatusSite(TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (!aceitarPrefixo(con->Cnpj()) || !con->Conectar()) return false;
    return executar(*con, "delete from " + nomeSite(con->Cnpj(), "stPedidos"));
}

}  // namespace zarn
