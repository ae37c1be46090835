#pragma once
// Runs a script of SQL statements separated by ";" (outside literals and comments), each in a
// transaction of its own that is committed, so that later statements see earlier DDL.
#include <QString>
#include <QStringList>

namespace fb {

class Database;

QStringList splitScript(const QString& script);
void runScript(Database& db, const QString& script);
void runScriptFile(Database& db, const QString& path);

} // namespace fb
