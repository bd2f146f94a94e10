// A private MariaDB server for tests: its own data folder (a copy of a template made once per build tree
// with mariadb-install-db), listening on 127.0.0.1 on a free port and on a socket in that folder, with the
// database `zarn` and the user `zarn` with a password. Never touches a system-wide server.
#pragma once
#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Certificados.h"

namespace zarn::test {

class MariaDbServer {
public:
    static constexpr const char* kUsuario = "zarn";
    static constexpr const char* kSenha = "zarn-Teste-7";
    static constexpr const char* kBanco = "zarn";

    // The server of this test executable: started on first use, stopped and removed at exit. Its log is
    // printed when a test fails.
    static MariaDbServer& compartilhado();

    // The folder of the server template (ZARN_TEST_MODELO_DIR, else the build tree's), and the template
    // itself: made by the first caller under an exclusive lock, then reused. Throws std::runtime_error.
    static std::filesystem::path pastaModelo();
    static std::filesystem::path prepararModelo();

    MariaDbServer();   // prepares the data folder; does not start
    ~MariaDbServer();  // stops the server and removes its folder
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Serves TLS from the next start on, with certificates made now in the server's folder (tls()).
    // `exigir`: require_secure_transport=ON, so that a connection in clear text is refused.
    void ativarTls(bool exigir = true);
    const std::optional<Certificados>& tls() const { return tls_; }

    // Starts it (on the same port after a stop); throws std::runtime_error when it is not ready in 60 s.
    void start();
    // Stops it cleanly (SIGTERM) and waits.
    void stop();
    // Kills it (SIGKILL) as a crash would, without a shutdown; start() recovers it.
    void matar();
    bool rodando() const { return pid_ > 0; }

    std::string host() const { return "127.0.0.1"; }
    int porta() const { return porta_; }
    std::filesystem::path socket() const;
    std::string log() const;  // the server's error log

    // Runs statements as root over the socket; throws std::runtime_error with the server's message.
    void executar(std::string_view sql) const;
    // The rows of a query as root, values as text (nullopt = NULL).
    std::vector<std::vector<std::optional<std::string>>> consultar(std::string_view sql) const;

    // Writes the site keys of section DADOS (SERVER, USER, SENHA scrambled, PORT) into an ini file,
    // keeping its other lines.
    void escreverIni(const std::filesystem::path& arquivo) const;

private:
    std::filesystem::path pasta_;
    pid_t pid_ = -1;
    int porta_ = 0;
    std::optional<Certificados> tls_;
    bool exigirTls_ = false;
};

}  // namespace zarn::test
