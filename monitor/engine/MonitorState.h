// Program-wide state of the monitor that the engine owns (the import's state is in ImportState.h).
#pragma once

namespace zarn {

// An export run (data or images) is in progress; set and tested on the window's thread only.
extern bool gExportando;

}  // namespace zarn
