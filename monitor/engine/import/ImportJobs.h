// The monitor's import pieces that the trigger loop's hooks call: the shared connection, its company
// prefix, the hand-over between two imports, the worker's start and the replay of stillCommit.xml.
#pragma once
#include <filesystem>
#include <string>

namespace zarn {

// Creates gConexao when it does not exist (first on the import tick). Throws when it cannot be created.
void garantirConexaoImportacao();
// The company prefix of the next import (gConexao.Cnpj).
void definirCnpjImportacao(const std::string& cnpj);
// Frees the previous import's gPedidos and gItens and clears gImportacaoFinalizada (before each import in trigger mode).
void prepararImportacaoPedidos();
// Starts the import worker TTPedidos on its own thread; it sets gImportacaoFinalizada when it ends.
void iniciarImportacaoPedidos();
// In invoice mode: loads `arquivo` into gStillCommit and marks its orders as taken by the ERP
// (ComitarTrivoLeu on a connection of its own). True when the site took them; the caller deletes the
// file then. Throws on error.
bool comitarStillCommitXml(const std::filesystem::path& arquivo);

}  // namespace zarn
