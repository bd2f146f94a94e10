/*
 * Builds the export tests' input by running Python scripts from the source tree's tests/support
 * folder. A single table is described in a JSON file beside its target, which the script reads;
 * the sample ERP tables need only a folder and options. Both ways go through rodarScript, which
 * throws with the script's output when it exits with an error. The database template is a plain
 * file copy from the build's bin folder.
 */
#include "ErpFixtures.h"

#include <cstdio>
#include <stdexcept>

#include "TempDir.h"

namespace zarn::test {

namespace {

// Quotes one shell argument. Nothing can be escaped inside single quotes, so a quote closes the
// text, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string aspas(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

// Escapes quotes and backslashes alone, so the text must hold no control characters such as
// newlines.
std::string jsonTexto(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

}  // namespace

// `argumentos` enters the shell command as it stands: callers quote each path with aspas() first.
void rodarScript(std::string_view script, const std::string& argumentos) {
    const auto caminho = std::filesystem::path(ZARN_SOURCE_DIR) / "tests" / "support" / script;
    const std::string cmd = std::string(kPython) + " " + aspas(caminho.string()) + " " + argumentos + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string saida;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) saida.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error(cmd + " failed:\n" + saida);
}

void criarDbf(const std::filesystem::path& arquivo, std::string_view campos, std::string_view registrosJson,
              std::string_view codepage, std::string_view apagadosJson) {
    // The whole file name is kept, so x.dbf is described in x.dbf.json.
    const auto descricao = arquivo.parent_path() / (arquivo.filename().string() + ".json");
    // The records and the deleted list go in unquoted and must already be valid JSON; the other
    // values are turned into JSON strings here.
    escreverArquivo(descricao, "{\"path\": " + jsonTexto(arquivo.string()) + ", \"fields\": " + jsonTexto(campos) +
                                   ", \"codepage\": " + jsonTexto(codepage) + ", \"records\": " +
                                   std::string(registrosJson) + ", \"deleted\": " + std::string(apagadosJson) + "}");
    rodarScript("dbf_fixture.py", aspas(descricao.string()));
    std::filesystem::remove(descricao);
}

void gerarTabelasErp(const std::filesystem::path& pasta, const std::string& opcoes) {
    rodarScript("erp_tables.py", aspas(pasta.string()) + " " + opcoes);
}

std::filesystem::path modeloRetaguarda() { return std::filesystem::path(ZARN_BIN_DIR) / "tmp_retaguarda.db"; }

std::filesystem::path copiarModelo(const std::filesystem::path& pasta) {
    const auto destino = pasta / "tmp_retaguarda.db";
    std::filesystem::copy_file(modeloRetaguarda(), destino, std::filesystem::copy_options::overwrite_existing);
    return destino;
}

}  // namespace zarn::test
