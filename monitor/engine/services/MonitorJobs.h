// The jobs that the trigger loop starts. The engine only decides when; these do the work. Tests replace
// them to observe the loop; the program uses SartelJobs.
#pragma once
#include <filesystem>
#include <string>

namespace zarn {

class MonitorJobs {
public:
    virtual ~MonitorJobs() = default;

    // On the export tick: true when the export.txt in `pasta` asks for images (and the image list is
    // read), false for a data export. Throws when the request cannot be classified.
    virtual bool criarListaImagens(const std::filesystem::path& pasta) = 0;
    virtual void atualizarImg(const std::filesystem::path& pasta, int empresa) = 0;
    virtual void atualizarAll(const std::filesystem::path& pasta, int empresa) = 0;

    // First on the import tick: make sure gConexao exists; then its company prefix for the import.
    virtual void garantirConexao() = 0;
    virtual void definirCnpjConexao(const std::string& cnpj) = 0;
    // Frees the previous import's order objects (before each import in trigger mode).
    virtual void prepararImportacao() = 0;
    // Starts the import worker; it sets gImportacaoFinalizada when it ends, whatever the outcome.
    virtual void iniciarImportacao() = 0;
    // In invoice mode: replays the read commits of `arquivo` (stillCommit.xml); true when the site
    // took them. Throws on error.
    virtual bool comitarStillCommit(const std::filesystem::path& arquivo) = 0;

    // Before an import and at start-up: finishes or removes a set of order files left unfinished in the
    // import folder `pasta` of the company with this CNPJ (ConjuntoArquivosPedidos.h). False while a
    // pending set waits for the site: no import may run in that folder then.
    virtual bool recuperarPedidos(const std::filesystem::path& pasta, const std::string& cnpj) {
        (void)pasta;
        (void)cnpj;
        return true;
    }

    // The invoice watcher's thread, for the program's life when the invoice system is on.
    virtual void iniciarVigiaNotas() = 0;
    virtual void pararVigiaNotas() = 0;
};

// The first line of export.txt, trimmed, asks for a data export when it is empty or "EXPORTAR DADOS".
bool pedidoDeDados(const std::filesystem::path& exportTxt);

}  // namespace zarn
