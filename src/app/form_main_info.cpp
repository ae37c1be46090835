// The information box: parameters, their source and the session.
#include "app/FormMain.h"
#include "ui/Dialogs.h"

namespace {
// Values of keys that name a password are never shown in the clear.
bool chiaveSegreta(const QString& chiave) {
    // This is a case-sensitive substring match, so keys such as DBPASSWORD or USERPWD are masked
    // but a lowercase "password" is not.
    return chiave.contains(QLatin1String("PASSWORD")) || chiave.contains(QLatin1String("PWD"));
}

// A null or empty list gives the single line "- NESSUNO". A secret key with an empty value is
// shown empty, not masked.
void elenca(QStringList& righe, const TParametri* params) {
    if (!params || params->IsEmpty()) {
        righe << QStringLiteral("- NESSUNO");
        return;
    }
    for (const auto& [chiave, valore] : params->Voci())
        righe << QStringLiteral("- %1 = %2")
                     .arg(chiave, chiaveSegreta(chiave) && !valore.isEmpty() ? QStringLiteral("********")
                                                                             : valore);
}
} // namespace

QString TFormMain::GetTestoSessione() const {
    // The id is zero-padded to ten digits, for example 42 gives QKSSESSVIEWER0000000042.
    return QStringLiteral("QKSSESSVIEWER") + QStringLiteral("%1").arg(FIdSessione, 10, 10, QLatin1Char('0'));
}

// The four sections are separated by blank lines, joined with CRLF, and the text also ends with
// CRLF.
QString TFormMain::TestoInformazioni() const {
    QStringList righe{QStringLiteral("Parametri CMD riconosciuti:")};
    elenca(righe, &FCmdParams);
    righe << QString() << QStringLiteral("Parametri INI riconosciuti:");
    elenca(righe, FIniParams ? &*FIniParams : nullptr);
    righe << QString()
          << QStringLiteral("Modalità funzionamento: %1")
                 .arg(GetFonteParametri() == TFonteParametri::fpCmd ? QStringLiteral("CMD")
                                                                    : QStringLiteral("INI"))
          << QString() << QStringLiteral("Sessione corrente: %1").arg(GetTestoSessione());
    return righe.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TFormMain::ActionHelpExecute() {
    zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Information, TestoInformazioni());
}
