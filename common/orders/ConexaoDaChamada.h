// The connection object of one call of the order classes: the caller's, or one of its own.
#pragma once
#include <memory>

namespace zarn {

class TConexao;

// The connection object of one operation: the caller's, or one of its own (created in the program's form)
// that is freed with this object.
class ConexaoDaChamada {
public:
    explicit ConexaoDaChamada(TConexao* pCon);
    ~ConexaoDaChamada();
    ConexaoDaChamada(const ConexaoDaChamada&) = delete;
    ConexaoDaChamada& operator=(const ConexaoDaChamada&) = delete;
    TConexao& operator*() const { return *con_; }
    TConexao* operator->() const { return con_; }

private:
    std::unique_ptr<TConexao> propria_;
    TConexao* con_;
};

}  // namespace zarn
