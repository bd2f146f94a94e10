#include "MariaDbServer.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Crypt.h"
#include "IniFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace zarn::test {

namespace {

const char* kMariadbd = "/usr/sbin/mariadbd";
const char* kInstallDb = "/usr/bin/mariadb-install-db";

int portaLivre() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        throw std::runtime_error("no free port");
    int p = ntohs(a.sin_port);
    ::close(s);
    return p;
}

pid_t lancar(const std::vector<std::string>& args, const fs::path& saida) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        int fd = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool rodandoComoRoot() { return ::geteuid() == 0; }

std::vector<std::string> argumentosServidor(const fs::path& pasta, int porta) {
    std::vector<std::string> a = {kMariadbd,
                                  "--no-defaults",
                                  "--datadir=" + (pasta / "data").string(),
                                  "--socket=" + (pasta / "mysql.sock").string(),
                                  "--pid-file=" + (pasta / "mariadbd.pid").string(),
                                  "--log-error=" + (pasta / "error.log").string(),
                                  "--tmpdir=" + pasta.string(),
                                  "--port=" + std::to_string(porta),
                                  "--bind-address=127.0.0.1",
                                  "--skip-name-resolve",
                                  "--skip-log-bin",
                                  "--character-set-server=utf8mb4",
                                  "--collation-server=utf8mb4_general_ci",
                                  "--innodb-buffer-pool-size=32M",
                                  "--innodb-log-file-size=16M",
                                  "--innodb-flush-log-at-trx-commit=0",
                                  "--innodb-doublewrite=0",
                                  "--max-allowed-packet=64M",
                                  "--performance-schema=OFF"};
    if (rodandoComoRoot()) a.push_back("--user=root");
    return a;
}

MYSQL* conectarRoot(const fs::path& sock, std::string* erro = nullptr) {
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, nullptr, "root", "", nullptr, 0, sock.c_str(), CLIENT_MULTI_STATEMENTS)) {
        if (erro) *erro = mysql_error(m);
        mysql_close(m);
        return nullptr;
    }
    return m;
}

void esperarPronto(pid_t pid, const fs::path& pasta) {
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limite) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) throw std::runtime_error("mariadbd ended at start-up");
        if (fs::exists(pasta / "mysql.sock")) {
            if (MYSQL* m = conectarRoot(pasta / "mysql.sock")) {
                mysql_close(m);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("mariadbd not ready in 60 s");
}

void pararProcesso(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void rodarRoot(const fs::path& sock, std::string_view sql) {
    std::string erro;
    MYSQL* m = conectarRoot(sock, &erro);
    if (!m) throw std::runtime_error("cannot connect as root: " + erro);
    std::unique_ptr<MYSQL, void (*)(MYSQL*)> guarda(m, mysql_close);
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(m));
    do {
        if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    } while (mysql_next_result(m) == 0);
    if (mysql_errno(m)) throw std::runtime_error(mysql_error(m));
}

// The initialised data folder with the database and the user, made once per machine and mariadbd build.
fs::path modelo() {
    struct stat st {};
    ::stat(kMariadbd, &st);
    fs::path base = fs::temp_directory_path() /
                    ("zarn-mariadb-modelo-" + std::to_string(::geteuid()) + "-" + std::to_string(st.st_mtime));
    if (fs::exists(base / "pronto")) return base;
    fs::path tmp = base.string() + ".tmp." + std::to_string(::getpid());
    fs::remove_all(tmp);
    fs::create_directories(tmp / "data");
    std::vector<std::string> inst = {kInstallDb,
                                     "--no-defaults",
                                     "--datadir=" + (tmp / "data").string(),
                                     "--auth-root-authentication-method=normal",
                                     "--skip-test-db",
                                     "--skip-name-resolve"};
    if (rodandoComoRoot()) inst.push_back("--user=root");
    pid_t p = lancar(inst, tmp / "install.log");
    int status = 0;
    ::waitpid(p, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mariadb-install-db failed: " + lerArquivo(tmp / "install.log"));
    pid_t srv = lancar(argumentosServidor(tmp, portaLivre()), tmp / "stdout.log");
    try {
        esperarPronto(srv, tmp);
        std::string u = MariaDbServer::kUsuario, s = MariaDbServer::kSenha;
        rodarRoot(tmp / "mysql.sock",
                  std::string("CREATE DATABASE ") + MariaDbServer::kBanco +
                      " CHARACTER SET utf8mb4;"
                      "CREATE USER '" + u + "'@'%' IDENTIFIED BY '" + s + "';"
                      "CREATE USER '" + u + "'@'localhost' IDENTIFIED BY '" + s + "';"
                      "GRANT ALL PRIVILEGES ON *.* TO '" + u + "'@'%';"
                      "GRANT ALL PRIVILEGES ON *.* TO '" + u + "'@'localhost';");
    } catch (...) {
        pararProcesso(srv);
        throw;
    }
    pararProcesso(srv);
    fs::remove(tmp / "mysql.sock");
    escreverArquivo(tmp / "pronto", "ok");
    std::error_code ec;
    fs::rename(tmp, base, ec);  // another test executable may have made it first
    if (ec) fs::remove_all(tmp, ec);
    return base;
}

MariaDbServer* gCompartilhado = nullptr;

// Prints the shared server's log under a failed test.
class RelatorioDeFalhas : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& info) override {
        if (gCompartilhado && info.result() && info.result()->Failed())
            std::cerr << "---- mariadbd log (" << gCompartilhado->socket().parent_path().string() << ") ----\n"
                      << gCompartilhado->log() << "---- end of mariadbd log ----\n";
    }
};

