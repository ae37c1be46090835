#include "Databases.h"

#include "commands/SchemaComandi.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SqlScript.h"

#include <QDir>
#include <QFileInfo>

using zsv::Error;

namespace zsctl {

bool isServerConnection(const QString& connection) {
    // "C:" would be a drive on Windows; here a host name is never a single letter.
    const qsizetype colon = connection.indexOf(u':');
    return colon > 1 && !connection.left(colon).contains(u'/');
}

namespace {
fb::Database withCredentials(const QString& connection, zsv::Charset charset) {
    fb::Database db;
    db.setDatabaseName(connection);
    db.setCharset(charset);
    db.useConfiguredCredentials();
    return db;
}
} // namespace

fb::Database openDatabase(const QString& connection, zsv::Charset charset) {
    fb::Database db = withCredentials(connection, charset);
    try {
        db.attach();
    } catch (const std::exception& e) {
        throw Error::withContext(
            QStringLiteral("connessione fallita a %1").arg(fb::Database::attachString(connection)),
            zsv::messageOf(e));
    }
    return db;
}

fb::Database createDatabase(const QString& connection, Schema schema) {
    if (!isServerConnection(connection)) {
        const QFileInfo file(connection);
        if (!file.absoluteDir().exists())
            throw Error(QStringLiteral("cartella %1 non trovata").arg(file.absolutePath()));
        if (file.exists())
            throw Error(QStringLiteral("il file %1 esiste già").arg(file.absoluteFilePath()));
    }
    fb::Database db = withCredentials(connection, zsv::Charset::Win1252);
    try {
        db.create();
        fb::runScriptFile(db, schema == Schema::User ? QStringLiteral(":/sql/user.sql")
                                                     : QStringLiteral(":/sql/archive.sql"));
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("creazione fallita di %1").arg(connection),
                                 zsv::messageOf(e));
    }
    return db;
}

QString embeddedInUseHint(const QString& error) {
    if (!error.contains(QLatin1String("already opened"), Qt::CaseInsensitive))
        return {};
    return QStringLiteral("il database è aperto da un altro processo, forse il viewer: con il "
                          "motore embedded un solo processo alla volta (usare un'installazione "
                          "con server, scripts/demo --server)");
}

qint64 queryInteger(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    return st.eof() || st.isNull(0) ? 0 : st.asInteger(0);
}

void ensureCommandTable(fb::Database& db) {
    fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    CreaOggettiComandi(db, tr);
    tr.commit();
}

} // namespace zsctl
