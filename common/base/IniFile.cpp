/*
 * Keeps an ini file as a list of raw lines and finds sections and keys by scanning that list anew
 * at each call, so there is no index to keep in step with edits. Reads go through value(), which
 * readString and readBool build on. A write replaces or inserts lines and leaves the others,
 * comments included, as they were. Changes stay in memory until save() hands text() to the durable
 * writer.
 */
#include "base/IniFile.h"

#include <fstream>
#include <sstream>

#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

// The section name of a "[name]" line, or nothing.
std::optional<std::string> sectionName(std::string_view line) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    // What follows the bracket is ignored: "[ abc ] x" gives "abc".
    return trim(std::string_view(t).substr(1, close - 1));
}

bool isComment(std::string_view t) { return !t.empty() && (t[0] == ';' || t[0] == '#'); }

// Splits "key=value"; false for lines that hold no key.
bool keyValue(std::string_view line, std::string& key, std::string& value) {
    std::string t = trim(line);
    if (t.empty() || isComment(t) || t[0] == '[') return false;
    // The first '=' splits, so "a=b=c" gives key "a" and value "b=c". A ';' further along the line
    // stays part of the value.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = trim(std::string_view(t).substr(0, eq));
    value = trim(std::string_view(t).substr(eq + 1));
    return !key.empty();
}

// Quotes around a value, which a read takes off.
bool entreAspas(std::string_view v) {
    // The size test keeps a lone quote character from counting as a pair.
    return v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''));
}

// A value that would not read back as it is (blanks around it, which a read trims, or quotes around it,
// which a read drops) is written inside a pair of double quotes, which the read takes off again.
std::string valorEscrito(std::string_view v) {
    if (trim(v) == v && !entreAspas(v)) return std::string(v);
    // A value that already has quotes gets a second pair: "x" is written as ""x"", and value()
    // takes off just the outer one.
    return "\"" + std::string(v) + "\"";
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw ErroArquivo("Não foi possível abrir o arquivo \"" + path_.string() + "\"");
    std::stringstream ss;
    ss << in.rdbuf();
    parse(ss.str());
}

IniFile IniFile::fromText(std::string_view text, std::filesystem::path path) {
    IniFile f;
    f.path_ = std::move(path);
    f.parse(text);
    return f;
}

void IniFile::parse(std::string_view text) {
    lines_.clear();
    // With the UTF-8 mark left in, a header on the first line would not begin with '[' and its
    // section would not be found. text() does not put the mark back.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t start = 0;
    // A final line break adds no empty line, because start then equals the size and the loop ends.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

size_t IniFile::findSection(std::string_view section) const {
    // The first section of that name wins; a later one with the same name is not searched.
    for (size_t i = 0; i < lines_.size(); ++i)
        if (auto n = sectionName(lines_[i]); n && iequals(*n, section)) return i;
    return npos;
}

size_t IniFile::sectionEnd(size_t sec) const {
    size_t i = sec + 1;
    while (i < lines_.size() && !sectionName(lines_[i])) ++i;
    return i;
}

size_t IniFile::findKey(size_t sec, std::string_view key) const {
    std::string k, v;
    // The first line with the key wins, and reads, writes and erasures all act on that one.
    for (size_t i = sec + 1, end = sectionEnd(sec); i < end; ++i)
        if (keyValue(lines_[i], k, v) && iequals(k, key)) return i;
    return npos;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    size_t sec = findSection(section);
    if (sec == npos) return std::nullopt;
    size_t i = findKey(sec, key);
    if (i == npos) return std::nullopt;
    std::string k, v;
    // The result needs no test, since findKey accepted this same line through keyValue.
    keyValue(lines_[i], k, v);
    if (entreAspas(v)) v = v.substr(1, v.size() - 2);
    return v;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = value(section, key);
    return v ? *v : std::string(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    auto v = value(section, key);
    if (!v) return def;
    if (*v == "1" || iequals(*v, "true")) return true;
    if (*v == "0" || iequals(*v, "false")) return false;
    // A key that is present but empty or holds another word counts as not set.
    return def;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != npos; }

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + "=" + valorEscrito(value);
    size_t sec = findSection(section);
    if (sec == npos) {
        // Sets the new section apart with one blank line, unless the file is empty or already ends
        // in one.
        if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::move(line));
        return;
    }
    size_t i = findKey(sec, key);
    if (i != npos) {
        // The whole line is replaced, so the key takes the caller's spelling and blanks around '='
        // go.
        lines_[i] = std::move(line);
        return;
    }
    // After the section's last non-blank line, so a blank line before the next section stays there.
    size_t end = sectionEnd(sec);
    while (end > sec + 1 && trim(lines_[end - 1]).empty()) --end;
    // With the header at index 0, a key at 1, a blank at 2 and the next header at 3, end drops
    // from 3 to 2 and the new line lands before the blank.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseKey(std::string_view section, std::string_view key) {
    size_t sec = findSection(section);
    if (sec == npos) return;
    if (size_t i = findKey(sec, key); i != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l;
        // Every line gets CRLF, the last one too, so a file read with bare LF endings is saved
        // with CRLF throughout.
        out += "\r\n";
    }
    return out;
}

// Both programs' ini files hold scrambled passwords: a save keeps the file's protection.
void IniFile::save() const { escreverArquivoDuravel(path_, text(), kArquivoComSegredo); }

}  // namespace zarn
