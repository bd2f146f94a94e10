// MD5 (RFC 1321) of bytes and of files, as 32 upper-case hexadecimal digits; files are read in blocks.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zarn {

// Incremental digest: add() any number of times, then hex() once.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void add(const void* dados, std::size_t tamanho);
    void add(std::string_view dados) { add(dados.data(), dados.size()); }
    // Ends the digest: 32 upper-case hexadecimal digits. No add() may follow.
    std::string hex();

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

std::string md5Texto(std::string_view dados);

// The MD5 of a file's bytes. Throws ErroArquivo when the file cannot be opened or read.
std::string md5DeArquivo(const std::filesystem::path& arquivo);

}  // namespace zarn
