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

// The process's umask for one scope: the modes of the files the code under test creates follow it.
class UmaskDoTeste {
public:
    explicit UmaskDoTeste(unsigned int umask);
    ~UmaskDoTeste();
    UmaskDoTeste(const UmaskDoTeste&) = delete;
    UmaskDoTeste& operator=(const UmaskDoTeste&) = delete;

private:
    unsigned int antes_;
};

// The permission bits of the file at `p` itself (a link is not followed), as 0644 and the like.
unsigned int modoDe(const std::filesystem::path& p);

// A file of `conteudo` outside the folders under test, and a symbolic link to it at `link`: what a
// planted link would reach. Returns the victim's path.
std::filesystem::path plantarLink(const std::filesystem::path& link, const std::filesystem::path& vitima,
                                  std::string_view conteudo = "intacto");

// Debian's own interpreter, which has the python3-* packages the tests use.
inline constexpr const char* kPython = "/usr/bin/python3";

}  // namespace zarn::test
