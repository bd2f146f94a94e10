// The few operating-system calls of the core: the TCP port test, the running program's folder, where the
// installed templates lie and the programs' home folder when none is given.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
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

// The home folder (settings, log, state) of a program started without --home, never the program's own
// folder: the service's state folder that systemd gives in STATE_DIRECTORY (its first entry when it names
// several), otherwise the user's data folder, $XDG_DATA_HOME/zarn (~/.local/share/zarn when XDG_DATA_HOME is
// unset or not absolute, as the XDG base directory rules say). Empty when no home can be named.
struct AmbienteCasa {
    const char* stateDirectory = nullptr;  // STATE_DIRECTORY
    const char* xdgDataHome = nullptr;     // XDG_DATA_HOME
    const char* home = nullptr;            // HOME (else the user's entry in the password database)
};
std::filesystem::path pastaCasaPadrao(const AmbienteCasa& ambiente);
std::filesystem::path pastaCasaPadrao();  // from the process's environment

// Makes the default home when it is missing, the folders it adds private to the user (0700, as the XDG rules
// ask of the data folder). False with the reason in `erro`.
bool criarPastaCasa(const std::filesystem::path& pasta, std::string& erro);

}  // namespace zarn
