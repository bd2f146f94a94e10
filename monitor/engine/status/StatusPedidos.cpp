#include "status/StatusPedidos.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/ArrayExec.h"
#include "db/Conexao.h"
#include "dbf/ConversoesSql.h"
#include "dbf/DbfReader.h"
#include "orders/ConexaoDaChamada.h"
#include "orders/SiteNames.h"
#include "services/MonitorServices.h"

namespace zarn {

namespace {

// Records read between flushes: the first flush comes after the 51st record, then every 51 records.
constexpr int kRegistrosPorGravacao = 50;

// One order's update, held until its flush.
struct AtualizacaoStatus {
    int statusRetorno = 0;
    std::string valorRetorno;               // decimal text; empty: the column is not set
    std::optional<std::string> obsRetorno;  // the remark as read; nullopt: the column is not set
    std::int64_t numero = 0;
    std::int64_t identificacao = 0;
};

// The ERP's status digit in the site's terms: 1, 3, 5, 7 become 2, 4, 6, 8; 9 (and above) becomes 0.
int statusDoSite(long long s) { return s >= 1 && s <= 7 ? static_cast<int>(s) + 1 : 0; }

// A text the connector sends without asking the server's max_allowed_packet: every server in use takes
// at least 1 MiB (MySQL's smallest default), and a flush of 51 orders is some 20 KiB.
constexpr std::size_t kTextoSemPerguntar = 512 * 1024;

// A text of the ERP as a literal the server reads back byte for byte: hexadecimal digits only, so no
// quote, backslash or character set of the connection can change what it says.
std::string literalTexto(std::string_view v) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string r = "convert(X'";
    r.reserve(r.size() + 2 * v.size() + 20);
    for (unsigned char c : v) {
        r += kHex[c >> 4];
        r += kHex[c & 15];
    }
    return r + "' using utf8mb4)";
}

// A decimal of our own (numeroSql) as the text the server converts, as a bound text would be.
std::string literalDecimal(const std::string& v) {
    for (char c : v)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            throw ErroConversao("Valor de retorno inválido: " + v);
    return "'" + v + "'";
}

// One order's update. A value or remark the ERP left blank is NULL and keeps the column as it was.
std::string comandoAtualizacao(const std::string& tabela, const AtualizacaoStatus& a) {
    return "update " + tabela + " set statusRetorno = " + std::to_string(a.statusRetorno) +
           ", valorRetorno = coalesce(" + (a.valorRetorno.empty() ? "NULL" : literalDecimal(a.valorRetorno)) +
           ", valorRetorno), obsRetorno = coalesce(" + (a.obsRetorno ? literalTexto(*a.obsRetorno) : "NULL") +
           ", obsRetorno), statusInterno = -1, statusTrivo = 1 where numero = " + std::to_string(a.numero) +
           " and identificacao = '" + std::to_string(a.identificacao) + "'";
}

// The flush is one transaction sent as one text: START TRANSACTION, one update per order, COMMIT, one
// exchange with the server. The numbers are the program's own; the remark, the only text of the ERP,
// travels as hexadecimal digits (literalTexto). A flush larger than the server takes in one packet (its
// max_allowed_packet, asked only then, once per step) goes in several texts of the same transaction.
// `pacote` is that size (0 until asked).
void gravar(TConexao& con, const std::string& tabela, const std::vector<AtualizacaoStatus>& lote,
            unsigned long long& pacote) {
    std::vector<std::string> comandos;
    std::size_t tamanho = 0;
    for (const AtualizacaoStatus& a : lote) {
        comandos.push_back(comandoAtualizacao(tabela, a));
        tamanho += comandos.back().size() + 2;
    }
    if (tamanho + 64 <= kTextoSemPerguntar) {
        con.executarLote(comandos);
        return;
    }
    con.abrirSeFechada();
    if (!pacote) pacote = pacoteMaximoServidor(con.Conn());
    const std::size_t limite = pacote > 4096 ? static_cast<std::size_t>(pacote) - 1024 : 3072;
    std::vector<std::string> texto;
    std::size_t noTexto = 0;
    bool primeiro = true;
    for (std::size_t i = 0; i < comandos.size(); ++i) {
        texto.push_back(std::move(comandos[i]));
        noTexto += texto.back().size() + 2;
        const bool ultimo = i + 1 == comandos.size();
        if (ultimo || noTexto + comandos[i + 1].size() + 64 > limite) {
            con.enviarComandos(texto, primeiro, ultimo);  // a failure rolls the whole flush back
            texto.clear();
            noTexto = 0;
            primeiro = false;
        }
    }
}

// One flush: the whole buffer in one transaction. True when it was written; a failure is logged.
bool descarregar(TConexao& con, const std::string& tabela, const std::vector<AtualizacaoStatus>& lote, int pIDEmp,
                 unsigned long long& pacote) {
    try {
        visao().mensagem("Gravando informações de statusPed");
        visao().progresso(true, 0, 0);
        if (!con.Conectar()) return false;
        gravar(con, tabela, lote, pacote);
        return true;
    } catch (const std::exception& e) {
        gravarLogData(" ERRO: Alteração de status de pedido no servidor MySQL da empresa " + std::to_string(pIDEmp) +
                      " - CNPJ: " + con.Cnpj());
        gravarLogData(std::string(" MSG_ERRO: ") + e.what());
        return false;
    }
}

}  // namespace

