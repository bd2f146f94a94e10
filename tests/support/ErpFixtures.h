// DBF fixtures for the export tests: tables written by python3-dbf from a JSON description, the sample
// ERP tables of erp_tables.py, and the installed mobile database template.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::test {

// Runs a script of tests/support with Debian's python3; throws when it fails (its output in the message).
void rodarScript(std::string_view script, const std::string& argumentos);

// Writes one table with python3-dbf; `json` as dbf_fixture.py describes (the "path" key is added).
void criarDbf(const std::filesystem::path& arquivo, std::string_view campos, std::string_view registrosJson,
              std::string_view codepage = "cp1252", std::string_view apagadosJson = "[]");

// The sample tables in `pasta` (options as erp_tables.py takes them, e.g. "--produtos 450").
void gerarTabelasErp(const std::filesystem::path& pasta, const std::string& opcoes = {});

// build/bin/tmp_retaguarda.db, and a copy of it as `pasta`/tmp_retaguarda.db.
std::filesystem::path modeloRetaguarda();
std::filesystem::path copiarModelo(const std::filesystem::path& pasta);

}  // namespace zarn::test
