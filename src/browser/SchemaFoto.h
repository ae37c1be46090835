#pragma once
// The photo table's trigger that tells viewers of a change: it posts one event after every
// insert, update or delete of a row, so that a viewer paging through a filter knows when its
// list of the filter's rows is to be read again.  It only posts: no change can fail for it.
#include <QByteArray>
#include <QString>

namespace fb {
class Database;
class Transaction;
} // namespace fb

extern const QString kTriggerFoto;
// The event the trigger posts.
extern const QByteArray kEventoFoto;

// Makes the trigger when no trigger of its name exists, then checks the one there.  True only
// when it is verified (TriggerFotoVerificato): then, and only then, the event tells of every
// change.  Never throws: an archive that cannot take it (no right to change the table) is read
// as the design reads it.
bool CreaTriggerFoto(fb::Database& archivio);

// Whether the trigger of that name, as the archive's system tables hold it, tells of every
// change: on ZOLITEMPHOTO, active, after insert, update and delete, and its source posts
// kEventoFoto.  A trigger of that name on another table, inactive, for fewer actions, before
// them or posting another event is not the watch.
bool TriggerFotoVerificato(fb::Database& archivio, fb::Transaction& tr);

// Whether a type of RDB$TRIGGERS is that of a trigger after insert, update and delete, in any
// order: an AFTER trigger's type is even, and its actions take two bits each from bit 1 on
// (1 insert, 2 update, 3 delete).
bool DopoOgniModifica(qint64 tipo);
