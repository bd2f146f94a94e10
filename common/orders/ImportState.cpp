/*
 * Holds the single instances of the import's shared flags and objects, and releases the objects in
 * one call.
 */
#include "orders/ImportState.h"

#include "db/Conexao.h"
#include "db/DataSet.h"
#include "orders/Pedidos.h"

namespace zarn {

std::atomic<bool> gImportando{false};
std::atomic<bool> gImportacaoFinalizada{false};
std::atomic<int> gEmpresaAtual{0};
std::string gPathImportAtual;

std::unique_ptr<TConexao> gConexao;
std::unique_ptr<TPedidos> gPedidos;
std::unique_ptr<TItens> gItens;
std::unique_ptr<TStatusPedidos> gStatusPedidos;
std::unique_ptr<DataSet> gStillCommit;

// The connection is freed last, after the objects read through it; the flags keep their values.
void liberarEstadoImportacao() {
    gStatusPedidos.reset();
    gItens.reset();
    gPedidos.reset();
    gStillCommit.reset();
    gConexao.reset();
}

}  // namespace zarn
