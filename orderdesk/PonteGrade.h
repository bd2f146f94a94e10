// The order grid as the listing worker sees it (GradePedidos): the worker's two requests are carried out
// on the window's thread, and the worker waits for each. A listing the window has given up on (company
// changed) is switched off: its requests then change nothing.
#pragma once
#include <QObject>
#include <atomic>
#include <functional>

#include "orders/Pedidos.h"

namespace zarn {

class PonteGrade : public QObject, public GradePedidos {
    Q_OBJECT
public:
    // Both run on the window's thread.
    PonteGrade(std::function<void(DataSet&)> mostrar, std::function<void(DataSet&)> abrir, QObject* parent = nullptr);

    void mostrarLista(DataSet& dados) override;
    void abrirLista(DataSet& dados) override;

    void desativar() { ativa_ = false; }
    bool ativa() const { return ativa_; }

private:
    void naJanela(const std::function<void()>& f);

    std::function<void(DataSet&)> mostrar_;
    std::function<void(DataSet&)> abrir_;
    std::atomic<bool> ativa_{true};
};

}  // namespace zarn
