#pragma once
// A page buffer with the columns a panel shows, one row per item code: for the tests that paint
// panels without an archive.
#include "platform/PageBuffer.h"

#include <QStringList>

inline void riempiRighePannello(zsv::PageBuffer& buffer, const QStringList& codici) {
    QList<fb::ColumnInfo> colonne;
    for (const char* n :
         {"CODICEITEM", "ESTENSIONECODICE", "DATAORA", "TITOLO", "CLASSIFICAZIONE", "NOTE"}) {
        fb::ColumnInfo c;
        c.name = QString::fromLatin1(n);
        colonne << c;
    }
    buffer.SetColumns(colonne);
    for (const QString& codice : codici)
        buffer.AppendRow({codice, QString(), QVariant(), QString(), QString(), QString()});
}
