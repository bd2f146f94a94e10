// Engine services the monitor's jobs use: the attached view, processing pending window messages during
// long work, and sleeping (replaceable so that tests run the loop without waiting).
#pragma once
#include <functional>

#include "services/MonitorView.h"

namespace zarn {

// The view the engine reports to; a view that does nothing when none is attached.
MonitorView& visao();
void definirVisao(MonitorView* v);  // nullptr: back to the silent view

// Processes the pending events of the window thread's event loop (no-op without an application object).
void processarMensagens();

// Sleeps `ms` milliseconds on the calling thread (the window thread sleeps as the trigger protocol says).
void dormir(int ms);
// Tests replace the sleep (for example to record the sleeps); an empty function restores the real one.
void definirDormir(std::function<void(int)> f);

}  // namespace zarn
