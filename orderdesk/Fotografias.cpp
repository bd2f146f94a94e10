/*
 * Drives the main window through a scripted tour and ends the program with a result code.
 * agendarFotografias queues executar for the running event loop; it lists the orders first,
 * because the items window needs a listed order, then photographs the main window, the items and
 * the catalogue in turn. A failure does not stop the tour: falhou prints it and clears ok_, which
 * decides the exit code at the end.
 */
#include "Fotografias.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "FrmBaseDados.h"
#include "FrmMain.h"
#include "MessageBox.h"
#include "ModeloDataSet.h"

namespace zarn {

namespace {

constexpr int kPausaMs = 300;        // the layout takes the latest texts before a picture
constexpr int kCatalogoMs = 60'000;  // the catalogue's download

class Passeio {
public:
    Passeio(TfrmMain& janela, const QString& pasta) : janela_(janela), pasta_(pasta) {}

    void executar() {
        QDir().mkpath(pasta_);
        // The handler captures this object, so pararDeObservar must run before executar returns
        // and the temporary Passeio is destroyed.
        MessageBox::observar([this](MessageBox::Tipo tipo, const QString& texto) {
            std::fprintf(stderr, "orvex: message: %s\n", texto.toUtf8().constData());
            if (tipo == MessageBox::Tipo::Erro || tipo == MessageBox::Tipo::Aviso) falhou("an error message was shown");
            return false;
        });
        janela_.verificarPedidos();
        const int pedidos = janela_.modeloPedidos()->rowCount();
        if (pedidos < 1) falhou("no order was listed");
        guardar(&janela_, "orvex-main.png");
        itens();
        catalogo();
        MessageBox::pararDeObservar();
        std::printf("orvex: %d orders listed; pictures in %s: %s\n", pedidos, pasta_.toUtf8().constData(),
                    fotos_.join(' ').toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(ok_ ? 0 : 1);
    }

private:
    void falhou(const char* porque) {
        std::fprintf(stderr, "orvex: %s\n", porque);
        ok_ = false;
    }

    void esperar(
        int ms, const std::function<bool()>& pronto = [] { return false; }) {
        QElapsedTimer t;
        t.start();
        // pronto is tested before the clock, so a condition that already holds costs no wait. The
        // default one is never true and makes this a plain pause that still serves events.
        while (!pronto() && t.elapsed() < ms) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void guardar(QWidget* w, const char* nome) {
        esperar(kPausaMs);
        const QString arquivo = QDir(pasta_).filePath(QString::fromLatin1(nome));
        if (w->grab().save(arquivo))
            fotos_ << QString::fromLatin1(nome);
        else
            falhou((std::string("cannot save ") + nome).c_str());
    }

    // The items window is modal: its picture is taken from a timer while it is open, which then closes it.
    void itens() {
        bool vista = false;
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || vista) return;
            // Set before guardar, which serves events itself; later ticks then leave any other
            // modal window alone.
            vista = true;
            guardar(m, "orvex-itens.png");
            m->close();
        });
        vigia.start(50);
        // Returns once the dialog has closed, or at once when there is no order to open; vista
        // tells the two apart.
        janela_.abrirItens();
        vigia.stop();
        if (!vista) falhou("the items window did not open");
    }

    void catalogo() {
        janela_.abrirBaseDados();
        auto* f = janela_.findChild<TfrmBaseDados*>();
        if (!f) return falhou("the catalogue viewer did not open");
        // A failed download ends the wait early too, since concluido() tells that the attempt is
        // over, not that it worked.
        esperar(kCatalogoMs, [f] { return f->concluido(); });
        if (!f->concluido() || f->resultado() != ResultadoDownload::Aberto) falhou("the catalogue was not downloaded");
        guardar(f, "orvex-basedados.png");
        f->close();
    }

    TfrmMain& janela_;
    QString pasta_;
    QStringList fotos_;
    bool ok_ = true;
};

}  // namespace

void agendarFotografias(TfrmMain& janela, const QString& pasta) {
    // pasta is copied for the later call; janela is held by reference, and as the timer's context
    // object it cancels the call if it is destroyed first.
    QTimer::singleShot(0, &janela, [&janela, pasta] { Passeio(janela, pasta).executar(); });
}

}  // namespace zarn
