// orvex: the order desk. Lists a company's orders on the site that the ERP has not yet received and
// converts them into the ERP's order files; shows the published mobile database.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Fotografias.h"
#include "FrmMain.h"
#include "Traducoes.h"
#include "base/FormaPrograma.h"
#include "base/Platform.h"
#include "orders/ImportState.h"

namespace fs = std::filesystem;
using namespace zarn;

namespace {

// The caller picks the stream: standard output when the help was asked for, standard error after
// an unknown option.
void uso(std::FILE* out) {
    std::fputs(
        "usage: orvex [--home DIR] [--fotos DIR]\n"
        "  --home DIR   folder of config.ini (default: $XDG_DATA_HOME/zarn, ~/.local/share/zarn; made when\n"
        "               missing)\n"
        "  --fotos DIR  read the first company's orders, open the first order's items and the catalogue,\n"
        "               save a picture of each window into DIR, then end (status 1 when one failed)\n"
        "  --version    the program's name and version\n"
        "  --help       this text\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string home;
    QString fotos;
    // An option with a separate value counts only when another argument follows: `--home` as the
    // last argument falls through to the unknown-option branch and ends with status 2. Qt's own
    // options, such as -platform, end there too, because this loop runs before QApplication gets
    // argv.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            uso(stdout);
            return 0;
        } else if (a == "--version") {
            std::puts("orvex " ZARN_VERSAO);
            return 0;
        } else if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--fotos" && i + 1 < argc) {
            fotos = QString::fromLocal8Bit(argv[++i]);
        } else if (a.rfind("--home=", 0) == 0) {
            // 7 is the length of "--home=": `--home=/x` gives `/x`. A bare `--home=` gives an
            // empty text and so selects the default folder.
            home = a.substr(7);
        } else {
            std::fprintf(stderr, "orvex: unknown option '%s'\n", a.c_str());
            uso(stderr);
            return 2;
        }
    }

    std::error_code ec;
    // Checked before QApplication is built, so a mistyped folder is reported even where there is
    // no display.
    if (!home.empty() && !fs::is_directory(home, ec)) {
        std::fprintf(stderr, "orvex: home folder '%s' does not exist\n", home.c_str());
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("orvex");
    if (!carregarTraducoesQt(app))
        std::fputs("orvex: Qt's Brazilian Portuguese texts (qt6-translations-l10n) are missing\n", stderr);
    fs::path pasta = home.empty() ? pastaCasaPadrao() : fs::path(home);
    // Only the default folder is created; one given with --home must already exist.
    if (std::string erro; home.empty() && !criarPastaCasa(pasta, erro)) {
        std::fprintf(stderr, "orvex: home folder: %s\n", pasta.empty() ? "none (no HOME)" : erro.c_str());
        return 2;
    }
    if (!fs::is_directory(pasta, ec)) {
        std::fprintf(stderr, "orvex: home folder '%s' does not exist\n", pasta.string().c_str());
        return 2;
    }
    definirFormaConexao(FormaConexao::OrderDesk);
    // Made absolute, so that a later change of working directory does not alter which folder is
    // meant.
    definirPastaOrderDesk(fs::absolute(pasta, ec));

    int rc = 0;
    {
        // The window lives in a block of its own so that, after the event loop ends, it is
        // destroyed before liberarEstadoImportacao() runs.
        TfrmMain janela;
        if (!janela.iniciar()) return 0;
        janela.show();
        if (!fotos.isEmpty()) agendarFotografias(janela, fotos);
        rc = QApplication::exec();
    }
    liberarEstadoImportacao();
    return rc;
}
