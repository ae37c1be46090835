/*
 * Chooses the interface locale and loads Qt's Italian translations of its standard texts.
 */
#include "ui/Lingua.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zsv {

QLocale LocaleInterfaccia(const QLocale& sistema) {
    if (sistema.language() == QLocale::C)
        return QLocale(QLocale::Italian, QLocale::Italy);
    return sistema;
}

bool InstallaTraduzioniQt() {
    // Parented to the application, the translator lives as long as the application. It is deleted
    // at once when its file is missing.
    auto* traduttore = new QTranslator(QCoreApplication::instance());
    if (!traduttore->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete traduttore;
        return false;
    }
    return QCoreApplication::installTranslator(traduttore);
}

} // namespace zsv
