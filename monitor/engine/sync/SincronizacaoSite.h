// The site sync worker of an export run: products, clients and users of the run's company brought in
// line with retaguarda.db, then the rotation of retaguarda.db.old. It reports through the run record,
// log.txt, the company's sai.txt and the monitor window (updated on the window's thread).
#pragma once
#include <filesystem>
#include <functional>

#include "export/TRecExportacao.h"

namespace zarn {

// The worker's whole run on the calling thread; sets run.vpStop as its last act.
void executarSincronizacaoSite(TRecExportacao& run);
// Starts executarSincronizacaoSite on a thread of its own (the previous worker's thread, long finished,
// is released first). The caller waits for run.vpStop.
void iniciarTrabalhadorSincronizacao(TRecExportacao& run);

// The rotation of the old copy in `pasta`: with criarOld, retaguarda.db.old is made anew from
// retaguarda.db; otherwise the previous old copy is kept as .old1 while it is replaced, then removed.
// Goes on whatever a file operation returns (failures are logged).
void rotacionarOld(const std::filesystem::path& pasta, bool criarOld);

// Runs `f` on the window's thread and waits for it (directly when called there or without an
// application object).
void executarNaJanela(const std::function<void()>& f);

}  // namespace zarn
