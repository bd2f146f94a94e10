// Qt's own texts (the buttons of message boxes, the folder chooser, the fields' context menus) in
// Brazilian Portuguese, as Debian ships them in qt6-translations-l10n, like the programs' own texts.
#pragma once

class QCoreApplication;

namespace zarn {

// Brazilian Portuguese becomes the default locale and Qt's translations are installed on `app`;
// false when the translation file could not be loaded (the stock texts then stay in English).
bool carregarTraducoesQt(QCoreApplication& app);

}  // namespace zarn
