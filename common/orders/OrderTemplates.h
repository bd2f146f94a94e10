// The field lists of the three ERP order file templates (pedidos_tmp.dbf, it_ped_tmp.dbf, st_ped_tmp.dbf)
// and their generation. The build generates the templates into the program's data folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "dbf/DbfFormat.h"

namespace zarn {

struct ModeloDbf {
    std::string arquivo;           // template file name in the data folder
    std::vector<DbfCampo> campos;  // in table order
};

// The three templates, in the order pedidos, it_ped, st_ped.
const std::vector<ModeloDbf>& modelosPedidos();

// Writes the three empty templates into `pasta` (created when missing), in cp1252.
void gerarModelosPedidos(const std::filesystem::path& pasta);

}  // namespace zarn
