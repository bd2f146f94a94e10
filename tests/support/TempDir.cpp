/*
 * File helpers for tests: a scoped temporary folder and a scoped umask, both undone by their
 * destructors, and functions that read, write, link and inspect files.
 */
#include "TempDir.h"

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zarn::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        auto p = base / ("zarn-test-" + std::to_string(rd()));
        // False means the name is already taken, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string lerArquivo(const std::filesystem::path& p) {
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void escreverArquivo(const std::filesystem::path& p, std::string_view conteudo) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
}

UmaskDoTeste::UmaskDoTeste(unsigned int umask) : antes_(::umask(static_cast<mode_t>(umask))) {}

UmaskDoTeste::~UmaskDoTeste() { ::umask(static_cast<mode_t>(antes_)); }

unsigned int modoDe(const std::filesystem::path& p) {
    struct stat st {};
    // 0 also stands for a file that cannot be examined. The mask drops the file type: 0100644
    // gives 0644.
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return static_cast<unsigned int>(st.st_mode & 07777);
}

std::filesystem::path plantarLink(const std::filesystem::path& link, const std::filesystem::path& vitima,
                                  std::string_view conteudo) {
    escreverArquivo(vitima, conteudo);
    std::filesystem::create_symlink(vitima, link);
    return vitima;
}

}  // namespace zarn::test
