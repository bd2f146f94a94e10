// A line-preserving ini file: reads like the Windows profile API (names without regard to case, quotes
// around a value dropped) and writes back only the keys it was asked to change, with CRLF lines.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

class IniFile {
public:
    // An empty file when `path` does not exist; throws ErroArquivo when it exists and cannot be read.
    explicit IniFile(std::filesystem::path path);
    // Parses text already in memory (no file behind it until save()).
    static IniFile fromText(std::string_view text, std::filesystem::path path = {});

    const std::filesystem::path& path() const { return path_; }

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // "1"/"0" and the words true/false; anything else gives def.
    bool readBool(std::string_view section, std::string_view key, bool def) const;
    bool hasSection(std::string_view section) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    void eraseKey(std::string_view section, std::string_view key);

    std::string text() const;  // the whole file as it would be saved
    // Writes the file whole through a temporary file; throws ErroArquivo on failure. A link is followed
    // (its target is written), an existing file keeps its mode and owner, a new one is made mode 0600.
    void save() const;

private:
    IniFile() = default;
    void parse(std::string_view text);
    // Index of the line "[section]", or npos.
    size_t findSection(std::string_view section) const;
    // Index of the key's line inside the section starting at `sec`, or npos.
    size_t findKey(size_t sec, std::string_view key) const;
    size_t sectionEnd(size_t sec) const;

    std::filesystem::path path_;
    std::vector<std::string> lines_;
};

}  // namespace zarn
