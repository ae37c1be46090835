/*
 * Opens and creates the Firebird databases the tool uses and turns engine failures into zsv::Error
 * messages that name the connection. openDatabase and createDatabase both start from the same
 * unattached handle carrying the configured credentials and time the attempt, so a failure can be
 * reported against the connect timeout. createDatabase also fills the new database from the
 * schema's SQL script; the other helpers run one-shot work inside their own transactions.
 */
#include "Databases.h"

#include "ServerProbe.h"

#include "commands/SchemaComandi.h"
#include "platform/AttachFailure.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SqlScript.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

using zsv::Error;

namespace zsctl {

bool isServerConnection(const QString& connection) {
    return serverOf(connection).has_value();
}

namespace {
// Only configures the handle; nothing touches the engine until attach() or create() is called.
fb::Database withCredentials(const QString& connection, zsv::Charset charset) {
    fb::Database db;
    db.setDatabaseName(connection);
    db.setCharset(charset);
    db.useConfiguredCredentials();
    return db;
}

// The client's error with the reason in the user's terms first, where there is one.
QString attachMessage(const fb::Error& e, const fb::Database& db, const QElapsedTimer& took) {
    // took.elapsed() is read at the moment of failure, so the diagnosis can compare the wait with
    // connectTimeout().
    return fb::AttachFailure::diagnose(e, fb::Database::attachString(db.databaseName()),
                                       db.connectTimeout(), took.elapsed())
        .message();
}
} // namespace

fb::Database openDatabase(const QString& connection, zsv::Charset charset) {
    fb::Database db = withCredentials(connection, charset);
    QElapsedTimer took;
    took.start();
    try {
        db.attach();
    } catch (const fb::Error& e) {
        throw Error::withContext(
            QStringLiteral("connessione fallita a %1").arg(fb::Database::attachString(connection)),
            attachMessage(e, db, took));
    } catch (const std::exception& e) {
        throw Error::withContext(
            QStringLiteral("connessione fallita a %1").arg(fb::Database::attachString(connection)),
            zsv::messageOf(e));
    }
    return db;
}

fb::Database createDatabase(const QString& connection, Schema schema) {
    // Server connections skip the local file and folder checks, since the path is not on this
    // machine's disk.
    if (!isServerConnection(connection)) {
        const QFileInfo file(connection);
        if (file.exists())
            throw Error(QStringLiteral("il file %1 esiste già").arg(file.absoluteFilePath()));
        // A first installation has no user/ folder yet.
        if (!QDir().mkpath(file.absolutePath()))
            throw Error(
                QStringLiteral("impossibile creare la cartella %1").arg(file.absolutePath()));
    }
    fb::Database db = withCredentials(connection, zsv::Charset::Win1252);
    QElapsedTimer took;
    took.start();
    try {
        db.create();
    } catch (const fb::Error& e) {
        throw Error::withContext(QStringLiteral("creazione fallita di %1").arg(connection),
                                 attachMessage(e, db, took));
    }
    try {
        // The ":/" paths are Qt resources; Schema::User picks user.sql and anything else
        // archive.sql.
        fb::runScriptFile(db, schema == Schema::User ? QStringLiteral(":/sql/user.sql")
                                                     : QStringLiteral(":/sql/archive.sql"));
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("creazione fallita di %1").arg(connection),
                                 zsv::messageOf(e));
    }
    return db;
}

QString embeddedInUseHint(const QString& error) {
    // Case-insensitive substring match; any other text, empty included, gives an empty string.
    if (!error.contains(QLatin1String("already opened"), Qt::CaseInsensitive))
        return {};
    // The reason itself is already said; what is left is how to do this while a viewer runs.
    return QStringLiteral("mentre il viewer gira, send e current-session vogliono "
                          "un'installazione con server (scripts/demo --server)");
}

qint64 queryInteger(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    // No row and a NULL first column both yield 0, so a caller cannot tell them from a real zero.
    return st.eof() || st.isNull(0) ? 0 : st.asInteger(0);
}

void ensureCommandTable(fb::Database& db) {
    // The objects are made and committed in their own transaction before returning, so later
    // statements on db can use them.
    fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    CreaOggettiComandi(db, tr);
    tr.commit();
}

} // namespace zsctl
