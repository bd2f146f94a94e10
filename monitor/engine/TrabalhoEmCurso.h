// The job under way and the trigger it consumed, so that a job cut off by the program's end is never
// lost: a consumed trigger is kept under a mark name until the job ends; one left by a kill is put back at
// the next start, and a job abandoned at a stop puts its trigger back and says "erro" in its sai.txt.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace zarn {

// The name under which a consumed trigger waits while its job runs ("export.txt.emcurso").
std::filesystem::path marcaDoGatilho(const std::filesystem::path& gatilho);

// Takes the ERP's trigger away from its name (the ERP sees it consumed) and keeps it under its mark.
// Throws ErroArquivo when it cannot be moved.
void consumirGatilho(const std::filesystem::path& gatilho);
// The job of the trigger has ended, whatever its outcome: the mark goes.
void descartarGatilho(const std::filesystem::path& gatilho);

// A trigger whose job a kill cut off (its mark is still there) comes back under its name, to be served
// again; when the ERP has asked again meanwhile, the mark just goes. Logs one line per trigger put back.
void recolocarGatilhosInterrompidos(const std::vector<std::filesystem::path>& gatilhos);

// The job under way, for the program's end. `sai` is the company's sai.txt taken when the job started;
// `gatilho` the trigger it consumed (empty when none).
struct TrabalhoEmCurso {
    std::string descricao;  // "Exportação", "Importação"
    int empresa = 0;
    std::filesystem::path sai;
    std::filesystem::path gatilho;
};

void comecarTrabalho(TrabalhoEmCurso t);
void terminarTrabalho();
// A job is registered as under way now.
bool trabalhoEmCurso();

// A job under way for the scope of the object: its trigger (if any) is consumed and the job registered;
// at the scope's end, whatever the outcome, the job is unregistered and the trigger's mark goes.
class TrabalhoRegistrado {
public:
    explicit TrabalhoRegistrado(TrabalhoEmCurso t);  // throws ErroArquivo when the trigger cannot be moved
    ~TrabalhoRegistrado();
    TrabalhoRegistrado(const TrabalhoRegistrado&) = delete;
    TrabalhoRegistrado& operator=(const TrabalhoRegistrado&) = delete;

private:
    std::filesystem::path gatilho_;
};

// The program ends before the job could: its trigger is put back and its sai.txt says "erro" with the
// reason, and the log says what was abandoned. Safe from any thread, once the job's own thread may be
// blocked; does nothing when no job is under way. True when a job was abandoned.
bool abandonarTrabalho();

}  // namespace zarn
