/*
 * Builds and probes the command channel's objects through queries on the RDB$ system tables, and
 * checks for each object before creating it, so these functions can run on every start.
 * CreaOggettiComandi works in the caller's transaction. The index and trigger helpers go through
 * fb::createIfMissing with the same presence tests, so both paths agree on what counts as present.
 * The trigger and EventoComandi build the event name from the same prefix, so a viewer that
 * listens for EventoComandi(n) hears the inserts whose IDSESSIONEDESTINAZIONE is n.
 */
#include "commands/SchemaComandi.h"

#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SchemaUpkeep.h"

const QString kIndiceComandi = QStringLiteral("COMANDIVIEWER_SESSIONE_DATAORA");
const QString kTriggerComandi = QStringLiteral("COMANDIVIEWER_AVVISO");

namespace {
// The prefix of the events; the session number follows.
const QByteArray kPrefissoEvento = QByteArrayLiteral("COMANDIVIEWER_");
} // namespace

// For session 42 this gives COMANDIVIEWER_42, the same text the trigger's POST_EVENT joins from
// the prefix and the new row's session.
QByteArray EventoComandi(int idSessione) {
    return kPrefissoEvento + QByteArray::number(idSessione);
}

namespace {

// Runs a statement whose first column is one integer, a COUNT(*) here, and returns it; the
// statement is prepared anew on each call.
qint64 conta(fb::Database& db, fb::Transaction& tr, const QString& sql) {
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    return st.asInteger(0);
}

void esegui(fb::Database& db, fb::Transaction& tr, const QString& sql) {
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
}

// Unquoted identifiers are stored in the catalogue in upper case, so the names compared here are
// written in upper case.
bool generatorePresente(fb::Database& db, fb::Transaction& tr, const QString& nome) {
    return conta(db, tr,
                 QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME='%1'")
                     .arg(nome)) != 0;
}

bool tabellaPresente(fb::Database& db, fb::Transaction& tr) {
    return conta(db, tr,
                 QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='%1'")
                     .arg(QStringLiteral("COMANDIVIEWER"))) != 0;
}

// IDSESSIONEVIEWER is the generator that DisegnaSessione draws session numbers from.
const char* const kGeneratori[] = {"IDSESSIONEVIEWER", "IDCOMANDIVIEWER"};

} // namespace

void CreaOggettiComandi(fb::Database& db, fb::Transaction& tr, IndiceComandi indice) {
    // Each generator is checked on its own, so a database that holds only one of them gets just
    // the other.
    for (const char* generatore : kGeneratori) {
        const QString nome = QString::fromLatin1(generatore);
        if (!generatorePresente(db, tr, nome))
            esegui(db, tr, QStringLiteral("CREATE GENERATOR %1").arg(nome));
    }
    // An existing table is left as it is, whatever its columns; only a missing one is created with
    // these.
    if (!tabellaPresente(db, tr))
        esegui(db, tr,
               QStringList{"CREATE TABLE COMANDIVIEWER(", "  ID INTEGER NOT NULL PRIMARY KEY,",
                           "  CERTIFICATOINVIANTE VARCHAR(64),", "  DATAORA TIMESTAMP,",
                           "  IDSESSIONEDESTINAZIONE INTEGER,", "  COMANDO VARCHAR(30),",
                           "  ESECUZIONECOMANDOAVVENUTA INTEGER,", "  CODICEITEM VARCHAR(50),",
                           "  ESTENSIONECODICE VARCHAR(3)", ")"}
                   .join(QStringLiteral("\r\n")));
    // With Escluso the index is left to CreaIndiceComandi, whose own transaction lets a failed
    // creation pass without undoing the generators and table made here.
    if (indice == IndiceComandi::Incluso && !IndiceComandiPresente(db, tr))
        esegui(
            db, tr,
            QStringLiteral("CREATE ASC INDEX %1 ON COMANDIVIEWER (IDSESSIONEDESTINAZIONE, DATAORA)")
                .arg(kIndiceComandi));
}

bool OggettiComandiPresenti(fb::Database& db, fb::Transaction& tr) {
    for (const char* generatore : kGeneratori)
        if (!generatorePresente(db, tr, QString::fromLatin1(generatore)))
            return false;
    return tabellaPresente(db, tr);
}

// Counts the regular (type 0, ascending), active, non-expression indices of the table whose
// segment 0 is IDSESSIONEDESTINAZIONE and segment 1 is DATAORA, so an index made by hand under
// another name keeps a duplicate from being created.
bool IndiceComandiPresente(fb::Database& db, fb::Transaction& tr) {
    // The first two segments decide: a longer index on the same leading columns serves too.
    return conta(
               db, tr,
               QStringList{"SELECT COUNT(*) FROM RDB$INDICES I",
                           "WHERE I.RDB$RELATION_NAME='COMANDIVIEWER'",
                           "  AND COALESCE(I.RDB$INDEX_TYPE,0)=0",
                           "  AND COALESCE(I.RDB$INDEX_INACTIVE,0)=0",
                           "  AND I.RDB$EXPRESSION_BLR IS NULL",
                           "  AND EXISTS(SELECT 1 FROM RDB$INDEX_SEGMENTS S",
                           "    WHERE S.RDB$INDEX_NAME=I.RDB$INDEX_NAME AND S.RDB$FIELD_POSITION=0",
                           "      AND S.RDB$FIELD_NAME='IDSESSIONEDESTINAZIONE')",
                           "  AND EXISTS(SELECT 1 FROM RDB$INDEX_SEGMENTS S",
                           "    WHERE S.RDB$INDEX_NAME=I.RDB$INDEX_NAME AND S.RDB$FIELD_POSITION=1",
                           "      AND S.RDB$FIELD_NAME='DATAORA')"}
                   .join(QStringLiteral("\r\n"))) != 0;
}

// Uses the same presence test as CreaOggettiComandi, so an index found by either path is never
// made twice.
bool CreaIndiceComandi(fb::Database& db) {
    return fb::createIfMissing(db, IndiceComandiPresente,
                       QStringLiteral("CREATE ASC INDEX %1 ON COMANDIVIEWER "
                                      "(IDSESSIONEDESTINAZIONE, DATAORA)")
                           .arg(kIndiceComandi));
}

bool TriggerComandiPresente(fb::Database& db, fb::Transaction& tr) {
    return fb::triggerPresent(db, tr, kTriggerComandi);
}

// Events are delivered only when the inserting transaction commits, so a viewer woken by this one
// can already read the new row.
bool CreaTriggerComandi(fb::Database& db) {
    // It only posts: a row without a session posts nothing, and no insert can fail here.
    return fb::createIfMissing(
        db, TriggerComandiPresente,
        QStringList{QStringLiteral("CREATE TRIGGER %1 FOR COMANDIVIEWER").arg(kTriggerComandi),
                    "ACTIVE AFTER INSERT POSITION 0 AS", "BEGIN",
                    "  IF (NEW.IDSESSIONEDESTINAZIONE IS NOT NULL) THEN",
                    QStringLiteral("    POST_EVENT '%1' || NEW.IDSESSIONEDESTINAZIONE;")
                        .arg(QString::fromLatin1(kPrefissoEvento)),
                    "END"}
            .join(QStringLiteral("\r\n")));
}
