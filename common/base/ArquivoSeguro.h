// Files of the shared folders handled as data: a file is read only when it is a regular file reached without
// a symbolic link, and a file is written at a fresh temporary name of our own, then renamed over its final
// name, so that a link planted by someone else is never followed, read through or written through.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// An open file descriptor, closed with the object.
class Descritor {
public:
    Descritor() = default;
    explicit Descritor(int fd) : fd_(fd) {}
    Descritor(Descritor&& o) noexcept : fd_(o.soltar()) {}
    Descritor& operator=(Descritor&& o) noexcept;
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int soltar();

private:
    int fd_ = -1;
};

// A regular file opened for reading, with what `fstat` said of it on the open descriptor.
struct ArquivoAberto {
    Descritor descritor;
    struct stat info {};
};

// Opens `arquivo` for reading without following a link at its last part; the open file must be a regular
// file. False with the reason in `motivo` ("é um link simbólico", "não é um arquivo comum", strerror).
bool abrirRegular(const std::filesystem::path& arquivo, ArquivoAberto& aberto, std::string& motivo);
// The same, throwing ErroArquivo naming the file and the reason.
ArquivoAberto abrirRegular(const std::filesystem::path& arquivo);

// Opens `arquivo` for reading and writing in the same way (no link followed, a regular file only): the
// temporary of an ArquivoNovo reopened by name by a writer that needs to read back what it wrote (a DBF
// writer). Throws ErroArquivo naming the file and the reason.
ArquivoAberto abrirRegularParaEscrever(const std::filesystem::path& arquivo);

// A stdio stream over a regular file opened as above ("rb"); throws ErroArquivo. The caller closes it.
std::FILE* abrirRegularStdio(const std::filesystem::path& arquivo);

// The whole content of a regular file opened as above. Throws ErroArquivo, also when it holds more than
// `limite` bytes.
std::string lerArquivoRegular(const std::filesystem::path& arquivo, std::uintmax_t limite = UINTMAX_MAX);

// True when `p` names a symbolic link or anything other than a regular file (nothing there: false).
bool naoRegular(const std::filesystem::path& p);

// A new file made beside `final` at a temporary name of our own (`final` + "." + random + ".tmp", opened with
// O_CREAT|O_EXCL|O_NOFOLLOW, mode 0666 less the umask), then flushed and renamed over `final` by publicar():
// whatever stood at `final` (a file, a link) is replaced, never written through. Until publicar() the
// final name is untouched; an object destroyed unpublished removes its temporary.
class ArquivoNovo {
public:
    // `modo` before the umask; a file that holds secrets passes 0600.
    explicit ArquivoNovo(const std::filesystem::path& final, unsigned int modo = 0666);  // throws ErroArquivo
    ArquivoNovo(const ArquivoNovo&) = delete;
    ArquivoNovo& operator=(const ArquivoNovo&) = delete;
    ~ArquivoNovo();

    int fd() const { return descritor_.fd(); }
    const std::filesystem::path& caminho() const { return tmp_; }
    const std::filesystem::path& final() const { return final_; }

    // Appends `dados`; throws ErroArquivo naming the final file.
    void escrever(std::string_view dados);
    // Closes the temporary without publishing it, for a writer that reopens it by name (a DBF writer, a
    // SQLite copy); publicar() then flushes it by name.
    void fechar();
    // Flushes the file, renames it over the final name, flushes the folder. Throws ErroArquivo; the
    // temporary is removed on failure.
    void publicar();
    // What fstat said of the file after publicar() (the rename included, the last operation of ours on it).
    const struct stat& publicado() const { return publicado_info_; }

private:
    std::filesystem::path final_;
    std::filesystem::path tmp_;
    Descritor descritor_;
    bool publicado_ = false;
    struct stat publicado_info_ {};
};

// Appends the content of the regular file `origem` (opened as above) to `destino`, not yet published.
// Throws ErroArquivo naming both.
void copiarConteudo(const std::filesystem::path& origem, ArquivoNovo& destino);

// Copies the regular file `origem` (opened as above) to `destino` through an ArquivoNovo: the copy takes its
// mode from the umask, never from `origem`. Throws ErroArquivo naming both.
void copiarArquivoSeguro(const std::filesystem::path& origem, const std::filesystem::path& destino);

// Puts the regular file `origem` (opened as above) at `destino` as a second name of the same file, in the way
// of ArquivoNovo: a hard link made at a fresh temporary name beside `destino` (the same form of name), checked
// to be the file opened, renamed over `destino` (a link standing there is replaced), the folder flushed.
// `aceitar` is asked first, with what fstat says of the opened file; when it answers false nothing is made.
// Returns what fstat says of the file after the rename (its last change time is ours), or nothing when
// `aceitar` refused it. For a file that nobody writes in place: both names then hold one file. Throws
// ErroArquivo; `destino` is then as it was.
// With `substituido`, the regular file that stood at `destino` (opened as above just before the rename) is
// handed back still open: when the rename took its last name, its blocks are freed only at its last close,
// by the caller, instead of inside the rename. Left empty when nothing was replaced (no file there, a link
// or anything other than a regular file, `destino` already a name of `origem`, `aceitar` refused) or on
// failure.
std::optional<struct stat> ligarArquivoSeguro(const std::filesystem::path& origem, const std::filesystem::path& destino,
                                              const std::function<bool(const struct stat&)>& aceitar,
                                              ArquivoAberto* substituido = nullptr);

// Removes the temporaries of ArquivoNovo that a kill left beside `final` (only names of that form; a link
// is removed as a name, its target untouched). Returns how many were removed.
int removerTemporariosDeixados(const std::filesystem::path& final);

}  // namespace zarn
