// The site sync worker of an export run: products, clients and users of the run's company brought in
// line with retaguarda.db, then the rotation of retaguarda.db.old. It reports through the run record,
// log.txt, the company's sai.txt and the monitor window (updated on the window's thread).
#pragma once
#include <filesystem>
#include <functional>

#include "base/ArquivoSeguro.h"
#include "sync/TRecExportacao.h"

namespace zarn {

// The worker's whole run on the calling thread; sets run.vpStop as its last act.
void executarSincronizacaoSite(TRecExportacao& run);
// Starts executarSincronizacaoSite on a thread of its own (the previous worker's thread, long finished,
// is released first). The caller waits for run.vpStop.
void iniciarTrabalhadorSincronizacao(TRecExportacao& run);

// The rotation of the old copy in `pasta`: retaguarda.db.old is made anew from retaguarda.db and replaces
// the previous one in one rename (whole at every moment, so both branches of criarOld do the same and no
// .old1 backup is kept; a leftover .old1 is removed). When retaguarda.db is a file of our own
// (publish/CopiaBanco.h) the new old copy is a second name of it (a hard link), otherwise a whole copy.
// Goes on whatever a file operation returns (failures are logged; the previous old copy then stays).
// Returns the previous old copy replaced by the link, still open (empty otherwise): its blocks are freed
// at its last close, which the caller puts where the time it takes costs nobody.
ArquivoAberto rotacionarOld(const std::filesystem::path& pasta, bool criarOld);

// Told the name of each of the worker's steps as it ends, on the worker's thread, for a benchmark's
// per-step times: "verificação" (the checks of retaguarda.db and of its old copy), "exclusões" (the
// product step's deletion check), "produtos", "clientes", "usuários", "rotação" and "fim" (the run told,
// run.vpStop just set; what the worker does after it, the release of the replaced old copy, follows).
// None by default.
void definirObservadorEtapas(std::function<void(const char* etapa)> f);

// Runs `f` on the window's thread and waits for it (directly when called there or without an
// application object).
void executarNaJanela(const std::function<void()>& f);

}  // namespace zarn
