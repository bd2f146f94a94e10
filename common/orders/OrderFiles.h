// criarArquivosDBF: writes the ERP order files pedidos.dbf, it_ped.dbf and st_ped.dbf from the rows the
// import read (gPedidos, gItens, gStatusPedidos), each as a copy of its installed template filled under
// a work name and moved to its final name once all three are complete, pedidos.dbf last. A row that
// cannot be written is left out and reported; an interrupted set is finished or removed before the next.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orders/Pedidos.h"

namespace zarn {

// Folder of the installed templates; by default the folder "data" beside the running program, or in
// ../share/zarn/ relative to it once installed.
void definirPastaModelos(const std::filesystem::path& pasta);
std::filesystem::path pastaModelos();

// A row left out of the files: the order (or the status) it belongs to, the site's column and the reason.
struct LinhaRejeitada {
    bool status = false;  // a row of the statuses owed to the ERP, not an order
    std::string numero;
    std::string rota;
    std::string coluna;
    std::string motivo;
};

// What one monitor run of the writer did, for the import worker.
struct ResultadoArquivosDBF {
    bool ok = false;                         // the function's result
    bool gravados = false;                   // the three files were moved to their final names
    std::vector<long long> statusIds;        // ids of the statuses the st_ped.dbf now in place holds
    std::vector<LinhaRejeitada> rejeitadas;  // rows left out (each logged), their orders not marked
    std::string motivo;                      // why the files were not written (ok false), for sai.txt
};

// The conversion of the site's rows alone, as the monitor's import makes it: fills the work files
// ped_tmp.dbf, itp_tmp.dbf and stp_tmp.dbf of `pasta` (fresh copies of the templates) from `ped`,
// `itens` and `st` (null: no statuses), without moving them: each is copied to a temporary of our own,
// filled there and renamed back over its work name. Texts keep no control character (each is a
// blank); an item is written only beside its order; rows that cannot be written are left out.
struct ConversaoPedidos {
    int pedidos = 0;                         // orders written
    std::vector<LinhaRejeitada> rejeitadas;  // rows left out
};
ConversaoPedidos converterLinhasPedidos(const std::filesystem::path& pasta, DataSet& ped, DataSet& itens, DataSet* st);

// The sai.txt message for rows left out ("" when none).
std::string mensagemRejeitadas(const std::vector<LinhaRejeitada>& rejeitadas);

// The monitor: into gPathImportAtual. True when written, and when there was nothing to write or the
// ERP had not yet taken the previous files; false (with "erro" in sai.txt and the log lines) when
// writing failed. With the invoice system on, stillCommit.xml and the site's written mark are in place
// before pedidos.dbf appears. Rows that cannot be written are left out (one log line each).
bool criarArquivosDBF();
ResultadoArquivosDBF criarArquivosDBFDetalhado();

// The order desk: into the folder PATH of config.ini, converting the orders as the monitor does. False,
// after `mensagem("Existem pedidos a serem importados")`, when the ERP still holds earlier files; false
// after `mensagem(<the reason>)` on any error, with no file left behind.
bool criarArquivosDBF(const std::function<void(const std::string&)>& mensagem);

// Before an import and at start-up: a set of order files left unfinished in `pasta` (a kill, a crash) is
// finished when it was complete (and, with its stillCommit.xml, after the site's written mark is made
// again for `cnpj`), or removed when it was not; leftover temporary files are removed. Each step is
// logged. True when the folder is ready for the ERP and the next import; false when a pending set has
// to wait for the site (the error is logged). Site errors are not raised.
bool recuperarArquivosPedidos(const std::filesystem::path& pasta, const std::string& cnpj);

// The file of read commits owed to the site, beside the order files.
inline constexpr const char* kStillCommit = "stillCommit.xml";

}  // namespace zarn
