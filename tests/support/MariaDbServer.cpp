/*
 * Runs private mariadbd servers for tests from a template data folder that is installed once and
 * copied for each server. prepararModelo builds the template under a file lock, the constructor
 * copies its data to a new folder under /tmp, and start() launches mariadbd there and waits until
 * root can log in through the Unix socket. executar and consultar use the same root login, with a
 * new connection for each call. compartilhado() keeps one started server for the whole program,
 * and a googletest listener prints its log after a failed test.
 */
#include "MariaDbServer.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "TempDir.h"
#include "base/Crypt.h"
#include "base/IniFile.h"

namespace fs = std::filesystem;

namespace zarn::test {

namespace {

const char* kMariadbd = "/usr/sbin/mariadbd";
const char* kInstallDb = "/usr/bin/mariadb-install-db";

// Binds and closes at once, so the answer holds only for that moment. It tries the loopback
// address, the one the servers listen on.
bool portaLivreAgora(int porta) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta));
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A port that is free now, for a server that binds it a moment later (and again after a restart). It is
// drawn below the system's ephemeral range, so the outgoing connections of other tests never take it in
// between; a server that still finds it taken is restarted on another one.
int portaLivre() {
    // The generator is shared by the program's threads, hence the mutex. The process id is mixed
    // into the seed to set apart test programs started together.
    static std::mutex guarda;
    static std::mt19937 sorteio{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::uniform_int_distribution<int> faixa(20000, 32000);
    std::lock_guard trava(guarda);
    // Tries up to 200 random ports from 20000 to 32000, both included, before giving up.
    for (int i = 0; i < 200; ++i)
        if (int p = faixa(sorteio); portaLivreAgora(p)) return p;
    throw std::runtime_error("no free port");
}

// Returns as soon as the child exists. A program that cannot be executed shows up later, as exit
// status 127 from waitpid. The first argument must be a full path, since execv does not search
// PATH.
pid_t lancar(const std::vector<std::string>& args, const fs::path& saida) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        // Appended, so the output of an earlier start stays in the file. If it cannot be opened,
        // the child goes on writing to the test's own output.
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

// Socket, pid file, log and data all lie under `pasta`, so servers running side by side share no
// files. --no-defaults has to stay the first option, or MariaDB does not accept it. The InnoDB
// flush and doublewrite settings give up durability after a crash for speed.
std::vector<std::string> argumentosServidor(const fs::path& pasta, int porta) {
    std::vector<std::string> a = {
        kMariadbd, "--no-defaults", "--datadir=" + (pasta / "data").string(),
        "--socket=" + (pasta / "mysql.sock").string(), "--pid-file=" + (pasta / "mariadbd.pid").string(),
        "--log-error=" + (pasta / "error.log").string(), "--tmpdir=" + pasta.string(),
        "--port=" + std::to_string(porta), "--bind-address=127.0.0.1", "--skip-name-resolve", "--skip-log-bin",
        "--character-set-server=utf8mb4", "--collation-server=utf8mb4_general_ci", "--innodb-buffer-pool-size=32M",
        "--innodb-log-file-size=16M", "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
        "--max-allowed-packet=64M",
        // Strict, as a server installed with its defaults: a text longer than
        // its column is refused, not cut.
        "--sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,"
        "NO_ENGINE_SUBSTITUTION",
        "--performance-schema=OFF"};
    // mariadbd refuses to run as root unless told to by this option.
    if (rodandoComoRoot()) a.push_back("--user=root");
    return a;
}

// Gives null when the login fails, otherwise a connection that the caller must close. Several
// statements separated by semicolons may go in one query.
MYSQL* conectarRoot(const fs::path& sock, std::string* erro = nullptr) {
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, nullptr, "root", "", nullptr, 0, sock.c_str(), CLIENT_MULTI_STATEMENTS)) {
        // Copied before mysql_close, because the text belongs to the connection handle.
        if (erro) *erro = mysql_error(m);
        mysql_close(m);
        return nullptr;
    }
    return m;
}

