/*
 * Reads and replaces files by way of open descriptors, so that checks and later work concern one
 * file even if its name changes hands meanwhile. The abrirRegular family goes through
 * abrirRegularCom, which refuses links and anything but regular files. For new content,
 * ArquivoNovo creates a randomly named sibling, takes bytes through escrever(), and publicar()
 * flushes and renames it; ligarArquivoSeguro renames a hard link from the same kind of temporary
 * name. removerTemporariosDeixados recognises leftovers by that name pattern.
 */
#include "base/ArquivoSeguro.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "base/ArquivoDuravel.h"
#include "base/Errors.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// These two fix the shape of a temporary name, as in "x.dbf.0a1b2c3d4e5f.tmp".
// removerTemporariosDeixados matches on them, so after a change here it no longer finds leftovers
// of the old shape.
constexpr std::string_view kFimTemporario = ".tmp";
constexpr size_t kDigitosAleatorios = 12;

// Six random bytes give twelve hex digits, high half first: 0x3F becomes "3f". random_device fills
// the bytes when getrandom fails or returns fewer than asked.
std::string parteAleatoria() {
    unsigned char bytes[kDigitosAleatorios / 2];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device rd;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rd());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += kHex[b >> 4];
        s += kHex[b & 0xF];
    }
    return s;
}

fs::path pastaDe(const fs::path& arquivo) {
    fs::path pasta = arquivo.parent_path();
    return pasta.empty() ? fs::path(".") : pasta;
}

// write() may accept only part of the data, so the loop advances by what was taken and repeats a
// call cut short by a signal. A return of 0 sets no errno and could repeat for ever, so it is
// reported as EIO.
bool escreverTudo(int fd, std::string_view dados, int& erro) {
    const char* p = dados.data();
    size_t resta = dados.size();
    while (resta > 0) {
        ssize_t n = ::write(fd, p, resta);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            erro = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        resta -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Closes the descriptor held so far before taking the other's; soltar() leaves the source at -1,
// so only one object closes it. Without the self test, a move onto itself would close the
// descriptor and keep nothing.
Descritor& Descritor::operator=(Descritor&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.soltar();
    }
    return *this;
}

Descritor::~Descritor() {
    if (fd_ >= 0) ::close(fd_);
}

int Descritor::soltar() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// Fills `aberto` only on success; on a failure after the open, `d` closes the descriptor on the
// way out.
bool abrirRegularCom(const fs::path& arquivo, int acesso, ArquivoAberto& aberto, std::string& motivo) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the open; it is refused by fstat below.
    int fd = ::open(arquivo.c_str(), acesso | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        motivo = errno == ELOOP ? "é um link simbólico" : std::strerror(errno);
        return false;
    }
    Descritor d(fd);
    struct stat st {};
    // Asked of the descriptor and not of the name, so the type checked and the info handed out
    // belong to the very file that was opened.
    if (::fstat(fd, &st) != 0) {
        motivo = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        motivo = "não é um arquivo comum";
        return false;
    }
    // O_NONBLOCK was wanted only for the open itself; the flag is taken off so that callers get an
    // ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    aberto.descritor = std::move(d);
    aberto.info = st;
    return true;
}

ArquivoAberto abrirRegularOuFalhar(const fs::path& arquivo, int acesso) {
    ArquivoAberto aberto;
    std::string motivo;
    if (!abrirRegularCom(arquivo, acesso, aberto, motivo))
        throw ErroArquivo("Não foi possível abrir o arquivo \"" + arquivo.string() + "\": " + motivo);
    return aberto;
}

}  // namespace

bool abrirRegular(const fs::path& arquivo, ArquivoAberto& aberto, std::string& motivo) {
    return abrirRegularCom(arquivo, O_RDONLY, aberto, motivo);
}

ArquivoAberto abrirRegular(const fs::path& arquivo) { return abrirRegularOuFalhar(arquivo, O_RDONLY); }

// Without O_CREAT or O_TRUNC the file must already exist, and its content is kept.
ArquivoAberto abrirRegularParaEscrever(const fs::path& arquivo) { return abrirRegularOuFalhar(arquivo, O_RDWR); }

std::FILE* abrirRegularStdio(const fs::path& arquivo) {
    ArquivoAberto aberto = abrirRegular(arquivo);
    std::FILE* f = ::fdopen(aberto.descritor.fd(), "rb");
    if (!f) throw ErroArquivo("Não foi possível abrir o arquivo \"" + arquivo.string() + "\": " + std::strerror(errno));
    // The stream now owns the descriptor, so it is given up here and fclose alone closes it. When
    // fdopen fails, `aberto` still owns it and closes it during the throw.
    aberto.descritor.soltar();
    return f;
}

