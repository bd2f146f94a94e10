#include "HeadlessView.h"

#include <cstdio>

#include "TextUtil.h"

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
void HeadlessView::caixaMensagem(const std::string& texto) { linha("Aviso", texto); }

}  // namespace zarn