// Polls every 50 ms for up to 60 s. Whichever way it throws, the child has already ended and been
// reaped, so start() only has to forget its pid.
void esperarPronto(pid_t pid, const fs::path& pasta) {
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limite) {
        int st = 0;
        // Notices a server that died early, for instance on a port already taken, without waiting
        // out the whole limit.
        if (::waitpid(pid, &st, WNOHANG) == pid) throw std::runtime_error("mariadbd ended at start-up");
        if (fs::exists(pasta / "mysql.sock")) {
            // The socket file alone does not prove that the server answers; a login that works
            // does.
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

// Gives the server 600 waits of 50 ms, about 30 s, to shut down in order, then kills it. Either
// way waitpid collects it, so no zombie is left.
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
    // With several statements, each result must be taken before the next one can be read.
    // mysql_next_result gives 0 while more follow, -1 at the end and a positive number on an
    // error, so the error check after the loop tells a failed later statement from a normal end.
    do {
        if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    } while (mysql_next_result(m) == 0);
    if (mysql_errno(m)) throw std::runtime_error(mysql_error(m));
}

// A folder of its own under /tmp (short enough for a socket path), removed when the scope ends.
class PastaCurta {
public:
    explicit PastaCurta(const char* prefixo) {
        // mkdtemp replaces the six X in place, so the name must be a writable string.
        std::string nome = std::string("/tmp/") + prefixo + "-XXXXXX";
        if (!::mkdtemp(nome.data())) throw std::runtime_error("cannot create a folder under /tmp");
        pasta_ = nome;
    }
    ~PastaCurta() {
        // The error_code form keeps the destructor from throwing.
        std::error_code ec;
        fs::remove_all(pasta_, ec);
    }
    // A copy would remove the same folder a second time.
    PastaCurta(const PastaCurta&) = delete;
    PastaCurta& operator=(const PastaCurta&) = delete;
    const fs::path& path() const { return pasta_; }

private:
    fs::path pasta_;
};

// Holds an exclusive lock on a file for the scope: the one process that makes the template.
class TravaExclusiva {
public:
    explicit TravaExclusiva(const fs::path& arquivo) {
        // The lock belongs to the open file, not to the process. Without O_CLOEXEC a mariadbd
        // launched meanwhile would inherit the descriptor and could keep the lock held after this
        // object closes it.
        fd_ = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw std::runtime_error("cannot open the lock " + arquivo.string());
        // A signal can interrupt the wait; only other errors are final.
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) throw std::runtime_error("cannot lock " + arquivo.string());
    }
    ~TravaExclusiva() { ::close(fd_); }  // closing releases the lock
    TravaExclusiva(const TravaExclusiva&) = delete;
    TravaExclusiva& operator=(const TravaExclusiva&) = delete;

private:
    int fd_ = -1;
};

