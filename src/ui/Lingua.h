#pragma once
// The program speaks Italian: the locale of dates and numbers shown, and Qt's own texts
// (standard buttons such as "Annulla").
#include <QLocale>

namespace zsv {

// The system's locale, or Italian when the system has none (the C locale).
QLocale LocaleInterfaccia(const QLocale& sistema = QLocale::system());

// Loads Qt's Italian translations of its standard texts into the application, when installed.
// Returns whether they were found.  Main thread, after the application object exists.
bool InstallaTraduzioniQt();

} // namespace zsv
