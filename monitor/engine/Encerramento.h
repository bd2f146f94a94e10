// The program's signals. SIGTERM and SIGINT ask it to end: no new job starts, the job under way may end
// within a bounded time, and when it cannot (a network call waiting on a server that does not answer) it
// is abandoned (TrabalhoEmCurso) and the process ends anyway, so the end never takes longer than
// kEsperaFimMs plus a few file writes. A second stop signal within a second of the first is the same stop;
// a later one abandons the job under way at once. SIGHUP asks for the configuration to be read again.
// The signals are blocked in every thread and taken by one thread of their own (no handler code runs).
#pragma once

namespace zarn {

inline constexpr int kEsperaFimMs = 7000;

// Call first in main, before any other thread exists (threads inherit the blocked signals).
void instalarSinais();
// The program's end has been asked for (also from tests, which set it directly).
bool paradaPedida();
void pedirParada();
// A reload was asked for since the last call (and is cleared by it).
bool recargaPedida();
// The program has ended its own way: the bounded wait stops here. Call last in main.
void fimDoPrograma();

}  // namespace zarn
