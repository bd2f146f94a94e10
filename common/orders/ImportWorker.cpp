#include "orders/ImportWorker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "orders/ImportState.h"
#include "orders/LogOrdens.h"
#include "orders/Pedidos.h"

namespace zarn {

namespace {

std::mutex gMutexWorkers;
std::condition_variable gFimWorker;
int gWorkersAtivos = 0;

}  // namespace

// A status file that cannot be written is logged.
void TTPedidos::reportar(const char* tipo, const std::string& mensagem, const std::string& motivo) {
    if (iequals(tipo, "OK") || iequals(tipo, "ERRO")) {
        FFimOk = iequals(tipo, "OK");
        FFimMotivo = FFimOk ? std::string() : motivo.empty() ? mensagem : motivo;
    }
    try {
        gravarSai(tipo, mensagem, gEmpresaAtual.load());
    } catch (const std::exception& e) {
        logOrdensData(" ERRO: " + descreverErro(e));
    }
}

TTPedidos::TTPedidos() = default;
TTPedidos::TTPedidos(GradePedidos* pDBGrid) : FBalcao(true), FDBGrid(pDBGrid) {}
TTPedidos::~TTPedidos() = default;

void TTPedidos::iniciar(std::unique_ptr<TTPedidos> t) {
    {
        std::lock_guard lock(gMutexWorkers);
        ++gWorkersAtivos;
    }
    std::thread([t = std::move(t)]() mutable {
        t->Execute();
        t.reset();
        std::lock_guard lock(gMutexWorkers);
        --gWorkersAtivos;
        gFimWorker.notify_all();
    }).detach();
}

void TTPedidos::aguardarTodos() {
    std::unique_lock lock(gMutexWorkers);
    gFimWorker.wait(lock, [] { return gWorkersAtivos == 0; });
}

void TTPedidos::Execute() {
    if (FBalcao)
        executarBalcao();
    else
        executarMonitor();
}

void TTPedidos::executarMonitor() {
    // Progress lines only with the invoice system off; error lines always.
    const bool progresso = !gConfig.usaNotaFiscal;
    gPedidos = std::make_unique<TPedidos>();
    gItens = std::make_unique<TItens>();
    gStatusPedidos = std::make_unique<TStatusPedidos>();
    reportar("info", "Aguarde");
    try {
        if (!gConexao) throw Erro("Sem objeto de conexão");
        TConexao& con = *gConexao;
        logOrdensData(" Verificando estrutura das tabelas", progresso);
        // On the import's own connection: the whole run is one connection to the site.
        TPedidos::verificarTabelas(con.Cnpj(), &con);

        if (gConfig.usaNotaFiscal) {
            // Orders written and not yet taken while no set is pending (the folder's set was finished or
            // removed before this run, and stillCommit.xml replayed): the ERP took the files that held
            // them, and their record was lost. They are marked taken, not read and written a second time.
            const long long n = gPedidos->ComitarTrivoPendentes(con.Cnpj(), &con);
            if (n > 0)
                logOrdensData(" Pedidos já gravados e retirados pelo Trivo marcados como lidos: " + std::to_string(n));
        }

        logOrdensData(" Lendo cabeçalho dos pedidos", progresso);
        if (!gPedidos->lerPedidosSite(&con)) {
            reportar("ERRO", "Erro ao ler os pedidos do site: " + textoParaPessoa(gPedidos->ultimoErro()));
        } else {
            gPedidos->retorno().abrir();
            logOrdensData(" Lendo Itens dos pedidos", progresso);
            gItens->lerItensSite(&con, gPedidos->retorno().quantidade() == 0);

            // The statuses owed to the ERP are read now and marked as done only once st_ped.dbf holding
            // them is in place (below): a run that writes no files, or fails, leaves them for the next.
            logOrdensData(" Lendo status dos pedidos", progresso);
            gStatusPedidos->lerStatusSite(&con);

            logOrdensData(" Criando arquivos DBF.", progresso);
            try {
                const ResultadoArquivosDBF r = criarArquivosDBFDetalhado();
                if (r.gravados && !r.statusIds.empty()) {
                    try {
                        gStatusPedidos->AlteraStatusTrivo(&con, r.statusIds);
                    } catch (const std::exception& e) {
                        // st_ped.dbf holds them: they are written again by the next run, not lost.
                        logOrdensData(" Erro: Lendo pedidos no site");
                        logOrdensData(" ERRO_MSG: " + std::string(e.what()));
                    }
                }
                if (r.ok) {
                    gPedidos->retorno().fechar();
                    con.DesConectar();
                    // Rows left out (each logged): the ERP is told how many; the rest is in its files.
                    if (r.rejeitadas.empty())
                        reportar("OK", "");
                    else
                        reportar("ERRO", mensagemRejeitadas(r.rejeitadas));
                } else {
                    reportar("ERRO", r.motivo);
                }
                logOrdensData(" *** Importação finalizada. ***", progresso);
            } catch (const std::exception& e) {
                reportar("ERRO", "Erro ao criar os arquivos de pedidos: " + textoParaPessoa(e.what()));
                logOrdensData(" Erro: Criando arquivos DBF.");
                logOrdensData(" MSG_ERRO: " + std::string(e.what()));
                logOrdensData(" USER:   " + con.UserName());
                logOrdensData(" SERVER: " + con.HostName());
            }
            gPedidos->retorno().fechar();
        }
    } catch (const std::exception& e) {
        logOrdensData(" Erro: Lendo pedidos no site");
        logOrdensData(" ERRO_MSG: " + std::string(e.what()));
        // The job has ended: the ERP must not wait on "Aguarde" for a run that failed; it is told why.
        reportar("ERRO", "Erro ao ler os pedidos do site: " + textoParaPessoa(e.what()));
    }
    if (FAoTerminar) FAoTerminar(FFimOk, FFimMotivo);
    // The starter may free the shared objects as soon as it sees the flag: nothing is touched after it.
    gImportando = false;
    gImportacaoFinalizada = true;
}

void TTPedidos::executarBalcao() {
    gPedidos = std::make_unique<TPedidos>();
    gItens = std::make_unique<TItens>();
    gStatusPedidos = std::make_unique<TStatusPedidos>();
    try {
        if (gPedidos->lerPedidosSite(FDBGrid, gConexao.get()) && gItens->lerItensSite(gConexao.get()) && FDBGrid)
            FDBGrid->abrirLista(gPedidos->retorno());
    } catch (const std::exception&) {
        // The order desk's operations return false; an error here (no connection object, a full disk)
        // leaves the grid without orders, which is how the window shows a failed listing.
    }
    gImportacaoFinalizada = true;
}

}  // namespace zarn
