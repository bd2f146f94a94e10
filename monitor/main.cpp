// sartel: the tray-resident monitor. With --headless the same engine runs on a console.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Encerramento.h"
#include "FrmConfig.h"
#include "FrmMonitor.h"
#include "HeadlessView.h"
#include "LeituraSegredo.h"
#include "MessageBox.h"
#include "MonitorEngine.h"
#include "MonitorServices.h"
#include "OnceRunner.h"
#include "RelatorioStatus.h"
#include "SartelJobs.h"
#include "SingleInstance.h"
#include "Traducoes.h"
#include "base/Crypt.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/Platform.h"
#include "base/TextUtil.h"
#include "orders/ImportState.h"
#include "orders/Pedidos.h"
#include "sync/VerificacaoSite.h"

namespace fs = std::filesystem;
using namespace zarn;

namespace {

const char* kTitulo = "Monitor - Importação Android";

void uso(std::FILE* out) {
    std::fputs(
        "usage: sartel [--home DIR] [--headless [--once]]\n"
        "  --home DIR   folder of monitor.ini, log.txt and matriz.txt (default: $STATE_DIRECTORY under\n"
        "               systemd, otherwise $XDG_DATA_HOME/zarn, ~/.local/share/zarn; made when missing)\n"
        "  --headless   run the monitor without windows; ends on SIGINT or SIGTERM (within 10 s: a job\n"
        "               that cannot end by then is abandoned and served again at the next start);\n"
        "               SIGHUP reads monitor.ini again once the job under way has ended\n"
        "  --once       with --headless: serve the triggers present at start, then end\n"
        "  --scramble   read a password from the terminal without echo (or the first line of standard\n"
        "               input when it is not a terminal) and print it scrambled as monitor.ini stores\n"
        "               passwords (SENHA, senhaFTP)\n"
        "  --scramble TEXT  the same for TEXT (seen by other users in the process list, kept in the\n"
        "               shell's history: for scripts that hold the password already)\n"
        "  --criar-tabelas N  create or complete company N's tables on the site, then end\n"
        "  --verificar-site N  check what company N's jobs need on the site (tables, columns, index, rights);\n"
        "                   exit status 1 when something is missing\n"
        "  --status [--json]  each company's last export, import, sync and invoice pass, the triggers\n"
        "               waiting and the new orders on the site, read without touching the monitor (it may\n"
        "               be running); --json: one JSON object. Exit status 0 when every job's last run\n"
        "               ended ok, 1 otherwise, 78 when monitor.ini cannot be read\n"
        "  --version    the program's name and version\n"
        "  --help       this text\n",
        out);
}

struct Opcoes {
    std::string home;
    int criarTabelas = 0;
    int verificarSite = 0;
    bool headless = false;
    bool once = false;
    bool status = false;
    bool json = false;
};

// --scramble: the password given, or, without one (the last argument, or another option follows), the
// one read from the terminal without echo or piped on the standard input.
int embaralhar(const char* argumento) {
    std::string senha;
    if (argumento && std::strncmp(argumento, "--", 2) != 0) {
        senha = argumento;
    } else if (!lerSegredo("Senha: ", senha)) {
        std::fputs("sartel: no password was read\n", stderr);
        return 1;
    }
    std::printf("%s\n", Crypt("C", senha).c_str());
    return 0;
}

// Parses the command line; returns -1 to go on, otherwise the exit status.
int lerOpcoes(int argc, char** argv, Opcoes& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            uso(stdout);
            return 0;
        } else if (a == "--version") {
            std::puts("sartel " ZARN_VERSAO);
            return 0;
        } else if (a == "--scramble") {
            return embaralhar(i + 1 < argc ? argv[i + 1] : nullptr);
        } else if (a == "--criar-tabelas" && i + 1 < argc) {
            std::string n = argv[++i];
            if (n != "1" && n != "2") {
                std::fputs("sartel: --criar-tabelas takes the company number, 1 or 2\n", stderr);
                return 2;
            }
            o.criarTabelas = std::stoi(n);
        } else if (a == "--verificar-site" && i + 1 < argc) {
            std::string n = argv[++i];
            if (n != "1" && n != "2") {
                std::fputs("sartel: --verificar-site takes the company number, 1 or 2\n", stderr);
                return 2;
            }
            o.verificarSite = std::stoi(n);
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--status") {
            o.status = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--home" && i + 1 < argc) {
            o.home = argv[++i];
        } else if (a.rfind("--home=", 0) == 0) {
            o.home = a.substr(7);
        } else {
            std::fprintf(stderr, "sartel: unknown option '%s'\n", a.c_str());
            uso(stderr);
            return 2;
        }
    }
    if (o.json && !o.status) {
        std::fputs("sartel: --json needs --status\n", stderr);
        return 2;
    }
    if (o.once && !o.headless) {
        std::fputs("sartel: --once needs --headless\n", stderr);
        return 2;
    }
    return -1;
}

// The one-instance rule: on unless monitor.ini says CONFIG/apenasUm=0; off when the file is missing.
bool apenasUmaInstancia() {
    std::error_code ec;
    if (!fs::exists(caminhoMonitorIni(), ec)) return false;
    try {
        return IniFile(caminhoMonitorIni()).readBool("CONFIG", "apenasUm", true);
    } catch (const std::exception&) {
        return true;
    }
}

