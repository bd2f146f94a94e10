// TPedidos, TItens, TStatusPedidos: access to a company's order tables on the site. Each holds its latest
// read in `retorno`; each operation takes a connection object (pCon) or none (then one is made for the
// call). The table prefix is the connection's Cnpj, or the pCnpj argument of the commits. Operations
// follow the program's form (formaConexao()): in the monitor a failing Conectar raises out of them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/DataSet.h"

namespace zarn {

class TConexao;
struct TRecArqNota;

// The order desk's order grid as the listing sees it. The worker calls these from its own thread; the
// window carries each out on its own thread and returns when it is done.
class GradePedidos {
public:
    virtual ~GradePedidos() = default;
    virtual void mostrarLista(DataSet& dados) = 0;  // give the grid its list (the data source)
    virtual void abrirLista(DataSet& dados) = 0;    // open the list behind the grid
};

// One order as a mark selects it: by its `id` when known, else by (`numero`, `identificacao`) when the
// route is known, else by the number alone (what a stillCommit.xml of an earlier installation may hold).
struct ChavePedido {
    std::optional<long long> id;
    long long numero = 0;
    bool comRota = false;
    std::optional<std::string> identificacao;  // with comRota: the route as read (null stays null)
};

// The key of the current row of an order dataset: `id` when the dataset has it and the row holds a whole
// number there, else (`numero`, `identificacao`) when it has that column, else `numero`. Throws
// ErroConversao when `numero` is not a whole number.
ChavePedido chaveDaLinha(const DataSet& ds);

// The route of an order or an item as the order files tell routes apart: a whole number in decimal
// form ("05" and "5" are one route), empty or null as "0", any other text trimmed and in upper case.
std::string rotaComparavel(const std::optional<std::string>& identificacao);

// The new orders of `ds` that share (`numero`, `identificacao`) with another (the route as
// rotaComparavel gives it): neither the site's items nor the order files can tell whose an item is, so
// every one of them is taken out of `ds`, which is left closed. Returns them ("numero 12 rota 3 id 40"),
// in the dataset's order; empty when no order shares its key.
std::vector<std::string> retirarPedidosAmbiguos(DataSet& ds);

class TPedidos {
public:
    TPedidos();
    virtual ~TPedidos();
    TPedidos(const TPedidos&) = delete;
    TPedidos& operator=(const TPedidos&) = delete;

    // Why the latest lerPedidosSite returned false, for a person ("" after a read that worked).
    const std::string& ultimoErro() const { return FUltimoErro; }
    DataSet& retorno() { return FRetorno; }
    const DataSet& retorno() const { return FRetorno; }
    // The grid link: `retorno` once a read has bound it, nullptr before.
    DataSet* dataSource() { return FDataSourceLigado ? &FRetorno : nullptr; }

    // The monitor: the new orders (statusRetorno -1; with the invoice system also sttrivo 'N'), newest
    // first, without those that share their number and route (retirarPedidosAmbiguos; one log line names
    // them, and they stay new on the site). Read errors are logged and give false.
    bool lerPedidosSite(TConexao* pCon);
    // The order desk: the new orders by date, likewise without those that share their number and route,
    // the remark cut on the server to the width of its field in pedidos.dbf; on success the grid shows
    // them. Failures give false.
    bool lerPedidosSite(GradePedidos* dbGrid, TConexao* pCon);

    // Marks exactly the listed orders as written into order files (standroid 'S'), in one transaction;
    // false without a statement when the list is empty.
    bool ComitarAndroidLeu(const std::string& pCnpj, const std::vector<ChavePedido>& pStillCommit, TConexao* pCon);
    // Marks the orders of the dataset's rows as taken by the ERP (sttrivo 'S'), each row selecting its
    // order as chaveDaLinha says; false without a statement when it holds no row.
    bool ComitarTrivoLeu(const std::string& pCnpj, DataSet& pStillCommit, TConexao* pCon);
    // Invoice mode, the site's own record of what was written: the new orders marked written and not yet
    // taken (standroid 'S', sttrivo 'N', statusRetorno -1). ComitarTrivoPendentes marks them taken (the ERP
    // has taken the files that held them); DesfazerAndroidPendentes marks them not written (their files
    // never reached the ERP). Both return the number of orders changed; errors as ComitarTrivoLeu.
    long long ComitarTrivoPendentes(const std::string& pCnpj, TConexao* pCon);
    long long DesfazerAndroidPendentes(const std::string& pCnpj, TConexao* pCon);

    bool deletePedidosSite(TConexao* pCon);
    bool deletePedidosSemItens(TConexao* pCon);

