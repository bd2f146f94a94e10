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

// The class name of an error, as log lines show it.
std::string nomeClasse(const std::exception& e);

// "class-message", the undated form of an error in log.txt.
std::string descreverErro(const std::exception& e);

}  // namespace zarn
