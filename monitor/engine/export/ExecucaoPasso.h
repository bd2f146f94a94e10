// The course that the product, client, company and parameter steps share: the table reset and its DBF
// table opened, the reading with its progress into batches of inserts, the last batch concluded, the
// stamp, and the DBF table closed. Each step says what it reads and how, and what its stamp is.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace zarn {

class DbfReader;
class LoteInsercao;
class ProgressoLeitura;

struct FormaPasso {
    std::string_view tabela;      // the work file's table the step fills anew
    std::string_view dbf;         // the ERP's table it reads
    std::string linhaErro;        // the dated line of the step's failures
    std::string_view lendo;       // the window's message while the table is read
    std::string_view gravando;    // the window's message before the last batch ("" for none)
    std::string insert;           // the statement of each row
    bool comTransacao = true;     // the batches are transactions
    bool contarRegistros = true;  // the progress bar counts the DBF's records (else it has no end)
};

// Reads the opened table into the batch, which it opens itself (LoteInsercao::iniciar).
using LeituraPasso = std::function<void(DbfReader&, LoteInsercao&, ProgressoLeitura&)>;
// What a failure of the last batch or of the stamp does; `gravado` when the batch was committed.
using FalhaPasso = std::function<void(const std::exception&, bool gravado)>;

// A step's failure: the dated line, "Comando: insert into" and the error, then an error with its message.
[[noreturn]] void falharPasso(std::string_view linhaErro, const std::exception& e);

// Runs one step in the export's work file. Without `falhou` a failure of the last batch or of the stamp
// is falharPasso's.
void executarPasso(const FormaPasso& forma, const LeituraPasso& ler, const std::function<void()>& carimbar,
                   const FalhaPasso& falhou = {});

}  // namespace zarn
