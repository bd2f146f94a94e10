// The set of ERP order files in an import folder: pedidos.dbf, it_ped.dbf and st_ped.dbf, each a copy of
// its installed template filled under a work name and moved to its final name once all three are
// complete, pedidos.dbf last. Its stages, its writer (criarArquivosDBF, the monitor's and the order
// desk's), the recovery of a set that a kill or a crash left unfinished, and the one reading of
// stillCommit.xml. The rows themselves are converted by orders/OrderFiles.h.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orders/OrderFiles.h"

namespace zarn {

class DataSet;

// The file of read commits owed to the site, beside the order files.
inline constexpr const char* kStillCommit = "stillCommit.xml";

// The stages of a set, in the writer's order. Each leaves its own mark in the folder: a set whose work
// name still stands is at the latest stage whose mark is there.
enum class EtapaConjunto {
    Preenchendo,  // the templates copied to temporaries of our own and filled there; mark: those temporaries
    Gravado,      // the work names ped_tmp.dbf, itp_tmp.dbf, stp_tmp.dbf published, on the disk; mark: a work name
    Registrado,   // with the invoice system: stillCommit.xml in place, the site's written mark being made
    Movendo,      // it_ped.dbf and st_ped.dbf being moved to their final names; mark: either of them
    Movido,       // pedidos.dbf in place, the ERP's to take; mark: pedidos.dbf
};
inline constexpr EtapaConjunto kEtapasConjunto[] = {EtapaConjunto::Preenchendo, EtapaConjunto::Gravado,
                                                    EtapaConjunto::Registrado, EtapaConjunto::Movendo,
                                                    EtapaConjunto::Movido};

// What the recovery does with a set found at a stage, once the temporaries of our own are removed (every
// stage's first step: a temporary is never whole).
enum class AcaoRecuperacao {
    Nada,      // nothing else is left of the set
    Remover,   // the work files are removed and the removal logged
    Concluir,  // the work files left are moved to their final names and the moves logged
    Remarcar,  // the site's written mark is made again from stillCommit.xml, then Concluir; an empty or
               // damaged stillCommit.xml: its orders are made new again on the site, then Remover and the
               // file deleted
};
AcaoRecuperacao acaoRecuperacao(EtapaConjunto etapa);

// The stage of the set in `pasta`, by its marks; `temporarios`: temporaries of our own were found there.
// Empty when no set of ours is there, or it is whole and the ERP's (no work name is left).
std::optional<EtapaConjunto> etapaEncontrada(const std::filesystem::path& pasta, bool temporarios);

// stillCommit.xml read into `ds`: "" when it holds orders, otherwise why it cannot be used: "sem pedidos"
// when it holds none, the conversion's error when it is damaged (cut, not a data packet, a value that does
// not convert). A file that cannot be opened or read raises ErroArquivo: that says nothing of what it holds.
std::string lerStillCommit(const std::filesystem::path& arquivo, DataSet& ds);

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
// filled there and renamed back over its work name. Rows that cannot be written are left out.
struct ConversaoPedidos {
    int pedidos = 0;                         // orders written
    std::vector<LinhaRejeitada> rejeitadas;  // rows left out
};
ConversaoPedidos converterLinhasPedidos(const std::filesystem::path& pasta, DataSet& ped, DataSet& itens, DataSet* st);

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
// taken on by the action of the stage it is found at (acaoRecuperacao), with `cnpj` for the site's marks.
// Each step is logged. True when the folder is ready for the ERP and the next import; false when a pending
// set has to wait for the site, or its stillCommit.xml cannot be read (the error is logged). Site errors are
// not raised.
bool recuperarArquivosPedidos(const std::filesystem::path& pasta, const std::string& cnpj);

}  // namespace zarn
