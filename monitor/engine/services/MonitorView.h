// What the monitor's engine tells its windows, or the console when headless. Every call comes on the
// window's thread, except where a caller documents otherwise; the defaults do nothing.
#pragma once
#include <string>

namespace zarn {

struct TRecEmp;

class MonitorView {
public:
    virtual ~MonitorView() = default;
    virtual void iconeBandeja(int /*indice*/) {}         // 0 monitoring and idle, 1 working, 2 stopped
    virtual void balao(const std::string& /*texto*/) {}  // a tray balloon (already filtered by exibeMensagem)
    virtual void estadoMonitor(bool /*iniciado*/) {}     // "Iniciado" / "Parado"
    virtual void datasEmpresa(int /*empresa*/, const TRecEmp* /*emp*/) {}  // emp null: empty the four dates
    virtual void mensagem(const std::string& /*texto*/) {}                 // the message label of the running export
    virtual void progresso(bool /*visivel*/, int /*posicao*/, int /*maximo*/) {}  // the export's progress bar
    virtual void caixaMensagem(const std::string& /*texto*/) {}  // a message box (headless: a console line)
};

}  // namespace zarn