void atualizarStatusPed(const std::filesystem::path& pPath, int pIDEmp, TConexao* pCon) {
    ConexaoDaChamada con(pCon);
    exigirPrefixo(con->Cnpj());
    const std::string tabela = nomeSite(con->Cnpj(), "pedidos");

    std::filesystem::path arquivo;
    {
        DbfReader ped(pPath, "ped_st", gConfig.codepageDbf);
        arquivo = ped.arquivo();
        const int cRota = ped.indice("ROTA");
        const int cPedido = ped.indice("PEDIDO");
        const int cStatus = ped.indice("STATUS");
        const int cValor = ped.indice("VALOR_RET");
        const int cObs = ped.indice("OBS_RET");

        std::vector<AtualizacaoStatus> buffer;
        unsigned long long pacote = 0;
        const int total = static_cast<int>(ped.numeroRegistros());
        int posicao = 0;
        visao().progresso(true, 0, total);
        visao().mensagem("Lendo DBF de statusPed");
        int i = 0;
        while (ped.proximo()) {
            visao().progresso(true, ++posicao, total);
            processarMensagens();
            const long long s = paraInteiro(ped.texto(cStatus));
            if (s % 2 != 0) {
                AtualizacaoStatus a;
                a.statusRetorno = statusDoSite(s);
                if (std::optional<double> v = ped.numero(cValor)) a.valorRetorno = numeroSql(formaGeral(*v));
                std::string obs = ped.texto(cObs);
                if (!trim(obs).empty()) a.obsRetorno = std::move(obs);
                a.numero = regraInteiro(ped.numero(cPedido));
                a.identificacao = regraInteiro(ped.numero(cRota));
                buffer.push_back(std::move(a));
            }
            // After a failed flush the counter runs past the mark: the rest waits for the final flush.
            if (i == kRegistrosPorGravacao && !buffer.empty() && descarregar(*con, tabela, buffer, pIDEmp, pacote)) {
                buffer.clear();
                i = -1;
            }
            ++i;
        }
        if (!buffer.empty() && !descarregar(*con, tabela, buffer, pIDEmp, pacote)) {
            // The statuses that did not reach the site stay in ped_st.dbf for the next export; the ones
            // flushed before are written again then, to the same values.
            throw ErroBanco(
                "Status de pedido não enviados ao servidor MySQL; ped_st.dbf mantido para a próxima exportação");
        }
    }
    std::error_code ec;
    std::filesystem::remove(arquivo, ec);
}

}  // namespace zarn
