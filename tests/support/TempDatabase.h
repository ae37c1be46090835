#pragma once
// A database made for one test from the scripts in sql/, dropped when the object goes.
// Embedded by default; through the loopback server when a test needs several processes.
#include "platform/FbDatabase.h"
#include "support/QtPrint.h"

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TcpForwarder;

enum class Schema { User, Archive, Empty };
enum class Access { Embedded, Server };

class TempDatabase {
public:
    explicit TempDatabase(Schema schema, Access access = Access::Embedded,
                          const QString& fileName = QStringLiteral("test.fdb"));
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const QString& filePath() const { return filePath_; }
    const QString& dir() const { return dirPath_; }
    // What a program gives the client: the file path, or host:path through the server.
    QString connectionString() const;
    // A new attached connection with the default credentials.
    fb::Database connect() const;
    // The file reached through a forwarder on the loopback server ("127.0.0.1/port:path"), and
    // an unattached connection with the default credentials to it that way.
    QString connectionStringVia(const TcpForwarder& link) const;
    fb::Database settingsVia(const TcpForwarder& link) const;
    // Runs SQL statements (";"-separated), each committed.
    void exec(const QString& script) const;
    // The first column of the first row of a query, as text ("" for NULL or no row).
    QString scalar(const QString& sql) const;

private:
    QTemporaryDir tmp_;
    QString dirPath_;
    QString filePath_;
    Access access_;
};

// The first column of the first row of a query on an attached database ("" for NULL or no row).
QString queryScalar(fb::Database& db, const QString& sql);
// One statement as it stands, committed (a trigger's or a block's body holds ";", which a script
// would split on).
void execStatement(fb::Database& db, const QString& sql);

// Host of the loopback Firebird server as a connection string names it, from ZSV_TEST_SERVER
// ("127.0.0.1", "[::1]/3051"); empty when none is configured.
QString testServerHost();

// The same server as a socket reaches it: the address without brackets and the port.
struct ServerEndpoint {
    QString host;
    int port = 3050;
};
ServerEndpoint testServerEndpoint();

} // namespace testsupport