// monitor.ini and company N's CNPJ for the site commands; false (with a message) when they are missing.
bool lerEmpresaSite(int empresa) {
    try {
        lerConfig(IniFile(caminhoMonitorIni()), gConfig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sartel: monitor.ini: %s\n", e.what());
        return false;
    }
    if (trim(gConfig.emp(empresa).cnpj).empty()) {
        std::fprintf(stderr, "sartel: company %d has no CNPJ in monitor.ini\n", empresa);
        return false;
    }
    return true;
}

// What company N's jobs find on the site, one line per check.
int verificarSiteEmpresa(int empresa) {
    if (!lerEmpresaSite(empresa)) return 1;
    std::string texto;
    const bool completo = relatorioVerificacao(verificarSite(empresa), texto);
    std::fputs(texto.c_str(), stdout);
    return completo ? 0 : 1;
}

// The configuration window's table buttons from the command line (installation, the demo).
int criarTabelasSite(int empresa) {
    if (!lerEmpresaSite(empresa)) return 1;
    const std::string& cnpj = gConfig.emp(empresa).cnpj;
    gEmpresaAtual = empresa;
    if (!TPedidos::criarTabelas(cnpj, nullptr) || !TPedidos::verificarTabelas(cnpj, nullptr)) {
        std::fprintf(stderr, "sartel: the site tables of company %d could not be made (see log.txt)\n", empresa);
        return 1;
    }
    std::printf("site tables of company %d (%s) are in place\n", empresa, cnpj.c_str());
    return 0;
}

// The event loop's look at the signals (taken by their own thread, Encerramento): the end ends the loop
// (a job under way on this thread ends first, or is abandoned past the bound), a reload is "Configurar"
// without the window.
void vigiarSinais(QTimer& sinais, MonitorEngine& engine) {
    QObject::connect(&sinais, &QTimer::timeout, [&engine] {
        // exit, not quit: quit asks the windows to close first, and the monitor's window never closes.
        if (paradaPedida())
            QCoreApplication::exit(0);
        else if (recargaPedida())
            engine.acaoConfigurar({});
    });
    sinais.start(100);
}

int executarSemJanelas(MonitorEngine& engine, bool once) {
    HeadlessView view;
    definirVisao(&view);
    engine.criar();
    engine.primeiraExibicao();
    if (once) {
        executarUmaVez(engine);
    } else {
        QTimer sinais;
        vigiarSinais(sinais, engine);
        QCoreApplication::exec();
    }
    engine.destruir();
    definirVisao(nullptr);
    return 0;
}

int executarComJanelas(MonitorEngine& engine, SingleInstance& instancia) {
    Tfrm_monitor janela(engine);
    Tfrm_config configuracao(engine);  // hidden until "Configurar"
    janela.mostrarConfiguracao = [&configuracao] { configuracao.mostrarModal(); };
    instancia.aoMostrar = [&janela] { janela.mostrarPorOutraExecucao(); };
    definirVisao(&janela);
    engine.criar();
    janela.show();
    QTimer sinais;
    vigiarSinais(sinais, engine);
    int rc = QApplication::exec();
    instancia.aoMostrar = nullptr;
    engine.destruir();
    definirVisao(nullptr);
    return rc;
}

}  // namespace

int executar(int argc, char** argv, const Opcoes& o) {
    std::unique_ptr<QCoreApplication> app;
    if (o.headless || o.criarTabelas || o.verificarSite || o.status)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else {
        auto gui = std::make_unique<QApplication>(argc, argv);
        gui->setQuitOnLastWindowClosed(false);
        app = std::move(gui);
    }
    QCoreApplication::setApplicationName(QString::fromUtf8(kTitulo));
    if (!o.headless && !o.criarTabelas && !o.status && !carregarTraducoesQt(*app))
        std::fputs("sartel: Qt's Brazilian Portuguese texts (qt6-translations-l10n) are missing\n", stderr);

    fs::path home = o.home.empty() ? pastaCasaPadrao() : fs::path(o.home);
    std::error_code ec;
    if (std::string erro; o.home.empty() && !o.status && !criarPastaCasa(home, erro)) {
        std::fprintf(stderr, "sartel: home folder: %s\n", home.empty() ? "none (no HOME)" : erro.c_str());
        return 2;
    }
    if (!fs::is_directory(home, ec)) {
        std::fprintf(stderr, "sartel: home folder '%s' does not exist\n", home.string().c_str());
        return o.status ? kStatusSemConfig : 2;  // --status makes no folder: no settings to read
    }
    gPastaPrograma = fs::absolute(home, ec);
    definirPastaLog(gPastaPrograma);

    if (o.criarTabelas) return criarTabelasSite(o.criarTabelas);
    if (o.verificarSite) return verificarSiteEmpresa(o.verificarSite);
    if (o.status) return relatorioStatus(o.json, stdout, stderr);  // no lock, no job, nothing written

    SingleInstance instancia;
    if (apenasUmaInstancia() && !instancia.adquirir(QString::fromUtf8(kTitulo))) {
        if (!instancia.erro().empty()) {
            std::fprintf(stderr, "sartel: %s\n", instancia.erro().c_str());
            return 2;
        }
        // A window start brings the running monitor's window back; the box only where none came.
        std::fputs("Sartel já está em execução\n", stderr);
        if (!o.headless && !instancia.pedirMostrar()) MessageBox::informar(nullptr, "Sartel já está em execução");
        return 1;
    }

    SartelJobs jobs;
    MonitorEngine engine(jobs);
    return o.headless ? executarSemJanelas(engine, o.once) : executarComJanelas(engine, instancia);
}

int main(int argc, char** argv) {
    // The options first: --help and --scramble end there, with the signals as the program got them (a
    // password prompt interrupted by Ctrl-C puts the terminal's echo back and ends).
    Opcoes o;
    if (int rc = lerOpcoes(argc, argv, o); rc >= 0) return rc;
    // Before any thread: every thread inherits the blocked signals, which one thread of their own takes.
    instalarSinais();
    const int rc = executar(argc, argv, o);
    fimDoPrograma();
    return rc;
}
