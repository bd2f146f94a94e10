// The end of each job, per company: when it ended, "ok" or "erro" and why. The monitor records each end in
// trabalhos.ini in its home folder (rewritten whole, durably); `sartel --status` only reads that file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace zarn {

enum class Trabalho { Exportacao, Imagens, Importacao, Sincronizacao, Notas };
inline constexpr Trabalho kTrabalhos[] = {Trabalho::Exportacao, Trabalho::Imagens, Trabalho::Importacao,
                                          Trabalho::Sincronizacao, Trabalho::Notas};

// The job's key in trabalhos.ini and in `--status --json` ("exportacao", "imagens", "importacao",
// "sincronizacao", "notas").
const char* chaveTrabalho(Trabalho t);
// Its name for people ("Exportação", "Imagens", "Importação", "Sincronização do site", "Notas fiscais").
const char* nomeTrabalho(Trabalho t);

struct FimTrabalho {
    std::int64_t fim = 0;  // seconds since the epoch; 0: never run
    bool ok = true;
    std::string motivo;  // why it failed (one line); may be empty
};

using EstadoTrabalhos = std::map<std::pair<int, Trabalho>, FimTrabalho>;  // by (company, job)

// gPastaPrograma / "trabalhos.ini".
std::filesystem::path caminhoEstadoTrabalhos();

// Records the end of company `empresa`'s job now. Safe from any thread (the sync worker, the import worker
// and the invoice watcher record from their own). A file that cannot be written is logged, never raised.
// The invoice watcher's pass comes twice a second: its record reaches the file when its result or reason
// changes, otherwise at most once a minute.
void registrarFimTrabalho(int empresa, Trabalho t, bool ok, std::string_view motivo);
// The end of a job told to the ERP: records it ("OK" ends well, anything else fails, the message is the
// reason), then writes sai.txt as gravarSai does (and raises as it does).
void gravarSaiFinal(Trabalho t, std::string_view tipo, std::string_view mensagem, int empresa);

// What `arquivo` holds; jobs never run are absent. Throws ErroArquivo when it exists and cannot be read.
EstadoTrabalhos lerEstadoTrabalhos(const std::filesystem::path& arquivo);
// The file's text for `estado` (CRLF lines, one section "empresaN.job" per record).
std::string textoEstadoTrabalhos(const EstadoTrabalhos& estado);

}  // namespace zarn
