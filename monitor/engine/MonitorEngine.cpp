#include "MonitorEngine.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Encerramento.h"
#include "MonitorState.h"
#include "TrabalhoEmCurso.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "export/ArquivoTrabalho.h"
#include "orders/ImportState.h"
#include "orders/ImportWorker.h"
#include "orders/InvoiceResults.h"
#include "publish/CopiaBanco.h"
#include "services/EstadoTrabalhos.h"
#include "services/MonitorServices.h"

namespace fs = std::filesystem;

namespace zarn {

bool gExportando = false;

namespace {

constexpr int kIntervaloPadrao = 2000;

bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A trigger file in a configured folder; an empty folder setting takes no part.
bool temArquivo(const std::string& pasta, const char* nome) { return !pasta.empty() && existe(fs::path(pasta) / nome); }

void apagar(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) throw ErroArquivo("Não foi possível apagar o arquivo \"" + p.string() + "\": " + ec.message());
}

// Logging must not take the loop down: a log that cannot be written is reported on the console instead.
void logSeguro(const std::string& texto, bool datado) {
    try {
        datado ? gravarLogData(texto) : gravarLog(texto);
    } catch (const std::exception& e) {
        visao().caixaMensagem("log.txt: " + std::string(e.what()));
    }
}

void saiSeguro(const char* tipo, const std::string& msg, int empresa) {
    try {
        gravarSai(tipo, msg, empresa);
    } catch (const std::exception& e) {
        logSeguro(" ERRO: sai.txt da empresa " + std::to_string(empresa) + ": " + e.what(), true);
    }
}

// A company in use whose export folder exists and holds no work file gets one from the installed template
// (a service has no configuration window to put it there), and the export finds it.
void prepararArquivosTrabalho() {
    for (int n = 1; n <= 2; ++n) {
        if (n == 2 && !gConfig.empresa2EmUso()) continue;
        const std::string& pasta = gConfig.emp(n).path_export;
        std::error_code ec;
        if (pasta.empty() || !fs::is_directory(pasta, ec)) continue;
        try {
            if (criarArquivoTrabalhoAusente(pasta))
                (n == 1 ? gTmpRetaguarda1 : gTmpRetaguarda2) = (fs::path(pasta) / "tmp_retaguarda.db").string();
        } catch (const std::exception& e) {
            visao().caixaMensagem("log.txt: " + std::string(e.what()));
        }
    }
}

}  // namespace

MonitorEngine::MonitorEngine(MonitorJobs& jobs, QObject* parent) : QObject(parent), jobs_(jobs) {
    tmrExport_.setInterval(kIntervaloPadrao);
    tmrImport_.setInterval(kIntervaloPadrao);
    connect(&tmrExport_, &QTimer::timeout, this, &MonitorEngine::tickExportacao);
    connect(&tmrImport_, &QTimer::timeout, this, &MonitorEngine::tickImportacao);
}

MonitorEngine::~MonitorEngine() { destruir(); }

void MonitorEngine::balao(const std::string& texto) {
    if (gConfig.exibeMensagem) visao().balao(texto);
}

void MonitorEngine::criar() {
    if (criado_) return;
    criado_ = true;
    vfSTOP = false;
    bool notas = false;
    try {
        if (existe(caminhoMonitorIni()))
            notas = IniFile(caminhoMonitorIni()).readBool("CONFIG", "usaNotaFiscal", false);
    } catch (const std::exception& e) {
        logSeguro(descreverErro(e), false);
    }
    // The watcher starts once the settings are read (primeiraExibicao): before, they are being written.
    notasNaCriacao_ = notas;
}

void MonitorEngine::ligarVigiaNotas() {
    if (!notasNaCriacao_ || vigiaNotas_) return;
    vigiaNotas_ = true;
    jobs_.iniciarVigiaNotas();
}

std::vector<fs::path> MonitorEngine::gatilhos() const {
    std::vector<fs::path> g;
    for (const TRecEmp* emp : {&gConfig.emp1, &gConfig.emp2}) {
        if (!emp->path_export.empty()) g.push_back(fs::path(emp->path_export) / "export.txt");
        if (!emp->path_import.empty()) g.push_back(fs::path(emp->path_import) / "import.txt");
    }
    return g;
}

