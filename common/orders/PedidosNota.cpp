// TPedidos's invoice operations: a result file's outcome and document recorded on the site.
#include <cstdint>
#include <string_view>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "db/Conexao.h"
#include "orders/ConexaoDaChamada.h"
#include "orders/ImportState.h"
#include "orders/InvoiceResults.h"
#include "orders/LogOrdens.h"
#include "orders/Pedidos.h"
#include "orders/SiteNames.h"

namespace zarn {

namespace {

// Width of mensagem_nf: a longer report is cut to it, so that a strict server takes the update instead
// of refusing the result on every pass.
constexpr std::size_t kLarguraMensagemNf = 100;

// What a statement that stores a document sends besides the document's bytes (the command, the
// statement's id and flags, the parameter's type and length), with room to spare.
constexpr std::uintmax_t kMolduraComando = 1024;

// The statements of a result, run inside the caller's transaction. A document the order holds already is
// not stored again: a result whose recording was committed while the answer was lost (the server went
// away at that moment) is tried again and must not leave a second copy. The document is sent once, into a
// variable of the session that the insert and its check both read, so that the server's
// max_allowed_packet bounds the document itself (not twice its size).
void inserirDocumento(TConexao& con, const std::string& pCnpj, std::string_view pDados, int pPedido,
                      const std::string& rota) {
    const std::string notas = nomeSite(pCnpj, "notas"), pedido = std::to_string(pPedido);
    con.executarBlob("set @zarnNota = :pDado", pDados);
    con.executarPreparado("insert into " + notas + " (dadosNota, numPedido, rota) select @zarnNota, " + pedido + ", '" +
                              rota + "' from dual where not exists (select 1 from " + notas +
                              " where numPedido = " + pedido + " and rota = '" + rota + "' and dadosNota = @zarnNota)",
                          {});
    con.executarPreparado("set @zarnNota = null", {});
}

void atualizarEstado(TConexao& con, const std::string& pCnpj, const TRecArqNota& pArqNota, const std::string& numero,
                     const std::string& rota) {
    con.executarPreparado("update " + nomeSite(pCnpj, "pedidos") +
                              " set stnf = ?, mensagem_nf = ? where numero = ? and identificacao = ?",
                          {pArqNota.status, primeirosCaracteres(pArqNota.mensagem, kLarguraMensagemNf), numero, rota});
}

void logDocumento(int pPedido, const std::string& pRota) {
    logOrdensData(" DADOS DE NOTA GERADO: Numero=" + std::to_string(pPedido) + " rota=" + pRota);
}

void logEstado(const TRecArqNota& r) {
    logOrdensData(" PEDIDO ATUALIZADO: Numero=" + r.pedido + " rota=" + r.rota + " status=" + r.status);
}

}  // namespace

bool TPedidos::ComitarDadosNota(const std::string& pCnpj, const TRecArqNota& pArqNota, TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (pArqNota.status != "T") return AlteraStatusNF(pCnpj, pArqNota, &*con);
    if (!con->Conectar()) return false;
    const std::string dados = lerArquivoRegular(caminhoArquivoNota(pArqNota.nomeArq), tamanhoMaximoNota(*con));
    return ComitarDadosNota(pCnpj, pArqNota, dados, &*con);
}

bool TPedidos::ComitarDadosNota(const std::string& pCnpj, const TRecArqNota& pArqNota, std::string_view pDocumento,
                                TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    if (pArqNota.status != "T") return AlteraStatusNF(pCnpj, pArqNota, &*con);
    if (pDocumento.empty()) return false;
    if (!aceitarPrefixo(pCnpj)) return false;
    const int pedido = numeroDaNota(pArqNota.pedido);
    const std::string numero = std::to_string(pedido), rota = std::to_string(numeroDaNota(pArqNota.rota));
    if (!con->Conectar()) return false;
    // The document and the order's state together: a state that cannot be set stores no document, so
    // that a result tried again never leaves a second copy.
    if (!emTransacao(*con, [&] {
            inserirDocumento(*con, pCnpj, pDocumento, pedido, rota);
            atualizarEstado(*con, pCnpj, pArqNota, numero, rota);
        }))
        return false;
    logDocumento(pedido, pArqNota.rota);
    logEstado(pArqNota);
    return true;
}

std::uintmax_t TPedidos::tamanhoMaximoNota(TConexao& con) {
    DataSet ds;
    if (!con.ExeSQLProvider("select @@max_allowed_packet as pacote", ds)) throw ErroBanco(con.Msg());
    ds.primeiro();
    if (ds.eof()) throw ErroBanco("The server did not give its max_allowed_packet");
    const long long pacote = ds.inteiro("pacote");
    return pacote > static_cast<long long>(kMolduraComando) ? static_cast<std::uintmax_t>(pacote) - kMolduraComando : 0;
}

bool TPedidos::AlteraByteNota(const std::string& pCnpj, const std::vector<std::uint8_t>& pDados, int pPedido,
                              const std::string& pRota, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return false;
    const std::string rota = std::to_string(numeroDaNota(pRota));
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    const std::string_view dados(reinterpret_cast<const char*>(pDados.data()), pDados.size());
    if (!emTransacao(*con, [&] { inserirDocumento(*con, pCnpj, dados, pPedido, rota); })) return false;
    logDocumento(pPedido, pRota);
    return true;
}

bool TPedidos::AlteraStatusNF(const std::string& pCnpj, const TRecArqNota& pArqNota, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return false;
    const std::string numero = std::to_string(numeroDaNota(pArqNota.pedido));
    const std::string rota = std::to_string(numeroDaNota(pArqNota.rota));
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    if (!emTransacao(*con, [&] { atualizarEstado(*con, pCnpj, pArqNota, numero, rota); })) return false;
    logEstado(pArqNota);
    return true;
}

bool TPedidos::lerNotasSite(DataSet& pCDS, const std::string& pCnpj, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return false;
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    try {
        if (!con->ExeSQLProvider(
                " select numero from " + nomeSite(pCnpj, "pedidos") + " where stnf = 'P' order by id asc ", pCDS))
            throw ErroBanco(con->Msg());
    } catch (const std::exception& e) {
        logOrdensData(" ERRO: Realizando consulta das \"notas\" pendentes no servidor MySQL da empresa " +
                      std::to_string(gEmpresaAtual.load()) + " - CNPJ: " + con->Cnpj());
        logOrdensData(" MSG_ERRO: " + std::string(e.what()));
        return false;
    }
    return true;
}

}  // namespace zarn
