// The few operating-system calls of the core: the TCP port test.
#pragma once
#include <cstdint>
#include <string_view>

namespace zarn {

// Whether a TCP connection to the dotted IPv4 address and port can be opened (false for a bad address).
bool portaTcpAberta(std::uint16_t porta, std::string_view enderecoIPv4);

}  // namespace zarn
