// The few operating-system calls of the core: the TCP port test and the running program's folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zarn {

// Whether a TCP connection to the dotted IPv4 address and port can be opened (false for a bad address).
bool portaTcpAberta(std::uint16_t porta, std::string_view enderecoIPv4);

// The folder of the running program's executable (the current folder when the system does not say).
std::filesystem::path pastaDoExecutavel();

}  // namespace zarn