    // --- Invoice results (PedidosNota.cpp) ------------------------------------------------------------
    // Records one invoice result on the site: an error report sets the order's invoice state; a
    // transmitted invoice stores the file's bytes (company 1's export folder) and then sets the state.
    // False for an empty transmitted file. In the monitor a connection or statement failure, a name
    // whose numbers are not whole numbers or a file that cannot be read raise.
    // The file is opened without following a link, only when it is a regular file, and only when it
    // holds no more than the server takes in one statement (tamanhoMaximoNota): ErroArquivo otherwise.
    bool ComitarDadosNota(const std::string& pCnpj, const TRecArqNota& pArqNota, TConexao* pCon);
    // The same with the result file's bytes already read by the caller (the watcher reads each file once):
    // for a transmitted invoice they are the document stored.
    bool ComitarDadosNota(const std::string& pCnpj, const TRecArqNota& pArqNota, std::string_view pDocumento,
                          TConexao* pCon);
    // The largest invoice document the connection's server takes in one statement: its
    // max_allowed_packet less the statement's own framing. Needs a connection; raises ErroMySQL.
    static std::uintmax_t tamanhoMaximoNota(TConexao& con);
    // One row of the company's invoice documents table with the bytes (bound as a BLOB), the order
    // number and the route as a whole number; logs " DADOS DE NOTA GERADO: ...".
    bool AlteraByteNota(const std::string& pCnpj, const std::vector<std::uint8_t>& pDados, int pPedido,
                        const std::string& pRota, TConexao* pCon);
    // stnf and mensagem_nf of the order (numero, identificacao) from the result, all values bound;
    // logs " PEDIDO ATUALIZADO: ...". An update that matches no order still succeeds.
    bool AlteraStatusNF(const std::string& pCnpj, const TRecArqNota& pArqNota, TConexao* pCon);
    // The numbers of the orders whose invoice is pending (stnf 'P'), oldest first, into pCDS. Read errors
    // are logged and give false.
    bool lerNotasSite(DataSet& pCDS, const std::string& pCnpj, TConexao* pCon);
    // --- end of the invoice results ------------------------------------------------------------------

    // The company's tables (SiteSchema.h).
    static bool criarTabelas(const std::string& pCnpj, TConexao* pCon);
    static void criarProcedures(const std::string& pCnpj, TConexao* pCon);
    static void criarTriggers(const std::string& pCnpj, TConexao* pCon);
    static bool verificarTabelas(const std::string& pCnpj, TConexao* pCon);

protected:
    // Reads into retorno and binds the grid link; in the monitor an error raises.
    bool lerEmRetorno(TConexao& con, const std::string& sql);
    // One command; in the monitor an error raises.
    static bool executar(TConexao& con, const std::string& sql);
    // Runs `corpo` in one transaction of `con`: all of it or nothing. In the monitor an error raises; in
    // the order desk it gives false.
    static bool emTransacao(TConexao& con, const std::function<void()>& corpo);
    // Statements with '?' markers and their values, all in one transaction; the affected rows. In the
    // monitor an error raises; in the order desk it gives nullopt.
    static std::optional<unsigned long long> executarComValores(
        TConexao& con, const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>>& comandos);
    // One statement over the orders written and not yet taken; the orders changed, or -1 in the order desk.
    static long long mudarPendentes(const std::string& pCnpj, TConexao* pCon, const char* atribuicao);

    DataSet FRetorno;
    bool FDataSourceLigado = false;
    std::string FUltimoErro;
};

class TItens : public TPedidos {
public:
    // The monitor: the items of exactly the orders in gPedidos->retorno (by their ids, so that an order
    // of the same number on another route lends none of its items), or with pStruct only the items
    // table's columns. Read errors are logged and give false.
    bool lerItensSite(TConexao* pCon, bool pStruct);
    // The order desk: the items of exactly the orders in gPedidos->retorno, by their ids as in the
    // monitor (only the items table's columns when it holds none). Failures give false.
    bool lerItensSite(TConexao* pCon);
    bool deleteItensSite(TConexao* pCon);
};

class TStatusPedidos : public TPedidos {
public:
    // The monitor: the orders whose returned status must go back to the ERP (statusTrivo 1); errors
    // raise. The order desk: its status table.
    bool lerStatusSite(TConexao* pCon);
    // The monitor: clears the statusTrivo mark on the site; errors raise. With `pIds`, only on those
    // orders (the statuses written into st_ped.dbf); an empty list changes nothing.
    bool AlteraStatusTrivo(TConexao* pCon);
    bool AlteraStatusTrivo(TConexao* pCon, const std::vector<long long>& pIds);
    // The order desk: empties its status table.
    bool deleteStatusSite(TConexao* pCon);
};

}  // namespace zarn
