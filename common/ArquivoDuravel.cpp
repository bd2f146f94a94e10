/*
 * Makes file writes durable through two routes that end alike. escreverArquivoDuravel writes a
 * text to a temporary sibling and renames it, while substituirDuravel takes a file that already
 * exists and flushes it first. Both rename only after the contents reached the disk, then flush
 * the folder through pastaDe.
 */
#include "ArquivoDuravel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Errors.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

bool sincronizarDescritor(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

fs::path pastaDe(const fs::path& arquivo) {
    fs::path pasta = arquivo.parent_path();
    // A bare name such as "sai.txt" has an empty parent, which open() would refuse; "." is the
    // folder it resolves to.
    return pasta.empty() ? fs::path(".") : pasta;
}

}  // namespace

fs::path nomeTemporario(const fs::path& final) {
    fs::path tmp = final;
    // Appends to the whole name, without a separator: "sai.txt" gives "sai.txt.tmp".
    tmp += ".tmp";
    return tmp;
}

bool sincronizarArquivo(const fs::path& arquivo) { return sincronizarDescritor(arquivo, O_RDONLY); }

bool sincronizarPasta(const fs::path& pasta) { return sincronizarDescritor(pasta, O_RDONLY | O_DIRECTORY); }

void substituirDuravel(const fs::path& pronto, const fs::path& final) {
    if (!sincronizarArquivo(pronto))
        throw ErroArquivo("Cannot write file \"" + final.string() + "\": " + std::strerror(errno));
    std::error_code ec;
    fs::rename(pronto, final, ec);
    if (ec) throw ErroArquivo("Cannot write file \"" + final.string() + "\": " + ec.message());
    // The result is dropped: the new file is already in place by now.
    sincronizarPasta(pastaDe(final));
}

void escreverArquivoDuravel(const fs::path& final, std::string_view conteudo) {
    const fs::path tmp = nomeTemporario(final);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw ErroArquivo("Cannot create file \"" + final.string() + "\": " + std::strerror(errno));
    const char* p = conteudo.data();
    size_t resta = conteudo.size();
    int erro = 0;
    while (resta > 0) {
        ssize_t n = ::write(fd, p, resta);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in and ends the loop.
            erro = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        resta -= static_cast<size_t>(n);
    }
    if (erro == 0 && ::fsync(fd) != 0) erro = errno;
    if (::close(fd) != 0 && erro == 0) erro = errno;
    std::string motivo = erro ? std::strerror(erro) : "";
    std::error_code ec;
    if (erro == 0) {
        fs::rename(tmp, final, ec);
        if (!ec) {
            sincronizarPasta(pastaDe(final));
            return;
        }
        motivo = ec.message();
    }
    // motivo already holds the reason, so reusing ec here loses nothing.
    fs::remove(tmp, ec);
    throw ErroArquivo("Cannot write file \"" + final.string() + "\": " + motivo);
}

}  // namespace zarn
