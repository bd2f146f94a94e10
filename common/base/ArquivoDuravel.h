// Files that reach their final name whole: written beside it under a temporary name, flushed to the disk,
// then renamed over it, and the folder flushed, so that a kill or a power cut leaves the old file or the
// new one, never a cut one.
#pragma once
#include <filesystem>
#include <string_view>

namespace zarn {

// How a replacement treats what stands at the final name. The default replaces the name itself (a link
// there is replaced, never written through) and makes a fresh file whose mode comes from the umask.
struct ProtecaoArquivo {
    bool seguirLink = false;       // a final name that is a symbolic link: the link's target is replaced
    bool manterDono = false;       // an existing file keeps its mode and owner (the owner when we may set it)
    unsigned int modoNovo = 0666;  // mode of a file made where none existed (exact when manterDono is set)
};

// For files that hold passwords (monitor.ini, config.ini): links followed, mode and owner kept, a new
// file readable by its owner only; the file is never readable by others while it is being written.
inline constexpr ProtecaoArquivo kArquivoComSegredo{true, true, 0600};

// The file a write of `final` reaches: `final` itself, or the target at the end of its symbolic links
// (a relative link resolved from the link's folder). Throws ErroArquivo on a loop of links.
std::filesystem::path destinoDeLinks(const std::filesystem::path& final);

// Writes `conteudo` to `final` durably, through a temporary of our own (base/ArquivoSeguro). Throws
// ErroArquivo naming the file; the temporary is removed.
void escreverArquivoDuravel(const std::filesystem::path& final, std::string_view conteudo,
                            const ProtecaoArquivo& protecao = {});

// Flushes a file's data and metadata to the disk; false when it cannot be opened or flushed.
bool sincronizarArquivo(const std::filesystem::path& arquivo);
// Flushes a folder's entries (renames, creations) to the disk; false when it cannot.
bool sincronizarPasta(const std::filesystem::path& pasta);

}  // namespace zarn