void MonitorEngine::primeiraExibicao() {
    if (exibido_) return;
    exibido_ = true;
    visao().mensagem("");
    visao().progresso(false, 0, 0);
    parar();
    logSeguro(" Abertura do sistema.", true);
    if (!ler_ini()) {
        definirEmpresaNotas("", "");
        ligarVigiaNotas();
        parar();
        return;
    }
    ligarVigiaNotas();
    // A request whose job a kill cut off is served again.
    recolocarGatilhosInterrompidos(gatilhos());
    for (const TRecEmp* emp : {&gConfig.emp1, &gConfig.emp2}) {
        if (emp->path_export.empty()) continue;
        std::error_code ec;
        fs::remove(fs::path(emp->path_export) / "sai.txt", ec);
        // Temporaries of our own that a kill left: never whole, never read.
        for (const char* nome : {"sai.txt", "listaImg.txt"})
            removerTemporariosDeixados(fs::path(emp->path_export) / nome);
        removerCopiasCortadas(emp->path_export);
    }
    // Order files a kill left unfinished are finished or removed before the ERP or an import sees them.
    for (const TRecEmp* emp : {&gConfig.emp1, &gConfig.emp2})
        if (!emp->path_import.empty()) jobs_.recuperarPedidos(emp->path_import, emp->cnpj);
    iniciar();
}

void MonitorEngine::destruir() {
    if (destruido_ || !criado_) return;
    destruido_ = true;
    parar();
    if (vigiaNotas_) {
        vfSTOP = true;
        jobs_.pararVigiaNotas();
        vigiaNotas_ = false;
    }
    // An import worker still finishing its last lines is waited for before its objects go.
    TTPedidos::aguardarTodos();
    liberarEstadoImportacao();
    logSeguro(" Encerramento do sistema.", true);
}

void MonitorEngine::iniciar() {
    try {
        tmrExport_.start();
        tmrImport_.start();
        monitorando_ = true;
        visao().iconeBandeja(0);
        visao().estadoMonitor(true);
    } catch (const std::exception& e) {
        parar();
        visao().caixaMensagem("Erro ao conectar ao banco de dados. Verifique o arquivo de configuração.");
        logSeguro(descreverErro(e), false);
    }
}

void MonitorEngine::parar() {
    tmrExport_.stop();
    tmrImport_.stop();
    monitorando_ = false;
    visao().iconeBandeja(2);
    visao().estadoMonitor(false);
}

void MonitorEngine::mostrarDatas() {
    visao().datasEmpresa(1, &gConfig.emp1);
    visao().datasEmpresa(2, gConfig.empresa2EmUso() ? &gConfig.emp2 : nullptr);
}

bool MonitorEngine::ler_ini() {
    limparPastas(gConfig);
    if (!existe(caminhoMonitorIni())) {
        visao().caixaMensagem("O arquivo de configuração não existe. Configure os caminhos de importação.");
        parar();
        return false;
    }
    try {
        const IniFile ini = lerMonitorIni();
        std::vector<std::string> avisos;
        int intervalo = lerConfig(ini, gConfig, &avisos);
        definirRotacaoLog(static_cast<std::uintmax_t>(gConfig.tamanhoMaxLog) * 1024 * 1024, gConfig.arquivosLog);
        for (const std::string& aviso : avisos) logSeguro(aviso, true);
        if (intervalo > 0) tmrImport_.setInterval(intervalo);
        prepararArquivosTrabalho();
        // The invoice watcher reads its own copy of company 1's settings, never gConfig while it changes.
        definirEmpresaNotas(gConfig.emp1.cnpj, gConfig.emp1.path_export, gConfig.emp1.path_import);
        mostrarDatas();
        return true;
    } catch (const std::exception& e) {
        parar();
        logSeguro("Erro ao ler ini.", false);
        logSeguro(descreverErro(e), false);
        // The log keeps the error's class; the person is told the file and the problem.
        visao().caixaMensagem(textoErroMonitorIni(e));
        dormir(5000);
        return false;
    }
}

void MonitorEngine::gravar_ini() {
    IniFile ini(caminhoMonitorIni());
    gravarConfig(gConfig, ini);
    ini.save();
    ler_ini();
    parar();
    iniciar();
}

void MonitorEngine::acaoPararIniciar() {
    if (tmrExport_.isActive())
        parar();
    else
        iniciar();
}

bool MonitorEngine::trabalhando() const { return gExportando || gImportando || emTickExportacao_ || emTickImportacao_; }

void MonitorEngine::acaoConfigurar(const std::function<void()>& mostrar) {
    // The jobs read the settings while they run (their threads too): the configuration waits for the job
    // under way and is read again, or shown, only once it has ended.
    if (trabalhando()) {
        configuracaoPendente_ = true;
        mostrarPendente_ = mostrar;
        return;
    }
    if (tmrExport_.isActive()) parar();
    ler_ini();
    if (mostrar) mostrar();
    iniciar();
}

