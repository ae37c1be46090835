#pragma once
// The photo table's trigger that tells viewers of a change: it posts one event after every
// insert, update or delete of a row, so that a viewer paging through a filter knows when its
// list of the filter's rows is to be read again.  It only posts: no change can fail for it.
#include <QByteArray>
#include <QString>

namespace fb {
class Database;
}

extern const QString kTriggerFoto;
// The event the trigger posts.
extern const QByteArray kEventoFoto;

// Makes the trigger when missing; true when it is there afterwards.  Never throws: an archive
// that cannot take it (no right to change the table) is read as the design reads it.
bool CreaTriggerFoto(fb::Database& archivio);
