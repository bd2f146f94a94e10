// The console in place of the windows: balloons, message boxes and step messages become lines on stdout.
#pragma once
#include "MonitorView.h"

namespace zarn {

class HeadlessView : public MonitorView {
public:
    void balao(const std::string& texto) override;
    void estadoMonitor(bool iniciado) override;
    void mensagem(const std::string& texto) override;
    void caixaMensagem(const std::string& texto) override;
};

}  // namespace zarn