void MonitorEngine::aoFimDoTrabalho() {
    if (!configuracaoPendente_ || trabalhando()) return;
    configuracaoPendente_ = false;
    // Outside the tick that ends now, from the event loop, as a click would be.
    QTimer::singleShot(0, this, [this, mostrar = std::move(mostrarPendente_)] { acaoConfigurar(mostrar); });
    mostrarPendente_ = {};
}

void MonitorEngine::acaoFechar() { balao("Trabalhando em segundo plano!"); }

void MonitorEngine::acaoMostradaPorOutraExecucao() { logSeguro(" Janela mostrada por outra execução", true); }

bool MonitorEngine::exportacaoPendente() const {
    return temArquivo(gConfig.emp1.path_export, "export.txt") || temArquivo(gConfig.emp2.path_export, "export.txt");
}

bool MonitorEngine::importacaoPendente() const {
    for (const TRecEmp* emp : {&gConfig.emp1, &gConfig.emp2})
        if (temArquivo(emp->path_import, "import.txt") && !temArquivo(emp->path_import, "pedidos.dbf")) return true;
    return false;
}

void MonitorEngine::tickExportacao() {
    if (paradaPedida() || emTickExportacao_ || !exportacaoPendente()) return;
    emTickExportacao_ = true;
    struct Sair {
        MonitorEngine* m;
        ~Sair() {
            m->emTickExportacao_ = false;
            m->aoFimDoTrabalho();
        }
    } sair{this};

    // The timer comes back on when the tick ends, unless monitoring was stopped meanwhile.
    tmrExport_.stop();
    struct Religar {
        MonitorEngine* m;
        ~Religar() {
            if (m->monitorando_) m->tmrExport_.start();
        }
    } religar{this};

    if (gExportando || gImportando) return;

    gExportando = true;
    dormir(500);
    visao().iconeBandeja(1);
    balao("Exportando dados!");

    const bool em1 = temArquivo(gConfig.emp1.path_export, "export.txt");
    const int empresa = em1 ? 1 : 2;
    servirExportacao(fs::path(gConfig.emp(empresa).path_export), empresa);

    visao().iconeBandeja(0);
    balao("Exportação de dados finalizada!");
    gExportando = false;
}

void MonitorEngine::servirExportacao(const fs::path& pasta, int empresa) {
    const fs::path gatilho = pasta / "export.txt";
    bool imagens = false;
    try {
        imagens = jobs_.criarListaImagens(pasta);
    } catch (const std::exception& e) {
        // A request that cannot be read is answered with an error and removed, so that it is not served
        // again on every tick and company 2's requests still get their turn.
        logSeguro(" ERRO: Erro ao ler pedido de exportação da empresa " + std::to_string(empresa), true);
        logSeguro(" Mensagem de erro:" + std::string(e.what()), true);
        saiSeguro("ERRO", e.what(), empresa);
        std::error_code ec;
        fs::remove(gatilho, ec);
        return;
    }
    try {
        // The request is kept under its mark until the run has ended, for a run cut off by the end.
        TrabalhoRegistrado trabalho({"Exportação", empresa, caminhoSai(empresa), gatilho});
        dormir(500);
        if (imagens)
            jobs_.atualizarImg(pasta, empresa);
        else
            jobs_.atualizarAll(pasta, empresa);
        // Requests made during the run are not queued.
        if (existe(gatilho)) apagar(gatilho);
    } catch (const std::exception& e) {
        logSeguro(" ERRO: " + descreverErro(e), true);
    }
}

void MonitorEngine::tickImportacao() {
    // The wait for the worker processes window messages, so this handler can be entered again while a job
    // of its own is still on the stack: such a tick does nothing.
    if (emTickImportacao_ || paradaPedida()) return;
    emTickImportacao_ = true;
    struct Sair {
        MonitorEngine* m;
        ~Sair() {
            m->emTickImportacao_ = false;
            m->aoFimDoTrabalho();
        }
    } sair{this};
    try {
        jobs_.garantirConexao();
    } catch (const std::exception& e) {
        logSeguro(" ERRO: " + descreverErro(e), true);
        return;
    }
    if (gImportando || gExportando) return;
    if (gConfig.usaNotaFiscal)
        modoNotaFiscal();
    else
        modoGatilho();
}

