// The order desk's tour for demonstrations and checks (orvex --fotos DIR): reads the first company's orders,
// opens the first order's items and the catalogue viewer, saves a picture of each window into DIR
// (orvex-main.png, orvex-itens.png, orvex-basedados.png), closes the other windows and ends the program.
// Message boxes are printed on the standard error instead of waiting for a person.
#pragma once
#include <QString>

namespace zarn {

class TfrmMain;

// Starts the tour once the event loop runs; the program then ends with 0 when every window was
// photographed with its contents, 1 otherwise (each failure printed).
void agendarFotografias(TfrmMain& janela, const QString& pasta);

}  // namespace zarn