std::string lerArquivoRegular(const fs::path& arquivo, std::uintmax_t limite) {
    ArquivoAberto aberto = abrirRegular(arquivo);
    const auto tamanho = static_cast<std::uintmax_t>(aberto.info.st_size);
    auto demais = [&] {
        return ErroArquivo("Não foi possível ler o arquivo \"" + arquivo.string() + "\": maior que " +
                           std::to_string(limite) + " bytes");
    };
    // This size is the one at opening, and the file may grow while it is read, so the loop tests
    // the limit again before each append. With a limit of 100, a file of 90 bytes passes here, but
    // is refused below if it has grown to 120.
    if (tamanho > limite) throw demais();
    std::string conteudo;
    conteudo.reserve(static_cast<size_t>(tamanho));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(aberto.descritor.fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw ErroArquivo("Não foi possível ler o arquivo \"" + arquivo.string() + "\": " + std::strerror(errno));
        if (n == 0) break;
        if (conteudo.size() + static_cast<size_t>(n) > limite) throw demais();
        conteudo.append(buf, static_cast<size_t>(n));
    }
    return conteudo;
}

// lstat judges a link itself and not its target. Any lstat failure, not only a missing name, gives
// false.
bool naoRegular(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

// O_EXCL refuses a name already taken, and only that error is worth another random name, up to 16
// tries; a missing folder, say, would fail the same way each time. Building the name from `final`
// keeps both in one folder, as the later rename needs.
ArquivoNovo::ArquivoNovo(const fs::path& final, unsigned int modo) : final_(final) {
    for (int tentativa = 0; tentativa < 16; ++tentativa) {
        tmp_ = final_;
        tmp_ += "." + parteAleatoria() + std::string(kFimTemporario);
        int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
        if (fd >= 0) {
            descritor_ = Descritor(fd);
            return;
        }
        if (errno != EEXIST) break;
    }
    throw ErroArquivo("Não foi possível criar o arquivo \"" + final_.string() + "\": " + std::strerror(errno));
}

// publicado_ is also set after a failed publicar(), which has already removed the temporary
// itself.
ArquivoNovo::~ArquivoNovo() {
    if (publicado_) return;
    descritor_ = Descritor();
    ::unlink(tmp_.c_str());
}

void ArquivoNovo::escrever(std::string_view dados) {
    int erro = 0;
    if (!descritor_)
        throw ErroArquivo("Não foi possível gravar o arquivo \"" + final_.string() + "\": arquivo fechado");
    if (!escreverTudo(descritor_.fd(), dados, erro))
        throw ErroArquivo("Não foi possível gravar o arquivo \"" + final_.string() + "\": " + std::strerror(erro));
}

// Closed by hand because close() can report a late write error, which the destructor of Descritor
// would drop. A second call finds -1 and does nothing.
void ArquivoNovo::fechar() {
    int fd = descritor_.soltar();
    if (fd >= 0 && ::close(fd) != 0)
        throw ErroArquivo("Não foi possível gravar o arquivo \"" + final_.string() + "\": " + std::strerror(errno));
}

// The fsync comes before the rename so that the final name never leads to content not yet flushed;
// the folder is flushed after it so that the rename itself lasts. Call it once: on success or
// failure the object is left without a descriptor, and a later escrever() throws.
void ArquivoNovo::publicar() {
    std::string motivo;
    int fd = descritor_.soltar();
    if (fd < 0) {
        // Closed for a writer that reopened it by name: flushed by name, without following a link.
        fd = ::open(tmp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) motivo = std::strerror(errno);
    Descritor aberto(fd);
    if (fd >= 0 && ::fsync(fd) != 0) motivo = std::strerror(errno);
    if (motivo.empty()) {
        // rename(2) replaces the name at `final`: a link there is replaced, its target untouched.
        if (::rename(tmp_.c_str(), final_.c_str()) == 0) {
            publicado_ = true;
            sincronizarPasta(pastaDe(final_));
            // Still the same file, since a rename changes the name and not the open descriptor. If
            // fstat fails, publicado() gives an all-zero record.
            if (::fstat(fd, &publicado_info_) != 0) publicado_info_ = {};
            return;
        }
        motivo = std::strerror(errno);
    }
    ::unlink(tmp_.c_str());
    publicado_ = true;  // nothing left to remove
    throw ErroArquivo("Não foi possível gravar o arquivo \"" + final_.string() + "\": " + motivo);
}

// Copies in blocks until read() returns 0. Nothing is published here, so after a throw the
// temporary stays with `para`, whose owner decides its fate.
void copiarConteudo(const fs::path& origem, ArquivoNovo& para) {
    const fs::path& destino = para.final();
    ArquivoAberto de;
    std::string motivo;
    if (!abrirRegular(origem, de, motivo))
        throw ErroArquivo("Não foi possível copiar \"" + origem.string() + "\" para \"" + destino.string() +
                          "\": " + motivo);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(de.descritor.fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw ErroArquivo("Não foi possível copiar \"" + origem.string() + "\" para \"" + destino.string() +
                              "\": " + std::strerror(errno));
        if (n == 0) break;
        para.escrever(std::string_view(buf, static_cast<size_t>(n)));
    }
}

// If the copy throws, `para` is destroyed unpublished and removes its temporary, leaving `destino`
// untouched.
void copiarArquivoSeguro(const fs::path& origem, const fs::path& destino) {
    ArquivoNovo para(destino);
    copiarConteudo(origem, para);
    para.publicar();
}

std::optional<struct stat> ligarArquivoSeguro(const fs::path& origem, const fs::path& destino,
                                              const std::function<bool(const struct stat&)>& aceitar,
                                              ArquivoAberto* substituido) {
    const auto falha = [&](const std::string& motivo) {
        return ErroArquivo("Não foi possível ligar \"" + origem.string() + "\" a \"" + destino.string() +
                           "\": " + motivo);
    };
    // Emptied first so that an early return or a throw leaves nothing stale in the caller's
    // object; a descriptor it held is closed here.
    if (substituido) *substituido = ArquivoAberto();
    // Held open to the end: while it is open its inode number cannot be reused, so the device and
    // inode comparison below is conclusive, and the last fstat reads the same file.
    ArquivoAberto de;
    std::string motivo;
    if (!abrirRegular(origem, de, motivo)) throw falha(motivo);
    if (!aceitar(de.info)) return std::nullopt;
    fs::path tmp;
    for (int tentativa = 0;; ++tentativa) {
        tmp = destino;
        tmp += "." + parteAleatoria() + std::string(kFimTemporario);
        if (::link(origem.c_str(), tmp.c_str()) == 0) break;
        // Only a taken name is tried again, with `tentativa` running from 0 to 15. A hard link
        // cannot cross file systems, so an `origem` on another one fails at once.
        if (errno != EEXIST || tentativa >= 15) throw falha(std::strerror(errno));
    }
    // The name may have been replaced since it was opened: only the file opened is put in place.
    struct stat ligado {};
    if (::lstat(tmp.c_str(), &ligado) != 0 || ligado.st_dev != de.info.st_dev || ligado.st_ino != de.info.st_ino) {
        ::unlink(tmp.c_str());
        throw falha("o arquivo mudou enquanto era ligado");
    }
    // rename(2) between two names of one file does nothing: the temporary name would stay.
    struct stat ja {};
    const bool haNome = ::lstat(destino.c_str(), &ja) == 0;
    ArquivoAberto anterior;
    if (haNome && ja.st_dev == ligado.st_dev && ja.st_ino == ligado.st_ino) {
        ::unlink(tmp.c_str());
    } else {
        // The file about to lose this name, held open for the caller who asked for it; one that cannot be
        // opened so (replaced by a link meanwhile, no permission) is simply not handed back.
        std::string motivoAnterior;
        // Opened before the rename, while the name still leads to the old file; afterwards it
        // could no longer be reached by this name.
        if (substituido && haNome && S_ISREG(ja.st_mode))
            static_cast<void>(abrirRegular(destino, anterior, motivoAnterior));
        if (::rename(tmp.c_str(), destino.c_str()) != 0) {
            // Saved first because the unlink may overwrite errno.
            const int erro = errno;
            ::unlink(tmp.c_str());
            throw falha(std::strerror(erro));
        }
    }
    sincronizarPasta(pastaDe(destino));
    struct stat depois {};
    if (::fstat(de.descritor.fd(), &depois) != 0) throw falha(std::strerror(errno));
    if (substituido) *substituido = std::move(anterior);
    return depois;
}

// For "a.db" the prefix is "a.db.", so a match has 5 + 12 + 4 = 21 characters:
// "a.db.0a1b2c3d4e5f.tmp" is removed and "a.db.old.tmp" stays. A temporary still being written has
// the same form, so call this only when no ArquivoNovo for the same name is in progress. A folder
// that cannot be read ends the loop through `ec`.
int removerTemporariosDeixados(const fs::path& final) {
    const std::string prefixo = final.filename().string() + ".";
    std::error_code ec;
    int removidos = 0;
    for (fs::directory_iterator it(pastaDe(final), ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        // The exact length is tested first, which keeps the offsets used by the later tests inside
        // the name.
        if (nome.size() != prefixo.size() + kDigitosAleatorios + kFimTemporario.size()) continue;
        if (nome.compare(0, prefixo.size(), prefixo) != 0) continue;
        if (nome.compare(nome.size() - kFimTemporario.size(), kFimTemporario.size(), kFimTemporario) != 0) continue;
        const std::string_view meio(nome.data() + prefixo.size(), kDigitosAleatorios);
        if (meio.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
        if (::unlink(it->path().c_str()) == 0) ++removidos;
    }
    return removidos;
}

}  // namespace zarn
