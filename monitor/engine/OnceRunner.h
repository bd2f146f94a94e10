// The --once run: serves what the trigger folders hold at its start, one company per tick, then returns.
#pragma once

namespace zarn {

class MonitorEngine;

// Export ticks until no export.txt is left, then import ticks until no import.txt can be served (invoice
// mode: a replay tick when stillCommit.xml is there, then one import tick). Stops early when a tick
// leaves the folders as they were, so a trigger that cannot be removed never loops.
// True when every job it ran ended "ok": false when one told "erro" to its sai.txt, when a trigger could
// not be served (a tick left it where it was), or when the monitor was not monitoring (no settings).
bool executarUmaVez(MonitorEngine& engine);

}  // namespace zarn
