/*
 * Reads a COMANDIVIEWER row into its fields, builds the command object that matches its COMANDO
 * text, writes the statement that marks a row executed, and gives each command kind its status-bar
 * name.
 */
#include "commands/ComandiViewer.h"

#include "platform/FbStatement.h"

void TComandiViewer::Assign(const fb::Statement& r) {
    Id = static_cast<int>(r.asInteger(QStringLiteral("ID")));
    CertificatoInviante = r.asText(QStringLiteral("CERTIFICATOINVIANTE"));
    // A null DATAORA becomes an invalid QDateTime instead of being read as a value.
    DataOra = r.isNull(QStringLiteral("DATAORA")) ? QDateTime() : r.asDateTime(QStringLiteral("DATAORA"));
    IdSessioneDestinazione = r.asText(QStringLiteral("IDSESSIONEDESTINAZIONE"));
    Comando = r.asText(QStringLiteral("COMANDO"));
    EsecuzioneComandoAvvenuta = static_cast<int>(r.asInteger(QStringLiteral("ESECUZIONECOMANDOAVVENUTA")));
    CodiceItem = r.asText(QStringLiteral("CODICEITEM"));
    EstensioneCodice = r.asText(QStringLiteral("ESTENSIONECODICE"));
}

// The id goes in as QString::number text, and a CRLF separates the SET clause from WHERE.
QString SqlMarcaComandoEseguito(int id) {
    return QStringLiteral("UPDATE COMANDIVIEWER SET ESECUZIONECOMANDOAVVENUTA=1\r\nWHERE ID=") +
           QString::number(id);
}

std::unique_ptr<TComandoAppObject> TComandiViewer::GetComandoApp() const {
    std::unique_ptr<TComandoAppObject> c;
    // An unknown name returns nullptr before any id is set, so callers must check for null.
    if (Comando == QLatin1String("APRIVIEWER")) {
        c = std::make_unique<TComandoAppApriViewer>();
    } else if (Comando == QLatin1String("RIDUCIVIEWER")) {
        c = std::make_unique<TComandoAppRiduciViewer>();
    } else if (Comando == QLatin1String("SETTAITEMSUVIEWER")) {
        // This is the only command that carries data from the row: its item code.
        auto s = std::make_unique<TComandoAppSettaItemSuViewer>();
        s->SetCodiceItem(CodiceItem);
        c = std::move(s);
    } else if (Comando == QLatin1String("CHIUDIQRVIEWER")) {
        c = std::make_unique<TComandoChiudiQrViewer>();
    } else if (Comando == QLatin1String("REFRESHVIEWER")) {
        c = std::make_unique<TComandoRefreshViewer>();
    } else {
        return nullptr;
    }
    // Every command built here carries the row's Id, which CommandDispatch reads back to mark that
    // row.
    c->SetIdComando(Id);
    return c;
}

// Matches by dynamic type, so a subclass of one of these kinds gets that kind's name; anything
// else gets an empty string.
QString DescrizioneComando(const TComandoAppObject& comando) {
    if (dynamic_cast<const TComandoAppApriViewer*>(&comando))
        return QStringLiteral("Apri viewer");
    if (dynamic_cast<const TComandoAppRiduciViewer*>(&comando))
        return QStringLiteral("Riduci viewer");
    if (dynamic_cast<const TComandoAppSettaItemSuViewer*>(&comando))
        return QStringLiteral("Setta item su viewer");
    if (dynamic_cast<const TComandoChiudiQrViewer*>(&comando))
        return QStringLiteral("Chiudi Qr Code");
    if (dynamic_cast<const TComandoRefreshViewer*>(&comando))
        return QStringLiteral("Refresh viewer");
    return QString();
}
