// The few operating-system calls of the core: the TCP port test, the running program's folder and where the
// installed templates lie.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zarn {

// Whether a TCP connection to the dotted IPv4 address and port can be opened (false for a bad address).
bool portaTcpAberta(std::uint16_t porta, std::string_view enderecoIPv4);

// The folder of the running program's executable (the current folder when the system does not say).
std::filesystem::path pastaDoExecutavel();

// Where the template `nome` (a file or folder relative to the templates' place: "tmp_retaguarda.db",
// "data") lies: beside the program (the build tree) when it is there, otherwise in ../share/zarn/ relative
// to the program's folder (the installed layout). When neither has it, the path beside the program, so
// that the error names the usual place.
std::filesystem::path localizarModelo(const std::filesystem::path& pastaPrograma, const std::filesystem::path& nome);
std::filesystem::path localizarModelo(const std::filesystem::path& nome);  // beside the running program

}  // namespace zarn
