#include "platform/AttachFailure.h"

#include "platform/LockDirectory.h"

#include <firebird/Interface.h>

#include <QRegularExpression>

namespace fb {

namespace {

// "host" or "host/port" of host:path or host/port:path; empty for a local path, which starts
// with a separator or is relative (a host name is never a single letter, a Windows drive).
QString serverPart(const QString& connection) {
    static const QRegularExpression server(
        QStringLiteral("^((?:[A-Za-z0-9._-]{2,}|\\[[0-9A-Fa-f:.]+\\])(?:/[A-Za-z0-9_-]+)?):"));
    return server.match(connection).captured(1);
}

// The attach gave up at its limit, not earlier: what a server that never answers causes.
bool reachedLimit(int timeoutSeconds, qint64 elapsedMs) {
    return timeoutSeconds > 0 && elapsedMs >= timeoutSeconds * 1000LL - 500;
}

} // namespace

bool AttachFailure::throughServer(const QString& connection) {
    return !serverPart(connection).isEmpty();
}

AttachFailure AttachFailure::diagnose(const Error& error, const QString& connection,
                                      int timeoutSeconds, qint64 elapsedMs) {
    AttachFailure f;
    f.clientText_ = error.message();
    f.codes_ = error.codes();
    if (const QString server = serverPart(connection); !server.isEmpty()) {
        if (error.connectionLost() && reachedLimit(timeoutSeconds, elapsedMs)) {
            f.kind_ = Kind::ServerSilent;
            f.reason_ = QStringLiteral("Il server %1 non ha risposto entro %2 s")
                            .arg(server)
                            .arg(timeoutSeconds);
            f.remedy_ = QStringLiteral("controllare che sia acceso e raggiungibile in rete e "
                                       "che vi giri Firebird");
        }
        return f;
    }
    if (error.has(isc_already_opened)) {
        f.kind_ = Kind::InUse;
        f.reason_ = QStringLiteral("Il database %1 è già aperto da un altro processo (con il "
                                   "motore embedded un solo processo alla volta)")
                        .arg(connection);
        f.remedy_ = QStringLiteral("chiudere l'altro programma (un viewer o zolscanctl) e "
                                   "riprovare, o usare un server Firebird");
        return f;
    }
    const LockDirectory dir = LockDirectory::current();
    QString path = dir.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if ((error.has(isc_lock_dir_access) || error.has(isc_sys_request)) &&
        f.clientText_.contains(path)) {
        f.kind_ = Kind::LockDirectory;
        f.reason_ = QStringLiteral("Il motore embedded non può usare la cartella dei lock %1")
                        .arg(dir.describe());
        f.remedy_ = dir.remedy();
    }
    return f;
}

QString AttachFailure::message() const {
    if (kind_ == Kind::Other)
        return clientText_;
    return reason_ + QStringLiteral(": ") + remedy_ + QStringLiteral("\r\n") + clientText_;
}

} // namespace fb
