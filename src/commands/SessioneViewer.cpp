#include "commands/SessioneViewer.h"

#include "commands/SchemaComandi.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QThread>

#include <optional>

using zsv::Error;

void AggiornaTracciatiComandi(fb::Database& db) {
    std::optional<Error> errore;
    {
        fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        try {
            CreaOggettiComandi(db, tr, IndiceComandi::Escluso);
        } catch (const std::exception& e) {
            errore = Error::withContext(QStringLiteral("Fallito aggiornamento tracciati DB User"),
                                        zsv::messageOf(e));
        }
        try {
            tr.commit(); // also after a failed step: what was created before it stays
        } catch (const std::exception& e) {
            if (!errore)
                errore = Error(zsv::messageOf(e));
        }
    }
    // Another viewer starting at the same moment may have made the same objects: the one that
    // loses finds them made, once the other's commit is through, and goes on.
    if (errore) {
        bool presenti = false;
        for (int prova = 0; prova < 20 && !presenti; ++prova) {
            if (prova)
                QThread::msleep(100);
            try {
                fb::Transaction tr(db);
                tr.start();
                presenti = OggettiComandiPresenti(db, tr);
            } catch (const std::exception&) {
            }
        }
        if (!presenti)
            throw *errore;
    }
    // The poll's index; a database that cannot take it still runs, only slower.
    CreaIndiceComandi(db);
    CreaTriggerComandi(db);
}

int DisegnaSessione(fb::Database& db) {
    try {
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,1) FROM RDB$DATABASE"));
        st.execute();
        return static_cast<qint32>(st.asInteger(0));
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("Fallita inizializzazione sessione"),
                                 zsv::messageOf(e));
    }
}
