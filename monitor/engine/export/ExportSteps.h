// The table steps of a data export and the work file's compaction. Each works on the export's
// connections (ExportContext.h), takes the company's export folder and number, and raises on failure.
#pragma once
#include <filesystem>

namespace zarn {

void atualizarUsuarios(const std::filesystem::path& pPath, int pIDEmp);
void atualizarProdutos(const std::filesystem::path& pPath, int pIDEmp);
// A failing batch is reported ("erro" in sai.txt and the log) and the step goes on.
void atualizarClientes(const std::filesystem::path& pPath, int pIDEmp);
void atualizarEmpresa(const std::filesystem::path& pPath, int pIDEmp);
void atualizarParametros(const std::filesystem::path& pPath, int pIDEmp);
void otimizarBanco();

// Rows per transaction of the product and client steps.
inline constexpr int kLinhasPorLote = 200;

}  // namespace zarn
