/*
 * Keeps the connection it is given, or creates and owns a TConexao when given null.
 */
#include "orders/ConexaoDaChamada.h"

#include "db/Conexao.h"

namespace zarn {

ConexaoDaChamada::ConexaoDaChamada(TConexao* pCon) : con_(pCon) {
    if (!con_) {
        propria_ = std::make_unique<TConexao>();
        con_ = propria_.get();
    }
}

ConexaoDaChamada::~ConexaoDaChamada() = default;

}  // namespace zarn
