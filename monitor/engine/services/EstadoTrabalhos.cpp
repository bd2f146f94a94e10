/*
 * Keeps the latest end of each job and company in one map in memory and mirrors it to an INI file.
 * A recorded end goes through registrarFimTrabalho, which takes the mutex, loads the file when the
 * map does not yet belong to it, replaces the entry and rewrites the whole file from the map.
 * Reading and producing the text share the section names of secao, so what one writes the other
 * finds. File errors on this path end in the log, so a job's result does not depend on them.
 */
#include "services/EstadoTrabalhos.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>

#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// The invoice pass's record reaches the file at least this often when nothing else changes.
constexpr std::int64_t kIntervaloPassagemS = 60;

// Company 2 with Trabalho::Notas gives "empresa2.notas".
std::string secao(int empresa, Trabalho t) { return "empresa" + std::to_string(empresa) + "." + chaveTrabalho(t); }

// The monitor's records, as the file holds them once loaded; `arquivo` says which home they belong to.
struct Registro {
    std::mutex mutex;
    fs::path arquivo;
    bool carregado = false;
    EstadoTrabalhos estado;
    std::map<std::pair<int, Trabalho>, std::int64_t> gravadoEm;  // when each record last reached the file
};

Registro& registro() {
    static auto* r = new Registro;  // never destroyed: threads may record until the program's very end
    return *r;
}

// Runs inside catch blocks of registrarFimTrabalho, so an exception from the log itself must end
// here.
void logar(const std::string& texto) {
    try {
        gravarLogData(texto);
    } catch (const std::exception&) {
        // log.txt cannot be written either: nowhere else to report.
    }
}

}  // namespace

const char* chaveTrabalho(Trabalho t) {
    switch (t) {
    case Trabalho::Exportacao: return "exportacao";
    case Trabalho::Imagens: return "imagens";
    case Trabalho::Importacao: return "importacao";
    case Trabalho::Sincronizacao: return "sincronizacao";
    case Trabalho::Notas: return "notas";
    }
    return "";
}

const char* nomeTrabalho(Trabalho t) {
    switch (t) {
    case Trabalho::Exportacao: return "Exportação";
    case Trabalho::Imagens: return "Imagens";
    case Trabalho::Importacao: return "Importação";
    case Trabalho::Sincronizacao: return "Sincronização do site";
    case Trabalho::Notas: return "Notas fiscais";
    }
    return "";
}

fs::path caminhoEstadoTrabalhos() { return gPastaPrograma / "trabalhos.ini"; }

EstadoTrabalhos lerEstadoTrabalhos(const fs::path& arquivo) {
    const IniFile ini(arquivo);
    EstadoTrabalhos estado;
    // Only these companies and the jobs of kTrabalhos are looked up; any other section is left out
    // of the map and so is gone after the next rewrite.
    for (int empresa : {1, 2}) {
        for (Trabalho t : kTrabalhos) {
            const std::string s = secao(empresa, t);
            if (!ini.hasSection(s)) continue;
            FimTrabalho f;
            try {
                f.fim = paraInteiro(ini.readString(s, "fim", "0"));
            } catch (const ErroConversao&) {
                // A time that is no number counts as never run, so one damaged record is skipped
                // and the others still load.
                f.fim = 0;
            }
            if (f.fim <= 0) continue;
            // Any result other than "ok" reads as a failure.
            f.ok = trim(ini.readString(s, "resultado")) == "ok";
            f.motivo = ini.readString(s, "motivo");
            estado[{empresa, t}] = std::move(f);
        }
    }
    return estado;
}

std::string textoEstadoTrabalhos(const EstadoTrabalhos& estado) {
    // Starting from empty text means nothing of the former file survives except what the map
    // holds.
    IniFile ini = IniFile::fromText("");
    for (const auto& [chave, f] : estado) {
        const std::string s = secao(chave.first, chave.second);
        ini.writeString(s, "fim", std::to_string(f.fim));
        ini.writeString(s, "resultado", f.ok ? "ok" : "erro");
        ini.writeString(s, "motivo", f.motivo);
    }
    return ini.text();
}

void registrarFimTrabalho(int empresa, Trabalho t, bool ok, std::string_view motivo) {
    if (empresa != 1 && empresa != 2) return;
    const std::int64_t agora =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Control characters become spaces because the reason must fit on one INI line.
    FimTrabalho novo{agora, ok, trim(controlesParaEspacos(motivo))};
    Registro& r = registro();
    // Held through the file write as well, so a thread with an older state cannot overwrite a
    // newer one.
    std::lock_guard trava(r.mutex);
    const fs::path arquivo = caminhoEstadoTrabalhos();
    if (!r.carregado || r.arquivo != arquivo) {
        // The records of earlier runs stay: a file that cannot be read is started anew (said once).
        r.arquivo = arquivo;
        // Set before the read, so a file that fails to load is not tried and logged again at each
        // call.
        r.carregado = true;
        r.gravadoEm.clear();
        try {
            r.estado = lerEstadoTrabalhos(arquivo);
        } catch (const std::exception& e) {
            r.estado.clear();
            logar(" ERRO: " + arquivo.string() + " não pôde ser lido; recomeçado: " + e.what());
        }
    }
    const std::pair chave{empresa, t};
    // A missing entry is created here with fim 0. Its defaults look like a success without a
    // reason, so the test of fim keeps a first end from passing as a repeated one.
    FimTrabalho& atual = r.estado[chave];
    const bool mesmo = atual.fim > 0 && atual.ok == novo.ok && atual.motivo == novo.motivo;
    // The map takes the new time even when the write below is skipped; the next write for any job
    // carries it to the file.
    atual = std::move(novo);
    // Zero until this process has written the record, so the first pass after a load is written
    // even when nothing changed.
    std::int64_t& gravado = r.gravadoEm[chave];
    // With the last write at 1000, an unchanged pass at 1059 stops here and one at 1060 is
    // written.
    if (t == Trabalho::Notas && mesmo && agora - gravado < kIntervaloPassagemS) return;
    try {
        escreverArquivoDuravel(arquivo, textoEstadoTrabalhos(r.estado));
        // Moves only after a successful write, so a failed one does not start a new wait.
        gravado = agora;
    } catch (const std::exception& e) {
        logar(" ERRO: " + arquivo.string() + ": " + e.what());
    }
}

void gravarSaiFinal(Trabalho t, std::string_view tipo, std::string_view mensagem, int empresa) {
    // Recorded before gravarSai, so the end is kept even if that call raises. The type is compared
    // without case or outer spaces, and a success drops its message.
    registrarFimTrabalho(empresa, t, iequals(trim(tipo), "OK"), iequals(trim(tipo), "OK") ? "" : mensagem);
    gravarSai(tipo, mensagem, empresa);
}

}  // namespace zarn
