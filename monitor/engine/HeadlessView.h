// The console in place of the windows: balloons and step messages become lines on stdout, message boxes
// warnings on stderr.
#pragma once
#include "services/MonitorView.h"

namespace zarn {

class HeadlessView : public MonitorView {
public:
    void balao(const std::string& texto) override;
    void estadoMonitor(bool iniciado) override;
    void mensagem(const std::string& texto) override;
    void caixaMensagem(const std::string& texto) override;
    void progresso(bool visivel, int posicao, int maximo) override;

private:
    int quarto_ = -1;  // last quarter of the progress bar shown on the console
};

}  // namespace zarn
