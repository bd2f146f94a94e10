/*
 * Computes MD5 digests through OpenSSL's EVP interface, for text in one call and for files block
 * by block, so memory use does not grow with file size. Both helpers feed a single-use digest
 * object that refuses further calls once its result is taken.
 */
#include "publish/Md5.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"

namespace zarn {

struct Md5::Estado {
    EVP_MD_CTX* ctx = nullptr;
    bool fechado = false;
    // Runs even when the Md5 constructor throws, as estado_ is complete by then; freeing a null
    // context does nothing.
    ~Estado() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : estado_(std::make_unique<Estado>()) {
    estado_->ctx = EVP_MD_CTX_new();
    if (!estado_->ctx || EVP_DigestInit_ex(estado_->ctx, EVP_md5(), nullptr) != 1) throw Erro("MD5 is not available");
}

Md5::~Md5() = default;

void Md5::add(const void* dados, std::size_t tamanho) {
    if (estado_->fechado) throw Erro("MD5 digest already finished");
    if (tamanho > 0 && EVP_DigestUpdate(estado_->ctx, dados, tamanho) != 1) throw Erro("MD5 update failed");
}

std::string Md5::hex() {
    if (estado_->fechado) throw Erro("MD5 digest already finished");
    unsigned char bin[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(estado_->ctx, bin, &n) != 1) throw Erro("MD5 final failed");
    estado_->fechado = true;
    static const char* digitos = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * n);
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: byte 0x3A gives "3" and then "A".
        out += digitos[bin[i] >> 4];
        out += digitos[bin[i] & 0x0F];
    }
    return out;
}

std::string md5Texto(std::string_view dados) {
    Md5 m;
    m.add(dados);
    return m.hex();
}

std::string md5DeArquivo(const std::filesystem::path& arquivo) {
    std::FILE* f = abrirRegularStdio(arquivo);  // no link followed: a regular file only
    // Closes the file on every exit, including when add() or the read error throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guarda(f, std::fclose);
    Md5 m;
    std::vector<unsigned char> bloco(256 * 1024);
    for (;;) {
        std::size_t n = std::fread(bloco.data(), 1, bloco.size(), f);
        if (n > 0) m.add(bloco.data(), n);
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // one block takes a second read of 0 bytes to end.
        if (n < bloco.size()) {
            if (std::ferror(f)) throw ErroArquivo("Não foi possível ler o arquivo \"" + arquivo.string() + "\"");
            break;
        }
    }
    return m.hex();
}

}  // namespace zarn
