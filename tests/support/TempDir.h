// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
std::string lerArquivo(const std::filesystem::path& p);
void escreverArquivo(const std::filesystem::path& p, std::string_view conteudo);

// Debian's own interpreter, which has the python3-* packages the tests use.
inline constexpr const char* kPython = "/usr/bin/python3";

}  // namespace zarn::test
