#include "base/Platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zarn {

bool portaTcpAberta(std::uint16_t porta, std::string_view enderecoIPv4) {
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(porta);
    std::string endereco(enderecoIPv4);
    if (inet_pton(AF_INET, endereco.c_str(), &destino.sin_addr) != 1) return false;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0;
    ::close(s);
    return ok;
}

std::filesystem::path pastaDoExecutavel() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path();
    return std::filesystem::current_path(ec);
}

std::filesystem::path localizarModelo(const std::filesystem::path& pastaPrograma, const std::filesystem::path& nome) {
    std::error_code ec;
    const std::filesystem::path aoLado = pastaPrograma / nome;
    if (std::filesystem::exists(aoLado, ec)) return aoLado;
    const std::filesystem::path instalado = pastaPrograma.parent_path() / "share" / "zarn" / nome;
    if (std::filesystem::exists(instalado, ec)) return instalado;
    return aoLado;
}

std::filesystem::path localizarModelo(const std::filesystem::path& nome) {
    return localizarModelo(pastaDoExecutavel(), nome);
}

}  // namespace zarn
