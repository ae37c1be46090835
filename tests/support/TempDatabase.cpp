/*
 * Creates a Firebird database for one test in a temporary folder, fills it from an SQL script and
 * drops it when the object goes. The connection string is the bare file path for embedded access,
 * or the host from ZSV_TEST_SERVER joined with the path for server access, or a TcpForwarder's
 * address joined with the path. exec() and scalar() each open their own attachment through
 * connect(), and the free functions run one statement or query on an attachment the caller holds.
 */
#include "support/TempDatabase.h"

#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SqlScript.h"
#include "support/TcpForwarder.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace testsupport {

QString testServerHost() {
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZSV_TEST_SERVER"));
}

ServerEndpoint testServerEndpoint() {
    // host, host/port, [v6], [v6]/port: as scripts/firebird-server prints it.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^/\\[\\]]+))(?:/([0-9]+))?$"));
    ServerEndpoint e;
    const auto m = form.match(testServerHost());
    if (!m.hasMatch())
        return e;
    // Group 1 holds a bracketed IPv6 address and group 2 a plain host; only one of them is set.
    e.host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (!m.captured(3).isEmpty())
        e.port = m.captured(3).toInt();
    return e;
}

TempDatabase::TempDatabase(Schema schema, Access access, const QString& fileName)
    : access_(access) {
    dirPath_ = tmp_.path();
    // The server may run as another user: let it write here.
    QFile::setPermissions(dirPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::WriteOther | QFileDevice::ExeOther |
                                        QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                        QFileDevice::ExeGroup);
    filePath_ = QDir(dirPath_).filePath(fileName);
    fb::Database db;
    db.setDatabaseName(connectionString());
    db.useConfiguredCredentials();
    db.create();
    const QString sqlDir = QStringLiteral(ZSV_SQL_DIR);
    // Schema::Empty runs no script and leaves the newly created database empty.
    if (schema == Schema::User)
        fb::runScriptFile(db, sqlDir + QStringLiteral("/user.sql"));
    else if (schema == Schema::Archive)
        fb::runScriptFile(db, sqlDir + QStringLiteral("/archive.sql"));
}

TempDatabase::~TempDatabase() {
    try {
        fb::Database db = connect();
        // Dropping needs an attachment of its own; when it fails the exception is swallowed,
        // because a destructor must not throw.
        db.drop();
    } catch (...) {
        // Another connection still holds it: the temporary folder goes anyway.
    }
}

QString TempDatabase::connectionString() const {
    if (access_ == Access::Server)
        return testServerHost() + u':' + filePath_;
    return filePath_;
}

fb::Database TempDatabase::connect() const {
    fb::Database db;
    db.setDatabaseName(connectionString());
    db.useConfiguredCredentials();
    db.attach();
    return db;
}

QString TempDatabase::connectionStringVia(const TcpForwarder& link) const {
    return link.hostForFirebird() + u':' + filePath_;
}

fb::Database TempDatabase::settingsVia(const TcpForwarder& link) const {
    fb::Database db;
    db.setDatabaseName(connectionStringVia(link));
    db.useConfiguredCredentials();
    return db;
}

void TempDatabase::exec(const QString& script) const {
    fb::Database db = connect();
    fb::runScript(db, script);
}

QString TempDatabase::scalar(const QString& sql) const {
    fb::Database db = connect();
    return queryScalar(db, sql);
}

void execStatement(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    tr.commit();
}

QString queryScalar(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    // Only the first row is read; eof right after execute means no row, which gives an empty
    // string.
    return st.eof() ? QString() : st.asText(0);
}

} // namespace testsupport
