/*
 * Wraps the POSIX calls for testing a port, finding the program's folder and templates, and
 * choosing and creating a home folder. The choice of home works on an AmbienteCasa record, so its
 * rules can be run without touching the process's environment; the overload without arguments
 * fills that record and delegates. Choosing creates nothing: criarPastaCasa does that separately.
 */
#include "base/Platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zarn {

bool portaTcpAberta(std::uint16_t porta, std::string_view enderecoIPv4) {
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(porta);
    std::string endereco(enderecoIPv4);
    // inet_pton takes only dotted addresses and looks up no names, so "localhost" gives false.
    if (inet_pton(AF_INET, endereco.c_str(), &destino.sin_addr) != 1) return false;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // The connect is blocking and sets no time limit of its own, so a host that drops packets
    // holds the caller until the system gives up.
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
    // A program in /usr/bin gives /usr/share/zarn. This counts on pastaPrograma having no trailing
    // slash, since parent_path would then remove only the slash.
    const std::filesystem::path instalado = pastaPrograma.parent_path() / "share" / "zarn" / nome;
    if (std::filesystem::exists(instalado, ec)) return instalado;
    return aoLado;
}

std::filesystem::path localizarModelo(const std::filesystem::path& nome) {
    return localizarModelo(pastaDoExecutavel(), nome);
}

namespace {

bool absoluto(const char* p) { return p && p[0] == '/'; }

}  // namespace

std::filesystem::path pastaCasaPadrao(const AmbienteCasa& a) {
    if (a.stateDirectory && *a.stateDirectory) {
        std::string primeira(a.stateDirectory);
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; without a colon find returns npos and the
        // whole text stays. A relative first entry falls through to the next choice.
        primeira = primeira.substr(0, primeira.find(':'));
        if (absoluto(primeira.c_str())) return primeira;
    }
    if (absoluto(a.xdgDataHome)) return std::filesystem::path(a.xdgDataHome) / "zarn";
    if (absoluto(a.home)) return std::filesystem::path(a.home) / ".local" / "share" / "zarn";
    return {};
}

std::filesystem::path pastaCasaPadrao() {
    AmbienteCasa a{std::getenv("STATE_DIRECTORY"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")};
    std::string casaUsuario;
    if (!absoluto(a.home)) {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* r = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &r) == 0 && r && absoluto(r->pw_dir)) {
            // r->pw_dir points into buf, which ends with this block, and a.home is only a pointer;
            // the copy in casaUsuario keeps the text alive until the call below.
            casaUsuario = r->pw_dir;
            a.home = casaUsuario.c_str();
        }
    }
    return pastaCasaPadrao(a);
}

bool criarPastaCasa(const std::filesystem::path& pasta, std::string& erro) {
    std::error_code ec;
    if (std::filesystem::is_directory(pasta, ec)) return true;
    // From the outermost missing folder inwards, each one made 0700 (less nothing: the umask only removes).
    std::vector<std::filesystem::path> faltam;
    for (std::filesystem::path p = pasta; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        faltam.push_back(p);
        // The root is its own parent, so without this the loop could go on forever.
        if (p == p.parent_path()) break;
    }
    for (auto it = faltam.rbegin(); it != faltam.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder in the meantime. If
        // the name belongs to a file instead, the is_directory test after the loop catches it.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            erro = it->string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!std::filesystem::is_directory(pasta, ec)) {
        erro = pasta.string() + ": not a folder";
        return false;
    }
    return true;
}

}  // namespace zarn