void MonitorEngine::aguardarImportacao() {
    jobs_.iniciarImportacao();
    while (!gImportacaoFinalizada) {
        visao().iconeBandeja(1);
        dormir(100);
        processarMensagens();
    }
}

void MonitorEngine::modoGatilho() {
    const TRecEmp& e1 = gConfig.emp1;
    const TRecEmp& e2 = gConfig.emp2;
    if (!temArquivo(e1.path_import, "import.txt") && !temArquivo(e2.path_import, "import.txt")) return;

    gImportando = true;
    visao().iconeBandeja(1);
    balao("Importando dados!");
    try {
        // A company can be imported when it asks and its folder holds no set: neither one the ERP has not
        // taken, nor one left unfinished (which is finished or removed first).
        auto pronta = [&](const TRecEmp& e) {
            return temArquivo(e.path_import, "import.txt") && !temArquivo(e.path_import, "pedidos.dbf") &&
                   jobs_.recuperarPedidos(e.path_import, e.cnpj) && !temArquivo(e.path_import, "pedidos.dbf");
        };
        int empresa = 0;
        if (pronta(e1))
            empresa = 1;
        else if (pronta(e2))
            empresa = 2;
        if (empresa == 0) {
            visao().iconeBandeja(0);
            balao("Ainda há dados a serem importados!");
            logSeguro(" Ainda há dados a serem importados" + std::to_string(static_cast<int>(gEmpresaAtual)), true);
            gImportando = false;
            return;
        }
        const TRecEmp& emp = gConfig.emp(empresa);
        const fs::path gatilho = fs::path(emp.path_import) / "import.txt";
        TrabalhoRegistrado trabalho({"Importação", empresa, caminhoSai(empresa), gatilho});
        dormir(2000);
        gEmpresaAtual = empresa;
        jobs_.definirCnpjConexao(emp.cnpj);
        gPathImportAtual = emp.path_import;

        logSeguro(" *** Importando dados da empresa " + std::to_string(empresa) + "***", true);
        logSeguro(" Lendo arquivos do site da empresa " + std::to_string(empresa), true);

        jobs_.prepararImportacao();
        gImportacaoFinalizada = false;
        aguardarImportacao();
        visao().iconeBandeja(0);
        balao("Importação de dados finalizada!");
    } catch (const std::exception& e) {
        logSeguro(" ERRO: " + descreverErro(e), true);
        registrarFimTrabalho(gEmpresaAtual, Trabalho::Importacao, false, e.what());
        saiSeguro("Erro", "Erro ao executar importação", gEmpresaAtual);
    }
    gImportando = false;
}

void MonitorEngine::modoNotaFiscal() {
    const TRecEmp& e1 = gConfig.emp1;
    if (e1.path_import.empty() || temArquivo(e1.path_import, "pedidos.dbf")) return;

    gImportando = true;
    try {
        visao().iconeBandeja(1);
        gEmpresaAtual = 1;
        jobs_.definirCnpjConexao(e1.cnpj);
        gPathImportAtual = e1.path_import;
        jobs_.prepararImportacao();
        gImportacaoFinalizada = false;

        // A set left unfinished is finished (pedidos.dbf appears: the ERP's turn) or removed first; one
        // that waits for the site blocks the import until it can be finished.
        if (!jobs_.recuperarPedidos(e1.path_import, e1.cnpj) || temArquivo(e1.path_import, "pedidos.dbf")) {
            gImportando = false;
            visao().iconeBandeja(0);
            return;
        }
        const fs::path pendente = fs::path(e1.path_import) / "stillCommit.xml";
        if (existe(pendente)) {
            try {
                if (jobs_.comitarStillCommit(pendente)) apagar(pendente);
            } catch (const std::exception& e) {
                logSeguro(" Erro ao comitar dados pendente XML:  " + std::string(e.what()), true);
                registrarFimTrabalho(1, Trabalho::Importacao, false, "stillCommit.xml: " + std::string(e.what()));
            }
            gImportando = false;
            visao().iconeBandeja(0);
            return;
        }
        TrabalhoRegistrado trabalho({"Importação", 1, caminhoSai(1), {}});
        aguardarImportacao();
        gImportando = false;
        visao().iconeBandeja(0);
    } catch (const std::exception& e) {
        logSeguro(" ERRO: " + descreverErro(e), true);
        registrarFimTrabalho(gEmpresaAtual, Trabalho::Importacao, false, e.what());
        saiSeguro("Erro", "Erro ao executar importação", gEmpresaAtual);
        visao().iconeBandeja(0);
        gImportando = false;
    }
}

}  // namespace zarn
