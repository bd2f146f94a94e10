#include "PonteGrade.h"

#include <QThread>

namespace zarn {

PonteGrade::PonteGrade(std::function<void(DataSet&)> mostrar, std::function<void(DataSet&)> abrir, QObject* parent)
    : QObject(parent), mostrar_(std::move(mostrar)), abrir_(std::move(abrir)) {}

void PonteGrade::naJanela(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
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
