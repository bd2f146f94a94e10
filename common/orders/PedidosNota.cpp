// TPedidos's invoice operations: a result file's outcome and document recorded on the site.
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "db/Conexao.h"
#include "orders/ImportState.h"
#include "orders/InvoiceResults.h"
#include "orders/Pedidos.h"
#include "orders/SiteNames.h"

namespace zarn {

namespace {

// Width of mensagem_nf: a longer report is cut to it, so that a strict server takes the update instead
// of refusing the result on every pass.
constexpr std::size_t kLarguraMensagemNf = 100;

// A transmitted invoice file's bytes. Throws ErroArquivo when it cannot be opened or read.
std::vector<std::uint8_t> lerDocumento(const std::filesystem::path& caminho) {
    // A link under the document's name is refused, never read through.
    try {
        const std::string conteudo = lerArquivoRegular(caminho);
        return std::vector<std::uint8_t>(conteudo.begin(), conteudo.end());
    } catch (const ErroArquivo& e) {
        throw ErroArquivo("Não foi possível abrir o arquivo " + caminho.string() + " (" + e.what() + ")");
    }
}

}  // namespace

namespace {

// The statements of a result, run inside the caller's transaction. A document the order holds already is
// not stored again: a result whose recording was committed while the answer was lost (the server went
// away at that moment) is tried again and must not leave a second copy.
void inserirDocumento(TConexao& con, const std::string& pCnpj, const std::vector<std::uint8_t>& pDados, int pPedido,
                      const std::string& rota) {
    const std::string notas = nomeSite(pCnpj, "notas"), pedido = std::to_string(pPedido);
    con.executarBlob("insert into " + notas + " (dadosNota, numPedido, rota) select :pDado, " + pedido + ", '" + rota +
                         "' from dual where not exists (select 1 from " + notas + " where numPedido = " + pedido +
                         " and rota = '" + rota + "' and dadosNota = :pDado)",
                     std::string_view(reinterpret_cast<const char*>(pDados.data()), pDados.size()));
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
    const std::vector<std::uint8_t> dados = lerDocumento(caminhoArquivoNota(pArqNota.nomeArq));
    if (dados.empty()) return false;
    if (!aceitarPrefixo(pCnpj)) return false;
    const int pedido = numeroDaNota(pArqNota.pedido);
    const std::string numero = std::to_string(pedido), rota = std::to_string(numeroDaNota(pArqNota.rota));
    if (!con->Conectar()) return false;
    // The document and the order's state together: a state that cannot be set stores no document, so
    // that a result tried again never leaves a second copy.
    if (!emTransacao(*con, [&] {
            inserirDocumento(*con, pCnpj, dados, pedido, rota);
            atualizarEstado(*con, pCnpj, pArqNota, numero, rota);
        }))
        return false;
    logDocumento(pedido, pArqNota.rota);
    logEstado(pArqNota);
    return true;
}

bool TPedidos::AlteraByteNota(const std::string& pCnpj, const std::vector<std::uint8_t>& pDados, int pPedido,
                              const std::string& pRota, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return false;
    const std::string rota = std::to_string(numeroDaNota(pRota));
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    if (!emTransacao(*con, [&] { inserirDocumento(*con, pCnpj, pDados, pPedido, rota); })) return false;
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
