#pragma once
// The objects of the command channel in the user database: the generators IDSESSIONEVIEWER and
// IDCOMANDIVIEWER, the table COMANDIVIEWER, the index that keeps the poll cheap however long
// the table's history grows (its rows are never deleted), and the trigger that tells a viewer
// at once that a command for its session has arrived.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fb {
class Database;
class Transaction;
} // namespace fb

// Name of the ascending index on COMANDIVIEWER (IDSESSIONEDESTINAZIONE, DATAORA).
extern const QString kIndiceComandi;

enum class IndiceComandi {
    Incluso, // the index is created in the same transaction as the rest
    Escluso  // the caller sees to the index (CreaIndiceComandi)
};

// Creates those of them that are missing, in the given (started) transaction; the caller
// commits.  Errors propagate; objects created before the failing step stay in the transaction.
void CreaOggettiComandi(fb::Database& db, fb::Transaction& tr,
                        IndiceComandi indice = IndiceComandi::Incluso);

// True when the three objects (generators and table) are all there.
bool OggettiComandiPresenti(fb::Database& db, fb::Transaction& tr);

// True when an active ascending index of COMANDIVIEWER starts with IDSESSIONEDESTINAZIONE,
// DATAORA, whatever its name (an installation may have made its own).
bool IndiceComandiPresente(fb::Database& db, fb::Transaction& tr);

// Creates the index when it is missing, in a transaction of its own.  The index only makes the
// poll cheaper, so a database that cannot take it (read-only, no right, another viewer making
// it at the same moment) is no error: the result says whether the index is there afterwards.
bool CreaIndiceComandi(fb::Database& db);

// Name of the AFTER INSERT trigger on COMANDIVIEWER that posts the event of the row's session.
extern const QString kTriggerComandi;

// The event that the trigger posts for a session's new command.
QByteArray EventoComandi(int idSessione);

// True when the trigger is there and active.
bool TriggerComandiPresente(fb::Database& db, fb::Transaction& tr);

// Creates the trigger when it is missing, in a transaction of its own.  Like the index it only
// makes the channel quicker (the poll finds every command without it), so a database that
// cannot take it is no error: the result says whether it is there afterwards.
bool CreaTriggerComandi(fb::Database& db);
