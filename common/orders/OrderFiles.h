// The rows of the ERP order files: the conversion of the rows the import read from the site into the
// records of pedidos.dbf, it_ped.dbf and st_ped.dbf, the rows left out and why, and the folder of the
// installed templates. The set of files in an import folder (its stages, its writer and its recovery) is
// orders/ConjuntoArquivosPedidos.h.
#pragma once
#include <filesystem>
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

// The log line of a row left out (" Erro: Pedido <numero> rota <rota> não gravado: coluna ...").
std::string linhaDeLog(const LinhaRejeitada& r);

// The sai.txt message for rows left out ("" when none).
std::string mensagemRejeitadas(const std::vector<LinhaRejeitada>& rejeitadas);

// The three files one conversion fills, each an empty copy of its template.
struct ArquivosPedidos {
    std::filesystem::path pedidos, itens, status;
};

// What filling the three files wrote.
struct PreenchimentoPedidos {
    std::vector<ChavePedido> marcas;    // the orders written, for the written mark
    std::vector<int> linhasRejeitadas;  // record numbers of the orders left out
    std::vector<long long> statusIds;   // ids of the statuses written
    std::vector<LinhaRejeitada> rejeitadas;
    int pedidos = 0;  // orders written
};

// Fills `arquivos` with the rows of `ped`, `itens` and `st` (null: st_ped.dbf stays empty) that convert.
// Texts keep no control character (each is a blank). An order whose header or any item fails is left out
// whole; an item is written only beside the order it belongs to. The order desk (`monitor` false) sets
// only the columns its older tables have, and refuses the whole conversion instead (ErroConversao with the
// row's reason).
PreenchimentoPedidos preencherArquivosPedidos(const ArquivosPedidos& arquivos, DataSet& ped, DataSet& itens,
                                              DataSet* st, bool monitor);

}  // namespace zarn
