#include "external/ZolViewerCall.h"

#include "platform/FbStatement.h"

void TZolViewerCall::Assign(const fb::Statement& r) {
    Id = static_cast<int>(r.asInteger(QStringLiteral("ID")));
    DataOra = r.isNull(QStringLiteral("DATAORA")) ? QDateTime() : r.asDateTime(QStringLiteral("DATAORA"));
    Operatore = static_cast<int>(r.asInteger(QStringLiteral("OPERATORE")));
    CodiceItem = r.asText(QStringLiteral("CODICEITEM"));
    EstensioneCodice = r.asText(QStringLiteral("ESTENSIONECODICE"));
    Classificazione = r.asText(QStringLiteral("CLASSIFICAZIONE"));
    IdFotoScelta = static_cast<int>(r.asInteger(QStringLiteral("IDFOTOSCELTA")));
}

TFiltro TZolViewerCall::GetFiltro() const {
    TFiltro f;
    f.CodiceItem = CodiceItem;
    f.EstensioneCodice = EstensioneCodice;
    return f;
}