// Runs mariadb-install-db into `tmp`/data and adds the database and the user, with a server of its own.
void instalarModelo(const fs::path& tmp) {
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "tmp");
    std::vector<std::string> inst = {kInstallDb,
                                     "--no-defaults",
                                     "--datadir=" + (tmp / "data").string(),
                                     "--tmpdir=" + (tmp / "tmp").string(),
                                     "--auth-root-authentication-method=normal",
                                     "--skip-test-db",
                                     "--skip-name-resolve"};
    if (rodandoComoRoot()) inst.push_back("--user=root");
    pid_t p = lancar(inst, tmp / "install.log");
    int status = 0;
    ::waitpid(p, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mariadb-install-db failed: " + lerArquivo(tmp / "install.log"));

    // The server's socket, pid and temporary files go to a short folder of its own; its data is the template's.
    PastaCurta trabalho("zarn-mdb-modelo");
    fs::create_directory(trabalho.path() / "data");
    std::vector<std::string> args = argumentosServidor(trabalho.path(), portaLivre());
    // argumentosServidor points at the data folder under the working folder, so that one argument
    // is replaced. The socket stays on the short path, as Linux limits a socket path to 108 bytes.
    for (auto& a : args)
        if (a.rfind("--datadir=", 0) == 0) a = "--datadir=" + (tmp / "data").string();
    pid_t srv = lancar(args, trabalho.path() / "stdout.log");
    try {
        esperarPronto(srv, trabalho.path());
        std::string u = MariaDbServer::kUsuario, s = MariaDbServer::kSenha;
        rodarRoot(trabalho.path() / "mysql.sock", std::string("CREATE DATABASE ") + MariaDbServer::kBanco +
                                                      " CHARACTER SET utf8mb4;"
                                                      "CREATE USER '" +
                                                      u + "'@'%' IDENTIFIED BY '" + s +
                                                      "';"
                                                      "CREATE USER '" +
                                                      u + "'@'localhost' IDENTIFIED BY '" + s +
                                                      "';"
                                                      "GRANT ALL PRIVILEGES ON *.* TO '" +
                                                      u +
                                                      "'@'%';"
                                                      "GRANT ALL PRIVILEGES ON *.* TO '" +
                                                      u + "'@'localhost';");
    } catch (const std::exception& e) {
        pararProcesso(srv);
        // The log is read into the message now, because its folder goes away when `trabalho`
        // leaves scope.
        throw std::runtime_error(std::string(e.what()) + "\n" + lerArquivo(trabalho.path() / "error.log"));
    }
    // The server has to be down before the caller renames the folder and others copy its data
    // files.
    pararProcesso(srv);
}

}  // namespace

fs::path MariaDbServer::pastaModelo() {
    // The environment variable wins over the folder compiled in; an empty value counts as unset.
    if (const char* d = std::getenv("ZARN_TEST_MODELO_DIR"); d && *d) return d;
    return fs::path(ZARN_TEST_MODELO_DIR);
}

// The initialised data folder with the database and the user: made once per build tree and mariadbd
// build, by one process at a time (an exclusive lock beside it); a failed attempt leaves nothing behind.
fs::path MariaDbServer::prepararModelo() {
    struct stat st {};
    ::stat(kMariadbd, &st);
    const fs::path raiz = pastaModelo();
    // User id 1000 and a mariadbd file time of 1700000000 give modelo-1000-1700000000, so
    // replacing the server binary leads to a new template.
    const fs::path base = raiz / ("modelo-" + std::to_string(::geteuid()) + "-" + std::to_string(st.st_mtime));
    // The marker is written last, before the rename, so a folder that has it is complete and can
    // be used without taking the lock.
    if (fs::exists(base / "pronto")) return base;
    fs::create_directories(raiz);
    TravaExclusiva trava(raiz / "modelo.lock");
    if (fs::exists(base / "pronto")) return base;  // made by another process while this one waited
    // Built beside its final place, on the same file system, so that the rename is one step and no
    // other process sees a half-made template.
    fs::path tmp = base.string() + ".tmp";
    fs::remove_all(tmp);
    try {
        instalarModelo(tmp);
        escreverArquivo(tmp / "pronto", "ok");
        // A folder left here without the marker would make the rename fail, as it cannot replace a
        // directory that is not empty.
        fs::remove_all(base);
        fs::rename(tmp, base);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(tmp, ec);
        throw;
    }
    return base;
}

namespace {

// Set once the shared server has started and cleared by its destructor, so the listener never
// reaches a server that is gone.
MariaDbServer* gCompartilhado = nullptr;

// Prints the shared server's log under a failed test.
class RelatorioDeFalhas : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& info) override {
        if (gCompartilhado && info.result() && info.result()->Failed())
            std::cerr << "---- mariadbd log (" << gCompartilhado->socket().parent_path().string() << ") ----\n"
                      << gCompartilhado->log() << "---- end of mariadbd log ----\n";
    }
};

// Runs during static initialisation, before main. googletest owns the listener from here on and
// deletes it.
const bool gRelatorioInstalado = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RelatorioDeFalhas);
    return true;
}();

}  // namespace

