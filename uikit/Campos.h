// Small settings of the windows' controls shared by both programs: password fields, and text that must
// fit the room a fixed layout gives it.
#pragma once
#include <initializer_list>

class QLineEdit;
class QWidget;

namespace zarn {

// A password field that shows one "*" per character, whatever the style's own mask.
void campoSenha(QLineEdit* e);

// Makes the font of each of `controles` small enough (never below 6 points, the same size for all) that
// its text fits `largura` pixels, as its size hint measures it; controls that fit keep the font as it is.
void caberNaLargura(std::initializer_list<QWidget*> controles, int largura);

}  // namespace zarn
