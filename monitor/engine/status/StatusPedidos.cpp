#include "StatusPedidos.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MonitorServices.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "dbf/DbfReader.h"
#include "export/ConversoesSql.h"
#include "orders/SiteNames.h"
#include "sync/ArrayExec.h"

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

// Values are bound, never written into the statement: a remark may hold quotes or a final backslash. The
// flush is one array execution of one statement; a value or remark the ERP left blank is bound as NULL and
// keeps the column as it was.
// `pacote` is the server's max_allowed_packet, asked at the first flush of the step (0 until then).
void gravar(TConexao& con, const std::string& tabela, const std::vector<AtualizacaoStatus>& lote,
            unsigned long long& pacote) {
    if (!pacote) pacote = pacoteMaximoServidor(con.Conn());
    con.iniciarTransacao();
    try {
        const std::string sql = "update " + tabela +
                                " set statusRetorno = ?, valorRetorno = coalesce(?, valorRetorno),"
                                " obsRetorno = coalesce(?, obsRetorno), statusInterno = -1, statusTrivo = 1"
                                " where numero = ? and identificacao = ?";
        ExecucaoEmArray envio(con.Conn(), sql, std::vector<TipoParametro>(5, TipoParametro::Texto),
                              ModoArray::Automatico, ExecucaoEmArray::kLinhasPorLote, pacote);
        for (const AtualizacaoStatus& a : lote) {
            envio.texto(std::to_string(a.statusRetorno));
            if (a.valorRetorno.empty())
                envio.nulo();
            else
                envio.texto(a.valorRetorno);
            if (a.obsRetorno)
                envio.texto(*a.obsRetorno);
            else
                envio.nulo();
            envio.texto(std::to_string(a.numero));
            envio.texto(std::to_string(a.identificacao));
            envio.fimLinha();
        }
        envio.concluir();
        con.commit();
    } catch (...) {
        con.rollback();
        throw;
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
