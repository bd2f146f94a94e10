// The folder chooser of the configuration window: starts at a folder, lets the user type a folder name
// and creates a missing one after asking. Tests put a function of their own in its place.
#pragma once
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zarn {

// The chosen folder, or nullopt when the user gave up.
using EscolhaPasta = std::function<std::optional<QString>(QWidget* pai, const QString& inicio)>;

std::optional<QString> escolherPasta(QWidget* pai, const QString& inicio);

// Replaces the chooser (tests); an empty function brings the system's chooser back.
void substituirEscolhaPasta(EscolhaPasta escolha);

// The system's chooser itself, whatever replaces it.
std::optional<QString> escolherPastaDoSistema(QWidget* pai, const QString& inicio);

}  // namespace zarn
