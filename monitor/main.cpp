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
#include "services/MonitorServices.h"
#include "sync/VerificacaoSite.h"

namespace fs = std::filesystem;
using namespace zarn;

namespace {

const char* kTitulo = "Monitor - Importação Android";

// Exit statuses: 0 done, 1 a job or a check failed, 2 a wrong command line or home folder, 3 a job abandoned
// at the end (Encerramento), 78 (EX_CONFIG of sysexits.h) monitor.ini missing, unreadable or invalid.
constexpr int kSaidaConfig = 78;

void uso(std::FILE* out) {
    std::fputs(
        "uso: sartel [--home PASTA] [--headless [--once]]\n"
        "  --home PASTA  pasta de monitor.ini, log.txt e matriz.txt (sem ela: $STATE_DIRECTORY sob o\n"
        "               systemd, senão $XDG_DATA_HOME/zarn, ~/.local/share/zarn; criada quando falta)\n"
        "  --headless   o monitor sem janelas; termina com SIGINT ou SIGTERM (em até 10 s: um trabalho que\n"
        "               não termine até lá é abandonado e atendido de novo no próximo início);\n"
        "               SIGHUP lê monitor.ini de novo quando o trabalho em curso termina\n"
        "  --once       com --headless: atende os pedidos presentes no início e termina\n"
        "  --scramble   lê uma senha do terminal sem eco (ou a primeira linha da entrada padrão quando não\n"
        "               é um terminal) e a escreve embaralhada como monitor.ini guarda as senhas\n"
        "               (SENHA, senhaFTP)\n"
        "  --scramble TEXTO  o mesmo para TEXTO (visto por outros usuários na lista de processos, guardado\n"
        "               no histórico do shell: para scripts que já têm a senha)\n"
        "  --criar-tabelas N  cria ou completa as tabelas da empresa N no site e termina\n"
        "  --verificar-site N  verifica o que os trabalhos da empresa N precisam no site (tabelas, colunas,\n"
        "                   índice, permissões)\n"
        "  --status [--json]  a última exportação, importação, sincronização e passagem de notas de cada\n"
        "               empresa, os pedidos à espera e os pedidos novos no site, lidos sem tocar no monitor\n"
        "               (que pode estar em execução); --json: um objeto JSON. Código de saída 0 quando a\n"
        "               última execução de cada trabalho terminou ok, 1 senão, 78 quando monitor.ini não\n"
        "               pode ser lido\n"
        "  --version    o nome e a versão do programa\n"
        "  --help       este texto\n"
        "Erros e avisos vão também para a saída de erros (com a prioridade do journal sob o systemd).\n"
        "Código de saída:\n"
        "  0   terminou bem (--once: todo trabalho atendido terminou \"ok\")\n"
        "  1   um trabalho terminou \"erro\" (--once), falta algo no site (--verificar-site), as tabelas não\n"
        "      puderam ser criadas (--criar-tabelas), ou outro Sartel já está em execução\n"
        "  2   linha de comando errada ou pasta --home inexistente\n"
        "  3   parado por SIGTERM ou SIGINT com um trabalho abandonado (atendido de novo no próximo início)\n"
        "  78  monitor.ini falta, não pode ser lido ou tem um valor inválido (--headless, --once,\n"
        "      --verificar-site, --criar-tabelas)\n",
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
        std::fputs("sartel: nenhuma senha foi lida\n", stderr);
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
                std::fputs("sartel: --criar-tabelas recebe o número da empresa, 1 ou 2\n", stderr);
                return 2;
            }
            o.criarTabelas = std::stoi(n);
        } else if (a == "--verificar-site" && i + 1 < argc) {
            std::string n = argv[++i];
            if (n != "1" && n != "2") {
                std::fputs("sartel: --verificar-site recebe o número da empresa, 1 ou 2\n", stderr);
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
            std::fprintf(stderr, "sartel: opção desconhecida '%s'\n", a.c_str());
            uso(stderr);
            return 2;
        }
    }
    if (o.json && !o.status) {
        std::fputs("sartel: --json precisa de --status\n", stderr);
        return 2;
    }
    if (o.once && !o.headless) {
        std::fputs("sartel: --once precisa de --headless\n", stderr);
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
        lerConfig(lerMonitorIni(), gConfig);
    } catch (const std::exception& e) {
        consoleErro(Gravidade::Erro, "sartel: " + textoErroMonitorIni(e));
        return false;
    }
    if (trim(gConfig.emp(empresa).cnpj).empty()) {
        consoleErro(Gravidade::Erro, "sartel: a empresa " + std::to_string(empresa) + " não tem CNPJ em monitor.ini (" +
                                         (empresa == 1 ? "DADOS/cnpj1" : "DADOS/cnpj2") + ")");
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
        consoleErro(Gravidade::Erro, "sartel: as tabelas da empresa " + std::to_string(empresa) +
                                         " no site não puderam ser criadas (o motivo está em log.txt)");
        return 1;
    }
    std::printf("as tabelas da empresa %d (%s) estão no site\n", empresa, cnpj.c_str());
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
    int rc = 0;
    if (once) {
        if (!executarUmaVez(engine)) rc = 1;
    } else {
        QTimer sinais;
        vigiarSinais(sinais, engine);
        QCoreApplication::exec();
    }
    engine.destruir();
    definirVisao(nullptr);
    return rc;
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
        std::fputs("sartel: faltam os textos do Qt em português do Brasil (qt6-translations-l10n)\n", stderr);

    fs::path home = o.home.empty() ? pastaCasaPadrao() : fs::path(o.home);
    std::error_code ec;
    if (std::string erro; o.home.empty() && !o.status && !criarPastaCasa(home, erro)) {
        std::fprintf(stderr, "sartel: pasta de dados: %s\n", home.empty() ? "nenhuma (sem HOME)" : erro.c_str());
        return 2;
    }
    if (!fs::is_directory(home, ec)) {
        std::fprintf(stderr, "sartel: a pasta '%s' não existe\n", home.string().c_str());
        return o.status ? kStatusSemConfig : 2;  // --status makes no folder: no settings to read
    }
    gPastaPrograma = fs::absolute(home, ec);
    definirPastaLog(gPastaPrograma);

    // Without windows there is no one to ask for the settings: they must be there and right, or nothing runs.
    if (o.headless || o.criarTabelas || o.verificarSite) {
        if (const std::string problema = problemaMonitorIni(); !problema.empty()) {
            consoleErro(Gravidade::Erro, "sartel: " + problema);
            try {
                gravarLogData(" ERRO: " + problema);
            } catch (const std::exception&) {
                // Told on the console already; a home folder that takes no log changes nothing here.
            }
            return kSaidaConfig;
        }
    }
    definirEcoConsole(true);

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
