/*
 * Runs a small Python script over the DBF file and turns its printed text into a table of strings.
 * The script and its error output live in a temporary folder that lasts as long as the call. The
 * output is cut into lines and the lines at tabs: three header lines first, then the records. A
 * script that fails or prints fewer than three lines ends in an exception.
 */
#include "DbfreadTable.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "TempDir.h"

namespace zarn::test {

namespace {

// Prints, tab-separated: the encoding; the field names; the types; then one line per record of
// repr() values. Tabs and newlines inside values are escaped by repr().
const char* const kScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
print(t.encoding)
print('\t'.join(f.name for f in t.fields))
print('\t'.join(f.type + '(' + str(f.length) + (',' + str(f.decimal_count) if f.type in 'NF' else '') + ')' for f in t.fields))
for r in t:
    print('\t'.join(repr(v) for v in r.values()))
)PY";

// Empty pieces are kept, so positions still match the field names: "a", tab, tab, "b" gives three
// parts, the middle one empty. An empty line gives one empty part.
std::vector<std::string> partes(const std::string& linha) {
    std::vector<std::string> r;
    size_t ini = 0;
    for (;;) {
        size_t p = linha.find('\t', ini);
        r.push_back(linha.substr(ini, p == std::string::npos ? std::string::npos : p - ini));
        if (p == std::string::npos) break;
        ini = p + 1;
    }
    return r;
}

}  // namespace

TabelaDbfread lerComDbfread(const std::filesystem::path& arquivo) {
    TempDir tmp;
    escreverArquivo(tmp / "ler.py", kScript);
    const std::string cmd = std::string(kPython) + " '" + (tmp / "ler.py").string() + "' '" + arquivo.string() +
                            "' 2>'" + (tmp / "erro.txt").string() + "'";
    // The deleter closes the pipe if reading throws.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) throw std::runtime_error("cannot run python3");
    std::string saida;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) saida.append(buf, n);
    // release() takes the pipe away from the deleter, so it is closed once, here, where the exit
    // status is needed.
    const int rc = pclose(p.release());
    if (rc != 0)
        throw std::runtime_error("dbfread failed on " + arquivo.string() + ": " + lerArquivo(tmp / "erro.txt"));

    std::vector<std::string> linhas;
    size_t ini = 0;
    // A newline at the end adds no empty line, and a last line without one is still taken.
    while (ini < saida.size()) {
        size_t fim = saida.find('\n', ini);
        if (fim == std::string::npos) fim = saida.size();
        linhas.push_back(saida.substr(ini, fim - ini));
        ini = fim + 1;
    }
    // A table without records prints exactly three lines and is accepted.
    if (linhas.size() < 3) throw std::runtime_error("dbfread gave no header for " + arquivo.string());
    TabelaDbfread t;
    t.codificacao = linhas[0];
    t.campos = partes(linhas[1]);
    t.tipos = partes(linhas[2]);
    for (size_t i = 3; i < linhas.size(); ++i) {
        std::vector<std::string> v = partes(linhas[i]);
        std::map<std::string, std::string> reg;
        // Values pair with names by position, stopping at the shorter of the two lists.
        for (size_t c = 0; c < t.campos.size() && c < v.size(); ++c) reg[t.campos[c]] = v[c];
        t.registros.push_back(std::move(reg));
    }
    return t;
}

}  // namespace zarn::test
