#include "PonteGrade.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

namespace zarn {

PonteGrade::PonteGrade(std::function<void(DataSet&)> mostrar, std::function<void(DataSet&)> abrir, QObject* parent)
    : QObject(parent), mostrar_(std::move(mostrar)), abrir_(std::move(abrir)) {}

void PonteGrade::naJanela(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Queued to the window's thread; the worker waits on a condition of its own, set once the call ran.
    std::mutex m;
    std::condition_variable cv;
    bool feito = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            f();
            std::lock_guard lock(m);
            feito = true;
            cv.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return feito; });
}

void PonteGrade::mostrarLista(DataSet& dados) {
    naJanela([&] {
        if (ativa_) mostrar_(dados);
    });
}

void PonteGrade::abrirLista(DataSet& dados) {
    naJanela([&] {
        if (ativa_) abrir_(dados);
    });
}

}  // namespace zarn
