// The order-status step of the export run: the statuses that the ERP returns in ped_st.dbf go to the
// company's orders table on the site, in flushes of up to 51 records, each flush one transaction.
#pragma once
#include <filesystem>

namespace zarn {

class TConexao;

// Reads pPath's PED_ST and updates the site's orders (table prefix: pCon's Cnpj; without pCon a connection
// is made for the call), then deletes ped_st.dbf. A failed flush is logged and its statements wait for
// the next one. Raises when PED_ST cannot be read, a STATUS is no whole number, the prefix is refused or
// the final flush fails; ped_st.dbf then stays.
void atualizarStatusPed(const std::filesystem::path& pPath, int pIDEmp, TConexao* pCon);

}  // namespace zarn
