/*
 * Sets the default locale first, so it stays Brazilian even when loading the Qt texts fails.
 */
#include "Traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zarn {

bool carregarTraducoesQt(QCoreApplication& app) {
    const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(ptBr);
    // The application owns the translator, which must outlive its installation; a failed one is
    // deleted at once.
    auto* t = new QTranslator(&app);
    if (!t->load(ptBr, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    return true;
}

}  // namespace zarn