MariaDbServer& MariaDbServer::compartilhado() {
    // Set once, inside the guarded initialisation: test threads may ask for the server at the same time.
    static std::unique_ptr<MariaDbServer> servidor = [] {
        // If this throws, the static stays uninitialised and the next call tries again;
        // gCompartilhado is set only after a successful start.
        auto s = std::make_unique<MariaDbServer>();
        s->start();
        gCompartilhado = s.get();
        return s;
    }();
    (void)gRelatorioInstalado;
    return *servidor;
}

// Only prepares the folder; the server runs after start(). Working on a copy keeps a test's
// changes out of the template.
MariaDbServer::MariaDbServer() {
    mysql_library_init(0, nullptr, nullptr);
    fs::path m = prepararModelo();
    char nome[] = "/tmp/zarn-mdb-XXXXXX";
    if (!::mkdtemp(nome)) throw std::runtime_error("cannot create the server's folder");
    pasta_ = nome;
    fs::copy(m / "data", pasta_ / "data", fs::copy_options::recursive);
}

MariaDbServer::~MariaDbServer() {
    if (gCompartilhado == this) gCompartilhado = nullptr;
    // The process must have ended before its data folder is removed.
    stop();
    std::error_code ec;
    fs::remove_all(pasta_, ec);
}

// Does nothing when already running. The port is kept over a stop and a new start, so clients can
// reconnect to the same address; another is drawn only at first or after a failed attempt. The
// third failure (tentativa 2) throws, with the server's log.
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
            // esperarPronto has already reaped the process, so there is nothing to stop.
            pid_ = -1;
            if (tentativa >= 2) throw std::runtime_error(std::string(e.what()) + "\n" + log());
        }
    }
}

// Takes effect at the next start(), which reads these settings. The certificates are made once, so
// clients can go on trusting the same CA after a restart.
void MariaDbServer::ativarTls(bool exigir) {
    if (!tls_) tls_ = gerarCertificados(pasta_ / "tls");
    exigirTls_ = exigir;
}

void MariaDbServer::stop() {
    if (pid_ <= 0) return;
    pararProcesso(pid_);
    pid_ = -1;
}

// Simulates a crash: no orderly shutdown, and since the log is not flushed at each commit, the
// latest transactions may be lost. Folder and port are kept for a later start().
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

// Returns the rows of the first result as text, with SQL NULL as nullopt, distinct from an empty
// string.
std::vector<std::vector<std::optional<std::string>>> MariaDbServer::consultar(std::string_view sql) const {
    std::string erro;
    MYSQL* m = conectarRoot(socket(), &erro);
    if (!m) throw std::runtime_error("cannot connect as root: " + erro);
    std::unique_ptr<MYSQL, void (*)(MYSQL*)> guarda(m, mysql_close);
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(m));
    std::vector<std::vector<std::optional<std::string>>> linhas;
    MYSQL_RES* r = mysql_store_result(m);
    // A statement that produces no rows of its own, such as an UPDATE, gives an empty list.
    if (!r) return linhas;
    unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        // The lengths are valid for the current row only, and are needed because a value may
        // contain zero bytes.
        unsigned long* tam = mysql_fetch_lengths(r);
        std::vector<std::optional<std::string>> l;
        for (unsigned i = 0; i < n; ++i)
            l.push_back(row[i] ? std::optional<std::string>(std::string(row[i], tam[i])) : std::nullopt);
        linhas.push_back(std::move(l));
    }
    mysql_free_result(r);
    return linhas;
}

// Call it after the first start(), which is what chooses the port.
void MariaDbServer::escreverIni(const fs::path& arquivo) const {
    IniFile ini(arquivo);
    ini.writeString("DADOS", "SERVER", host());
    ini.writeString("DADOS", "USER", kUsuario);
    ini.writeString("DADOS", "SENHA", zarn::Crypt("C", kSenha));
    ini.writeString("DADOS", "PORT", std::to_string(porta_));
    ini.save();
}

}  // namespace zarn::test
