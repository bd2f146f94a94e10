// The error types the core raises, each with the class name that log lines show ("class-message").
#pragma once
#include <exception>
#include <stdexcept>
#include <string>

namespace zarn {

// Base of every error the system raises itself.
class Erro : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* classe() const noexcept { return "Erro"; }
};

// A text that cannot be converted (a number, a date, a scrambled text).
class ErroConversao : public Erro {
public:
    using Erro::Erro;
    const char* classe() const noexcept override { return "ErroConversao"; }
};

// A file that cannot be created, read or written.
class ErroArquivo : public Erro {
public:
    using Erro::Erro;
    const char* classe() const noexcept override { return "ErroArquivo"; }
};

// An error reported by a database engine (site server or mobile database).
class ErroBanco : public Erro {
public:
    using Erro::Erro;
    const char* classe() const noexcept override { return "ErroBanco"; }
};

// A failure of the FTP layer: refused connection or login, a negative server reply, a broken transfer.
class ErroFtp : public Erro {
public:
    using Erro::Erro;
    const char* classe() const noexcept override { return "ErroFtp"; }
};

// An HTTP request that ran out of its time limit (the server accepted and went silent).
class ErroHttp : public Erro {
public:
    using Erro::Erro;
    const char* classe() const noexcept override { return "ErroHttp"; }
};

// An error the MySQL driver reports in its own native form (connection, server or statement errors).
class ErroMySQL : public ErroBanco {
public:
    ErroMySQL(const std::string& mensagem, unsigned int codigo) : ErroBanco(mensagem), codigo_(codigo) {}
    unsigned int codigo() const noexcept { return codigo_; }
    const char* classe() const noexcept override { return "ErroMySQL"; }

private:
    unsigned int codigo_ = 0;
};

// A script that cannot be split into statements (nothing of it has run).
class ErroScript : public Erro {
public:
    using Erro::Erro;
    const char* classe() const noexcept override { return "ErroScript"; }
};

// The class name of an error, as log lines show it.
std::string nomeClasse(const std::exception& e);

// "class-message", the undated form of an error in log.txt.
std::string descreverErro(const std::exception& e);

}  // namespace zarn
