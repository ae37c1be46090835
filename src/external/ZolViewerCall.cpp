/*
 * Reads and writes ZOLVIEWERCALL rows on a given attachment. Leggi loads one request by id through
 * Assign, and GetFiltro builds the photo filter from its item code and extension. ScriviScelta
 * writes the chosen photo id into the request in its own transaction and raises commitInviato just
 * before the commit goes out.
 */
#include "external/ZolViewerCall.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

void TZolViewerCall::Assign(const fb::Statement& r) {
    Id = static_cast<int>(r.asInteger(QStringLiteral("ID")));
    // A null DATAORA becomes an invalid QDateTime.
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

bool TZolViewerCall::Leggi(fb::Database& archivio, int id, TZolViewerCall& chiamata) {
    fb::Transaction tr(archivio);
    tr.start();
    fb::Statement st(archivio, tr);
    st.prepare(QStringLiteral("SELECT * FROM ZOLVIEWERCALL WHERE ID=") + QString::number(id));
    st.execute();
    // No row with that id: false, and chiamata is left as it was.
    if (st.eof())
        return false;
    chiamata.Assign(st);
    return true;
}

void TZolViewerCall::ScriviScelta(fb::Database& archivio, int idChiamata, int idFoto,
                                  std::atomic<bool>* commitInviato) {
    fb::Transaction tr(archivio, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement st(archivio, tr);
    try {
        st.prepare(QStringList{QStringLiteral("UPDATE ZOLVIEWERCALL SET"),
                               QStringLiteral("  IDFOTOSCELTA=") + QString::number(idFoto),
                               QStringLiteral("WHERE"),
                               QStringLiteral("  ID=") + QString::number(idChiamata)});
        st.execute();
    } catch (const std::exception& e) {
        tr.commit();
        throw zsv::Error::withContext(QStringLiteral("Fallito aggiornamento ZOLVIEWERCALL"),
                                      zsv::messageOf(e));
    }
    // Set only after the update ran. A failure from here on leaves it unknown whether the commit
    // reached the server, so the caller reads the row back instead of reporting a failure.
    if (commitInviato)
        commitInviato->store(true);
    tr.commit();
}
