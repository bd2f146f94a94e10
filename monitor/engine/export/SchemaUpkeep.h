// Brings an older mobile database work file up to the current columns (on the export's connection).
#pragma once

namespace zarn {

// Each group of columns is added when none of its marker columns exists yet. The user table's groups are
// guarded one by one (an error is logged and the next group runs); the others raise.
void verificarEstruturaUsuarios();
void verificarEstruturaProdutos();
void verificarEstruturaClientes();
// Also creates the table `parametros` with its first eleven columns when it is missing.
void verificarEstruturaParametros();

}  // namespace zarn
