// Reads a dBASE file with python3-dbfread, an independent reader, for tests of the files we write.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zarn::test {

struct TabelaDbfread {
    std::string codificacao;          // the code page dbfread chose from the language byte
    std::vector<std::string> campos;  // field names as stored
    std::vector<std::string> tipos;   // "N(18,4)", "C(40)", ...
    // One map per record: field name -> Python repr of the value dbfread gives (2.5, 0, 'text', None).
    std::vector<std::map<std::string, std::string>> registros;
};

// Throws std::runtime_error when dbfread cannot read the file.
TabelaDbfread lerComDbfread(const std::filesystem::path& arquivo);

}  // namespace zarn::test
