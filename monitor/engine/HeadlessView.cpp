#include "HeadlessView.h"

#include <cstdio>

#include "base/LogFiles.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {
void linha(const char* tipo, const std::string& texto) {
    std::printf("%s [%s] %s\n", agoraTexto().c_str(), tipo, texto.c_str());
    std::fflush(stdout);
}
}  // namespace

void HeadlessView::balao(const std::string& texto) { linha("Sartel", texto); }
void HeadlessView::estadoMonitor(bool iniciado) { linha("Status", iniciado ? "Iniciado" : "Parado"); }
void HeadlessView::mensagem(const std::string& texto) {
    if (!texto.empty()) linha("Mensagem", texto);
}
void HeadlessView::progresso(bool visivel, int posicao, int maximo) {
    // The console shows long work by quarters, not every move of the bar.
    if (!visivel || maximo <= 0) {
        quarto_ = -1;
        return;
    }
    int q = static_cast<int>(4LL * posicao / maximo);
    if (q == quarto_) return;
    quarto_ = q;
    linha("Progresso", std::to_string(posicao) + "/" + std::to_string(maximo));
}

// What a window would show in a message box is a warning on standard error (the journal's, as a service).
void HeadlessView::caixaMensagem(const std::string& texto) { consoleErro(Gravidade::Aviso, texto); }

}  // namespace zarn
