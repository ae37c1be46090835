#pragma once
// What the viewer relies on in a database, read from the schemas that travel with the tool
// (sql/user.sql, sql/archive.sql), and what a database lacks of it.
#include "Databases.h"

#include "platform/FbDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zsctl {

struct TableReference {
    QString name;
    QStringList columns;
};

// The tables of the schema with their columns, and its generators, in the file's order.
struct SchemaReference {
    QList<TableReference> tables;
    QStringList generators;
    static SchemaReference load(Schema schema);
    static SchemaReference parse(const QString& sql);
};

// "TABLE" for a missing table, "TABLE.COLUMN" for a missing column of a present one.
QStringList missingObjects(fb::Database& db, const QList<TableReference>& tables);
QStringList missingGenerators(fb::Database& db, const QStringList& generators);

} // namespace zsctl
