// Files that reach their final name whole: written beside it under a temporary name, flushed to the disk,
// then renamed over it, and the folder flushed, so that a kill or a power cut leaves the old file or the
// new one, never a cut one.
#pragma once
#include <filesystem>
#include <string_view>

namespace zarn {

// The temporary name used beside `final` while it is written (same folder, so the rename is atomic).
std::filesystem::path nomeTemporario(const std::filesystem::path& final);

// Writes `conteudo` to `final` durably. Throws ErroArquivo naming the file; the temporary is removed.
void escreverArquivoDuravel(const std::filesystem::path& final, std::string_view conteudo);

// Flushes the finished file `pronto` and renames it over `final` (same file system), then flushes the folder.
// Throws ErroArquivo; `pronto` stays where it is on failure.
void substituirDuravel(const std::filesystem::path& pronto, const std::filesystem::path& final);

// Flushes a file's data and metadata to the disk; false when it cannot be opened or flushed.
bool sincronizarArquivo(const std::filesystem::path& arquivo);
// Flushes a folder's entries (renames, creations) to the disk; false when it cannot.
bool sincronizarPasta(const std::filesystem::path& pasta);

}  // namespace zarn
