#include "sync/SincronizacaoSite.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/ArquivoSeguro.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "publish/CopiaBanco.h"
#include "services/EstadoTrabalhos.h"
#include "services/MonitorServices.h"
#include "sync/ConexaoSync.h"
#include "sync/SistemaSiteClientes.h"
#include "sync/SistemaSiteProdutos.h"
#include "sync/SistemaSiteUsuarios.h"

namespace zarn {

namespace {

void logar(const std::string& texto, bool data = true) {
    try {
        if (data)
            gravarLogData(texto);
        else
            gravarLog(texto);
    } catch (const std::exception&) {
        // log.txt cannot be written: nowhere else to report.
    }
}

void mostrarEtapa(const std::string& texto) {
    executarNaJanela([texto] {
        visao().mensagem(texto);
        visao().progresso(true, 0, 0);  // busy (marquee) style
    });
}

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// One step's lines around the per-table sync; an error that escapes it is logged and answered true.
template <typename F>
bool etapa(const std::string& tabela, const std::string& n, F&& sincronizar) {
    try {
        sincronizar();
        logar(" OK: Sincronizando tabela de " + tabela + " Empresa " + n);
        return false;
    } catch (const std::exception& e) {
        logar(" ERRO: Sincronizando tabela de " + tabela + " Empresa " + n);
        logar(e.what());
        return true;
    }
}

// A whole copy of a database under its final name, or the old one left in place (logged).
void copiar(const std::filesystem::path& de, const std::filesystem::path& para) {
    try {
        copiarBancoInteiro(de, para);
    } catch (const std::exception& e) {
        logar(" ERRO: Copiando " + de.filename().string() + " para " + para.filename().string() + ": " + e.what());
    }
}

void apagar(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
    if (ec) logar(" ERRO: Apagando " + p.filename().string() + ": " + ec.message());
}

// The latest worker's thread; released when the next one starts, or at the program's end.
struct Trabalhador {
    std::mutex mutex;
    std::thread thread;
    ~Trabalhador() {
        if (thread.joinable()) thread.join();
    }
};
Trabalhador gTrabalhador;

// The worker's end: its own outcome recorded as the sync's (the run's failures before it, an upload, are
// the export's), the run's earlier failure kept, then the run told; `run` may be gone after that.
void terminar(TRecExportacao& run, bool erroAntes) {
    registrarFimTrabalho(run.pIDEmp, Trabalho::Sincronizacao, !run.vpErro,
                         run.vpMotivo.empty() && run.vpErro ? "Erro na sincronização do site" : run.vpMotivo);
    if (erroAntes) run.vpErro = true;
    run.vpStop = true;
}

std::function<void(const char*)> gObservadorEtapas;

void fimEtapa(const char* etapa) {
    if (gObservadorEtapas) gObservadorEtapas(etapa);
}

}  // namespace

void definirObservadorEtapas(std::function<void(const char* etapa)> f) { gObservadorEtapas = std::move(f); }

void executarNaJanela(const std::function<void()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

ArquivoAberto rotacionarOld(const std::filesystem::path& pasta, bool criarOld) {
    static_cast<void>(criarOld);  // a fresh old copy and a rotated one are now the same whole file
    const auto banco = pasta / "retaguarda.db", old = pasta / "retaguarda.db.old";
    // retaguarda.db is never written in place (the export replaces it whole, by a rename): when it is
    // ours, the old copy becomes a second name of it instead of a copy of its bytes.
    bool ligado = false;
    ArquivoAberto anterior;
    if (bancoProprio(banco)) {
        try {
            const auto depois = ligarArquivoSeguro(
                banco, old, [&](const struct stat& st) { return identidadeRegistrada(banco, st); }, &anterior);
            if (depois) {
                registrarBancoProprio({banco, old}, *depois);
                ligado = true;
            }
        } catch (const std::exception& e) {
            logar(" ERRO: Ligando retaguarda.db a retaguarda.db.old: " + std::string(e.what()) + "; copiando");
        }
    }
    if (!ligado) copiar(banco, old);
    if (existe(pasta / "retaguarda.db.old1")) apagar(pasta / "retaguarda.db.old1");
    return anterior;
}

// A damaged old copy (a copy cut off by an earlier version, a disk fault) or one that fails the checks of
// a file someone may have replaced (a view, a trigger or a virtual table in it: CopiaBanco.h) is never
// compared against: it is removed, so that this run takes the path of a first sync, a full reload, and
// leaves a whole copy. It is checked before anything else reads it, the comparison's filter included.
// The old copy is also dropped when it is one file with retaguarda.db (the rotation links them) and that
// file was written in place since: it no longer holds what the site was sent.
void descartarOldDanificado(const std::filesystem::path& old, const std::string& n) {
    if (!existe(old)) return;
    const auto banco = old.parent_path() / "retaguarda.db";
    struct stat a {
    }, b{};
    const bool umSo = ::lstat(banco.c_str(), &a) == 0 && ::lstat(old.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    const std::string defeito =
        umSo && !bancoProprio(old) ? std::string("gravado no lugar junto com retaguarda.db") : conferirBanco(old);
    if (defeito.empty()) return;
    logar(" ERRO: retaguarda.db.old da empresa " + n + " danificado (" + defeito + "); recarga completa");
    apagar(old);
}

// The database the site is brought in line with passes the same checks; when it fails, nothing of it
// reaches the site and the old copy stays as it was. Empty when it passes or is missing (the per-table
// syncs report a missing file), otherwise the reason.
std::string defeitoDoBancoMovel(const std::filesystem::path& banco) {
    if (!existe(banco)) return "";
    return conferirBanco(banco);
}

void executarSincronizacaoSite(TRecExportacao& run) {
    const int emp = run.pIDEmp;
    const std::string n = std::to_string(emp);
    const TRecEmp& dados = gConfig.emp(emp);
    const std::filesystem::path pasta = dados.path_export;
    const std::string cnpj = dados.cnpj;
    const auto old = pasta / "retaguarda.db.old";
    run.vpCriarOld = false;
    const bool erroAntes = run.vpErro.exchange(false);  // the sync's own outcome is told apart
    if (const std::string defeito = defeitoDoBancoMovel(pasta / "retaguarda.db"); !defeito.empty()) {
        run.vpErro = true;
        run.vpMotivo = "Sincronização do site: retaguarda.db recusado (" + defeito + ")";
        logar(" ERRO: retaguarda.db da empresa " + n + " recusado (" + defeito +
              "); sincronização do site não feita, retaguarda.db.old mantido");
        terminar(run, erroAntes);
        return;
    }
    descartarOldDanificado(old, n);
    fimEtapa("verificação");
    const int falhasAntes = TSincronizacaoTabela::falhasReportadas();
    const std::uint64_t recusadasAntes = TSincronizacaoTabela::linhasRecusadas();
    // The three steps' operations share one site connection instead of opening one each.
    ReusoConexaoSync reuso;

    try {
        TSistemaSiteProdutos produtos(pasta, cnpj, emp);
        TSistemaSiteClientes clientes(pasta, cnpj, emp);
        TSistemaSiteUsuarios usuarios(pasta, cnpj, emp);
        // The clients' and users' site tables are asked their state in the products' exchange.
        produtos.perguntarEstadoJunto(clientes);
        produtos.perguntarEstadoJunto(usuarios);

        // Products.
        logar(" Sincronizando tabela de produtos Empresa " + n);
        mostrarEtapa("Sincronizando tabela de produtos.");
        // The walks of both files, the products' and the clients', run while the site answers (the clients'
        // state is known by then): neither file is written before the clients' step takes its walk.
        produtos.adiantarComparacao();
        clientes.adiantarComparacao();
        if (produtos.VerificaBaseSiteVazia() || !existe(old)) run.vpCriarOld = true;
        produtos.liberarSite();
        if (produtos.verificarExclusoes()) run.vpCriarOld = true;
        fimEtapa("exclusões");
        if (etapa("produtos", n, [&] { produtos.sincronizarProdutos(); })) run.vpErro = true;
        fimEtapa("produtos");

        // Clients.
        logar(" Sincronizando tabela de clientes Empresa " + n);
        mostrarEtapa("Sincronizando tabela de clientes.");
        if (clientes.VerificaBaseSiteVazia() || !existe(old)) run.vpCriarOld = true;
        clientes.liberarSite();
        etapa("clientes", n, [&] { clientes.sincronizarClientes(); });
        fimEtapa("clientes");

        // Users.
        logar(" Sincronizando tabela de Usuarios Empresa " + n);
        mostrarEtapa("Sincronizando tabela de Usuarios.");
        if (usuarios.VerificaBaseSiteVazia() || !existe(old)) run.vpCriarOld = true;
        usuarios.fechar();
        etapa("Usuarios", n, [&] { usuarios.sincronizarUsuarios(); });
        fimEtapa("usuários");
    } catch (const std::exception& e) {
        // Outside the three steps' own handling (for example no memory): the run is marked failed.
        run.vpErro = true;
        run.vpMotivo = std::string("Sincronização do site: ") + e.what();
        logar(" ERRO: Sincronizando tabelas do site Empresa " + n);
        logar(e.what());
    }

    // The previous old copy, which the rotation takes the last name of: freeing its blocks (tens of ms for a
    // large file on a disk that discards them) waits until the run has been told, here on the worker's
    // thread. The new old copy is in place and its folder flushed before; a kill or a power cut in between
    // leaves nothing behind, since a file without a name is freed by the kernel at the process's end, or
    // from the file system's orphan list at the next mount.
    ArquivoAberto oldAnterior;
    // The old copy says what the site already holds: after a failed operation (the site went away, a
    // write was refused) it stays as it was, so that the next run sends this run's changes again; and the
    // run ends with erro instead of the final "ok" covering the operation's error.
    if (TSincronizacaoTabela::falhasReportadas() != falhasAntes) {
        run.vpErro = true;
        logar(" ERRO: Sincronização incompleta da empresa " + n + "; retaguarda.db.old mantido");
        const std::uint64_t recusadas = TSincronizacaoTabela::linhasRecusadas() - recusadasAntes;
        run.vpMotivo = recusadas > 0 ? "Sincronização do site: " + std::to_string(recusadas) + " registros recusados"
                                     : std::string("Sincronização do site incompleta");
    } else {
        oldAnterior = rotacionarOld(pasta, run.vpCriarOld);
        fimEtapa("rotação");
    }
    terminar(run, erroAntes);
    fimEtapa("fim");
    oldAnterior = ArquivoAberto();  // its last close, after the run was told
}

void iniciarTrabalhadorSincronizacao(TRecExportacao& run) {
    std::lock_guard lock(gTrabalhador.mutex);
    if (gTrabalhador.thread.joinable()) gTrabalhador.thread.join();
    gTrabalhador.thread = std::thread([&run] { executarSincronizacaoSite(run); });
}

}  // namespace zarn
