/*
 * Names exceptions for the log: the program's own through their virtual classe(), a few standard
 * ones by a dynamic_cast onto the same names.
 */
#include "base/Errors.h"

#include <filesystem>
#include <new>

namespace zarn {

std::string nomeClasse(const std::exception& e) {
    if (auto* z = dynamic_cast<const Erro*>(&e)) return z->classe();
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return "ErroArquivo";
    // std::stoi and its like throw these two types.
    if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::out_of_range*>(&e))
        return "ErroConversao";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "ErroMemoria";
    return "Exception";
}

std::string descreverErro(const std::exception& e) { return nomeClasse(e) + "-" + e.what(); }

}  // namespace zarn
