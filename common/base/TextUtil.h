// Small text helpers: trimming, case, number and date-time forms used across the system.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

std::string trim(std::string_view s);
std::string upper(std::string_view s);                 // ASCII letters only
std::string lower(std::string_view s);                 // ASCII letters only
bool iequals(std::string_view a, std::string_view b);  // ASCII case-insensitive
bool contains(std::string_view hay, std::string_view needle);
bool startsWith(std::string_view s, std::string_view prefix);
std::vector<std::string> split(std::string_view s, char sep);
// `s` with every control character (0x00-0x1F and 0x7F: NUL, TAB, CR, LF, dBASE's end mark 0x1A) as a blank.
std::string controlesParaEspacos(std::string_view s);

// A whole number written in decimal, blanks around it allowed; throws ErroConversao otherwise.
long long paraInteiro(std::string_view s);

// Numbers in their C form ("." as decimal separator, no thousands separator), whatever the process's locale:
// the locale only shapes what a person reads, through Qt's formatting.
// A decimal number, blanks around it and a leading "+" allowed; nullopt when the whole text is not one.
std::optional<double> lerReal(std::string_view s);
// The shortest text that reads back to v ("1234.5", "1e-07").
std::string textoReal(double v);
// Fixed notation with `decimais` decimals, rounded as printf's "%.*f" rounds ("1234.50").
std::string textoFixo(double v, int decimais);

// "dd/mm/yyyy hh:mm:ss", the system's short date and long time form, in local time.
std::string dataHoraTexto(std::chrono::system_clock::time_point t);
std::string agoraTexto();

}  // namespace zarn
