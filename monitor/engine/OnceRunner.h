// The --once run: serves what the trigger folders hold at its start, one company per tick, then returns.
#pragma once

namespace zarn {

class MonitorEngine;

// Export ticks until no export.txt is left, then import ticks until no import.txt can be served (invoice
// mode: a replay tick when stillCommit.xml is there, then one import tick). Stops early when a tick
// leaves the folders as they were, so a trigger that cannot be removed never loops.
void executarUmaVez(MonitorEngine& engine);

}  // namespace zarn
