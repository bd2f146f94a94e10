// The log lines of the order classes: written in the monitor only (the order desk keeps no log).
#pragma once
#include <string_view>

namespace zarn {

// Never raising (a log that cannot be written has nowhere else to go).
bool registraLog();  // the program is the monitor
void logOrdens(std::string_view texto, bool gravar = true);
void logOrdensData(std::string_view texto, bool gravar = true);

}  // namespace zarn
