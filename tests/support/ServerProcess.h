// A test server run as a child process on 127.0.0.1: started with its arguments, it prints its port on
// the first line of stdout; its log (stderr) goes to a file that is printed when the test has failed.
#pragma once
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn::test {

class ServerProcess {
public:
    // `argumentos` without the port; "--port N" is added (0 on the first start: the server picks one).
    ServerProcess(std::string nome, std::vector<std::string> argumentos, std::filesystem::path arquivoLog);
    ~ServerProcess();  // stops the server; prints its log when the running test has failed
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server (again on the same port after a stop). Throws std::runtime_error when it does not
    // report its port within 15 s.
    void start();
    // Kills the server at once (SIGKILL), as a crash or a pulled cable would, and waits for it.
    void stop();
    bool running() const { return pid_ > 0; }
    // Freezes the server (SIGSTOP): its connections stay open and it answers nothing, as a hung server
    // would; retomar() (SIGCONT) lets it go on.
    void pausar() const;
    void retomar() const;
    int port() const { return port_; }
    std::string log() const;
    void printLog() const;

private:
    std::string nome_;
    std::vector<std::string> argumentos_;
    std::filesystem::path arquivoLog_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace zarn::test
