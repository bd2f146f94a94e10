// criarArquivosDBF: writes the ERP order files pedidos.dbf, it_ped.dbf and st_ped.dbf from the rows the
// import read (gPedidos, gItens, gStatusPedidos), each as a copy of its installed template filled under
// a work name and moved to its final name once all three are complete.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace zarn {

// Folder of the installed templates; by default the folder "data" beside the running program, or in
// ../share/zarn/ relative to it once installed.
void definirPastaModelos(const std::filesystem::path& pasta);
std::filesystem::path pastaModelos();

// What one monitor run of the writer did, for the import worker.
struct ResultadoArquivosDBF {
    bool ok = false;             // the function's result
    bool gravados = false;       // the three files were moved to their final names
    int statusGravados = 0;      // statuses held by the st_ped.dbf now in place (0 when none was written)
};

// The monitor: into gPathImportAtual. True when written, and when there was nothing to write or the
// ERP had not yet taken the previous files; false (with "erro" in sai.txt and the log lines) when
// writing failed. With the invoice system on it also saves stillCommit.xml and marks the orders written.
bool criarArquivosDBF();
ResultadoArquivosDBF criarArquivosDBFDetalhado();

// The order desk: into the folder PATH of config.ini. False, after `mensagem("Existem pedidos a serem
// importados")`, when the ERP still holds earlier files; false on any error (nothing reported).
bool criarArquivosDBF(const std::function<void(const std::string&)>& mensagem);

}  // namespace zarn
