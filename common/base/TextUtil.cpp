/*
 * Text helpers for trimming, ASCII case, splitting, and converting numbers and times. The number
 * parsers trim first and then require the whole remaining text to be used; paraInteiro throws on
 * failure where lerReal returns nothing. Numbers go through from_chars and to_chars, so the locale
 * never changes the decimal point.
 */
#include "base/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "base/Errors.h"

namespace zarn {

static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Changes only ASCII letters; the bytes of accented letters pass through, which keeps UTF-8 text
// intact.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for a negative char, which bytes from 0x80 up can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Empty parts are kept: "a;;b" gives "a", "" and "b", "a;" gives "a" and "", and empty text gives
// one empty part, so the result is never empty.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

std::string controlesParaEspacos(std::string_view s) {
    std::string r(s);
    // Tabs and line breaks become spaces too, one for one, so the length stays the same. Without
    // the unsigned cast, bytes from 0x80 up could be negative and be replaced as well.
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return r;
}

long long paraInteiro(std::string_view s) {
    std::string t = trim(s);
    long long v = 0;
    const char* first = t.data();
    if (!t.empty() && t[0] == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
    // The test on ptr refuses leftovers such as "12a" or "3.0", where from_chars succeeds but
    // stops early.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
        throw ErroConversao("'" + std::string(s) + "' não é um número inteiro válido");
    return v;
}

std::optional<double> lerReal(std::string_view s) {
    std::string t = trim(s);
    const char* first = t.data();
    if (!t.empty() && t[0] == '+') ++first;
    if (first != t.data() && t.size() > 1 && t[1] == '-') return std::nullopt;  // "+-1"
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
    // "1,5" is refused, as reading stops at the comma. from_chars also accepts "inf" and "nan", so
    // a result need not be finite.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string textoReal(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 0.1 gives "0.1". 64 characters are more than that form can need.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string textoFixo(double v, int decimais) {
    // A negative count is taken as 0, which also keeps the buffer size below from shrinking.
    decimais = std::max(decimais, 0);
    // The largest double in fixed notation has 309 digits before the point.
    std::string buf(static_cast<std::size_t>(320 + decimais), '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimais);
    if (r.ec != std::errc()) throw ErroConversao("number out of range for fixed notation");
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    return buf;
}

std::string dataHoraTexto(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to localtime_r.
    localtime_s(&tm, &tt);
#else
    localtime_r(&tt, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
    return buf;
}

std::string agoraTexto() { return dataHoraTexto(std::chrono::system_clock::now()); }

}  // namespace zarn
