/*
 * Holds the process-wide view and sleep hook that job code calls through, so either can be
 * replaced without changing the callers.
 */
#include "services/MonitorServices.h"

#include <QCoreApplication>
#include <QThread>

namespace zarn {

namespace {
MonitorView gVisaoSilenciosa;
MonitorView* gVisao = &gVisaoSilenciosa;
std::function<void(int)> gDormir;
}  // namespace

MonitorView& visao() { return *gVisao; }
void definirVisao(MonitorView* v) { gVisao = v ? v : &gVisaoSilenciosa; }

void processarMensagens() {
    // Calls from a worker thread do nothing, so code that runs on either kind of thread can call
    // this.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}

void dormir(int ms) {
    if (gDormir) {
        gDormir(ms);
        return;
    }
    QThread::msleep(static_cast<unsigned long>(ms));
}

void definirDormir(std::function<void(int)> f) { gDormir = std::move(f); }

}  // namespace zarn
