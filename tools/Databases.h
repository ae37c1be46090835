#pragma once
// Opening and creating the databases the tool works on.  A connection string is a local path
// (embedded engine) or HOST:/abs/path (through a server); credentials come from the environment.
#include "platform/FbDatabase.h"
#include "platform/TextCodec.h"

#include <QString>

namespace zsctl {

enum class Schema { User, Archive };

// True for HOST:path, false for a local path.
bool isServerConnection(const QString& connection);

fb::Database openDatabase(const QString& connection, zsv::Charset charset = zsv::Charset::Win1252);
// A new database with the tables of the schema, left attached.  A local path's folder must
// exist; the file must not.
fb::Database createDatabase(const QString& connection, Schema schema);

// The viewer's phone-command table and its generators, made when missing (the viewer makes
// them at its start, but a command may be sent before it ever ran).
void ensureCommandTable(fb::Database& db);

// The embedded engine lets one process at a time open a database: for an attach error that
// says so, how to reach a running viewer all the same; else "".
QString embeddedInUseHint(const QString& error);

// One value of a single-row query ("SELECT ... FROM RDB$DATABASE").
qint64 queryInteger(fb::Database& db, const QString& sql);

} // namespace zsctl