const bool gRelatorioInstalado = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RelatorioDeFalhas);
    return true;
}();

}  // namespace

MariaDbServer& MariaDbServer::compartilhado() {
    // Set once, inside the guarded initialisation: test threads may ask for the server at the same time.
    static std::unique_ptr<MariaDbServer> servidor = [] {
        auto s = std::make_unique<MariaDbServer>();
        s->start();
        gCompartilhado = s.get();
        return s;
    }();
    (void)gRelatorioInstalado;
    return *servidor;
}

MariaDbServer::MariaDbServer() {
    mysql_library_init(0, nullptr, nullptr);
    fs::path m = modelo();
    char nome[] = "/tmp/zarn-mdb-XXXXXX";
    if (!::mkdtemp(nome)) throw std::runtime_error("cannot create the server's folder");
    pasta_ = nome;
    fs::copy(m / "data", pasta_ / "data", fs::copy_options::recursive);
}

MariaDbServer::~MariaDbServer() {
    if (gCompartilhado == this) gCompartilhado = nullptr;
    stop();
    std::error_code ec;
    fs::remove_all(pasta_, ec);
}

void MariaDbServer::start() {
    if (pid_ > 0) return;
    for (int tentativa = 0;; ++tentativa) {
        if (porta_ == 0 || tentativa > 0) porta_ = portaLivre();
        auto args = argumentosServidor(pasta_, porta_);
        if (tls_) {
            args.push_back("--ssl-ca=" + tls_->ca.string());
            args.push_back("--ssl-cert=" + tls_->cert.string());
            args.push_back("--ssl-key=" + tls_->chave.string());
            if (exigirTls_) args.push_back("--require-secure-transport=ON");
        }
        pid_ = lancar(args, pasta_ / "stdout.log");
        try {
            esperarPronto(pid_, pasta_);
            return;
        } catch (const std::exception& e) {
            pid_ = -1;
            if (tentativa >= 2) throw std::runtime_error(std::string(e.what()) + "\n" + log());
        }
    }
}

void MariaDbServer::ativarTls(bool exigir) {
    if (!tls_) tls_ = gerarCertificados(pasta_ / "tls");
    exigirTls_ = exigir;
}

void MariaDbServer::stop() {
    if (pid_ <= 0) return;
    pararProcesso(pid_);
    pid_ = -1;
}

void MariaDbServer::matar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

fs::path MariaDbServer::socket() const { return pasta_ / "mysql.sock"; }

std::string MariaDbServer::log() const {
    std::error_code ec;
    if (!fs::exists(pasta_ / "error.log", ec)) return {};
    return lerArquivo(pasta_ / "error.log");
}

void MariaDbServer::executar(std::string_view sql) const { rodarRoot(socket(), sql); }

std::vector<std::vector<std::optional<std::string>>> MariaDbServer::consultar(std::string_view sql) const {
    std::string erro;
    MYSQL* m = conectarRoot(socket(), &erro);
    if (!m) throw std::runtime_error("cannot connect as root: " + erro);
    std::unique_ptr<MYSQL, void (*)(MYSQL*)> guarda(m, mysql_close);
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(m));
    std::vector<std::vector<std::optional<std::string>>> linhas;
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) return linhas;
    unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        unsigned long* tam = mysql_fetch_lengths(r);
        std::vector<std::optional<std::string>> l;
        for (unsigned i = 0; i < n; ++i)
            l.push_back(row[i] ? std::optional<std::string>(std::string(row[i], tam[i])) : std::nullopt);
        linhas.push_back(std::move(l));
    }
    mysql_free_result(r);
    return linhas;
}

void MariaDbServer::escreverIni(const fs::path& arquivo) const {
    IniFile ini(arquivo);
    ini.writeString("DADOS", "SERVER", host());
    ini.writeString("DADOS", "USER", kUsuario);
    ini.writeString("DADOS", "SENHA", zarn::Crypt("C", kSenha));
    ini.writeString("DADOS", "PORT", std::to_string(porta_));
    ini.save();
}

}  // namespace zarn::test
