/*
 * Replaces a file's whole content through an ArquivoNovo: the name is resolved first, the
 * temporary is made beside the resolved name, owner and mode are settled on its open descriptor,
 * and only then are the bytes written and published. The flush helpers open a path, call fsync and
 * report the result as a bool instead of throwing; ArquivoNovo::publicar() uses the folder one
 * after its rename.
 */
#include "base/ArquivoDuravel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"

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

// A bare name such as "config.ini" has an empty parent, which open() would refuse, so "." stands
// for it.
fs::path pastaDe(const fs::path& arquivo) {
    fs::path pasta = arquivo.parent_path();
    return pasta.empty() ? fs::path(".") : pasta;
}

}  // namespace

// Each pass follows one link: /a/x pointing to ../b/y gives /a/../b/y, tested in turn. A name with
// nothing there is not a link, so it is returned and a new file can be made at it.
fs::path destinoDeLinks(const fs::path& final) {
    fs::path atual = final;
    for (int passos = 0; passos < 40; ++passos) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(atual, ec))) return atual;
        fs::path alvo = fs::read_symlink(atual, ec);
        if (ec) throw ErroArquivo("Não foi possível ler o link \"" + atual.string() + "\": " + ec.message());
        atual = alvo.is_absolute() ? alvo : pastaDe(atual) / alvo;
    }
    throw ErroArquivo("Não foi possível gravar o arquivo \"" + final.string() + "\": links demais em sequência");
}

bool sincronizarArquivo(const fs::path& arquivo) { return sincronizarDescritor(arquivo, O_RDONLY | O_NOFOLLOW); }

bool sincronizarPasta(const fs::path& pasta) { return sincronizarDescritor(pasta, O_RDONLY | O_DIRECTORY); }

void escreverArquivoDuravel(const fs::path& nome, std::string_view conteudo, const ProtecaoArquivo& protecao) {
    const fs::path final = protecao.seguirLink ? destinoDeLinks(nome) : nome;
    const bool protegido = protecao.manterDono;
    ArquivoNovo novo(final, protegido ? 0600 : protecao.modoNovo);
    if (protegido) {
        struct stat st {};
        const bool existia = ::stat(final.c_str(), &st) == 0;
        if (existia) {
            // The owner can be given back only with the right to do so; the group where we belong to it.
            if (::fchown(novo.fd(), st.st_uid, st.st_gid) != 0 &&
                ::fchown(novo.fd(), static_cast<uid_t>(-1), st.st_gid) != 0) {
                // Left as ours: the mode below still keeps other users out as before.
            }
        }
        // Set after fchown, because a change of owner can clear the set-user-ID and set-group-ID
        // bits. fchmod also ignores the umask, so the mode is applied exactly.
        if (::fchmod(novo.fd(), existia ? (st.st_mode & 07777) : protecao.modoNovo) != 0)
            throw ErroArquivo("Não foi possível gravar o arquivo \"" + final.string() + "\": " + std::strerror(errno));
    }
    novo.escrever(conteudo);
    novo.publicar();
}

}  // namespace zarn
