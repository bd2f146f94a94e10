// One data export of one company: the table steps into the work file, its publication as retaguarda.db,
// the upload and the site sync, with "AGUARDE" and then "ok" or "erro" in the company's sai.txt.
#pragma once
#include <filesystem>

namespace zarn {

void atualizarAll(const std::filesystem::path& pPath, int pIDEmp);

// How often the publication is tried, 60 s apart, before the run gives up with "erro".
inline constexpr int kTentativasPublicacao = 10;

}  // namespace zarn
