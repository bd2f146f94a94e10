// TPedidos, TItens, TStatusPedidos: access to a company's order tables on the site. Each holds its latest
// read in `retorno`; each operation takes a connection object (pCon) or none (then one is made for the
// call). The table prefix is the connection's Cnpj, or the pCnpj argument of the commits. Operations
// follow the program's form (formaConexao()): in the monitor a failing Conectar raises out of them.
#pragma once
#include <string>
#include <vector>

#include "DataSet.h"

namespace zarn {

class TConexao;

// The order desk's order grid as the listing sees it. The worker calls these from its own thread; the
// window carries each out on its own thread and returns when it is done.
class GradePedidos {
public:
    virtual ~GradePedidos() = default;
    virtual void mostrarLista(DataSet& dados) = 0;  // give the grid its list (the data source)
    virtual void abrirLista(DataSet& dados) = 0;    // open the list behind the grid
};

class TPedidos {
public:
    TPedidos();
    virtual ~TPedidos();
    TPedidos(const TPedidos&) = delete;
    TPedidos& operator=(const TPedidos&) = delete;

    DataSet& retorno() { return FRetorno; }
    const DataSet& retorno() const { return FRetorno; }
    // The grid link: `retorno` once a read has bound it, nullptr before.
    DataSet* dataSource() { return FDataSourceLigado ? &FRetorno : nullptr; }

    // The monitor: the new orders (statusRetorno -1; with the invoice system also sttrivo 'N'), newest
    // first. Read errors are logged and give false.
    bool lerPedidosSite(TConexao* pCon);
    // The order desk: the new orders by date; on success the grid shows them. Failures give false.
    bool lerPedidosSite(GradePedidos* dbGrid, TConexao* pCon);

    // Marks the listed orders as written into order files (standroid 'S'); false without a statement
    // when the list is empty. Each entry must be a whole number.
    bool ComitarAndroidLeu(const std::string& pCnpj, const std::vector<std::string>& pStillCommit, TConexao* pCon);
    // Marks the orders of the dataset's `numero` column as taken by the ERP (sttrivo 'S'); false without
    // a statement when it holds no row.
    bool ComitarTrivoLeu(const std::string& pCnpj, DataSet& pStillCommit, TConexao* pCon);

    bool deletePedidosSite(TConexao* pCon);
    bool deletePedidosSemItens(TConexao* pCon);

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

    DataSet FRetorno;
    bool FDataSourceLigado = false;
};

class TItens : public TPedidos {
public:
    // The monitor: the items of the orders in gPedidos->retorno, or with pStruct only the items table's
    // columns. Read errors are logged and give false.
    bool lerItensSite(TConexao* pCon, bool pStruct);
    // The order desk: the items of every new order. Failures give false.
    bool lerItensSite(TConexao* pCon);
    bool deleteItensSite(TConexao* pCon);
};

class TStatusPedidos : public TPedidos {
public:
    // The monitor: the orders whose returned status must go back to the ERP (statusTrivo 1); errors
    // raise. The order desk: its status table.
    bool lerStatusSite(TConexao* pCon);
    // The monitor: clears the statusTrivo mark on the site; errors raise.
    bool AlteraStatusTrivo(TConexao* pCon);
    // The order desk: empties its status table.
    bool deleteStatusSite(TConexao* pCon);
};

}  // namespace zarn
