/*
 * Turns a client Error and its connection string into an AttachFailure whose kind, reason and
 * remedy say in the user's terms what went wrong. Both diagnose overloads lead into told, which
 * checks the privilege code first and then splits connections through a server from local paths.
 * For a server it uses the login, timing and connection codes. For a local path it checks in turn
 * for a database already open, a provider that could not be loaded, the lock directory and file
 * errors, and asks the file system when the client gave no error number. message() and error()
 * then render the result, and error() marks it explained so messageOf does not diagnose it twice.
 */
#include "platform/AttachFailure.h"

#include "platform/EmbeddedEngine.h"
#include "platform/LockDirectory.h"

#include <firebird/Interface.h>

#include <QFile>
#include <QRegularExpression>

#include <cerrno>

#include <unistd.h>

namespace fb {

namespace {

// "host" or "host/port" of host:path or host/port:path; empty for a local path, which starts
// with a separator or is relative (a host name is never a single letter, a Windows drive).
QString serverPart(const QString& connection) {
    // The host needs at least two characters, or a bracketed IPv6 literal, and may be followed by
    // "/port" and then the colon. For example, "srv:/db/a.fdb" gives "srv" and "db1/3051:a.fdb"
    // gives "db1/3051". "C:\x.fdb" gives nothing because "C" is one letter, and "/db/a.fdb" gives
    // nothing because "/" cannot start a host.
    static const QRegularExpression server(
        QStringLiteral("^((?:[A-Za-z0-9._-]{2,}|\\[[0-9A-Fa-f:.]+\\])(?:/[A-Za-z0-9_-]+)?):"));
    return server.match(connection).captured(1);
}

// The attach gave up at its limit, not earlier: what a server that never answers causes.
bool reachedLimit(int timeoutSeconds, qint64 elapsedMs) {
    // There is half a second of slack: with a 10 s limit, 9500 ms counts as reaching it and 9400
    // ms does not. A zero limit never counts. 1000LL keeps the product out of int range.
    return timeoutSeconds > 0 && elapsedMs >= timeoutSeconds * 1000LL - 500;
}

bool fileError(const Error& error) {
    return error.has(isc_io_error) || error.has(isc_io_open_err);
}

const QString kServerRemedy = QStringLiteral("controllare che sia acceso e raggiungibile in rete "
                                             "e che vi giri Firebird");

} // namespace

// True exactly when the regular expression finds a host prefix.
bool AttachFailure::throughServer(const QString& connection) {
    return !serverPart(connection).isEmpty();
}

// access() checks both read and write for the process's real user. On failure, errno tells whether
// a path component is missing or forbidden. Other means the file is usable, so the cause lies
// elsewhere.
AttachFailure::Kind AttachFailure::localFileProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), R_OK | W_OK) == 0)
        return Kind::Other;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        return Kind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return Kind::Permission;
    default:
        return Kind::Other;
    }
}

void AttachFailure::set(Kind kind, QString reason, QString remedy) {
    kind_ = kind;
    reason_ = std::move(reason);
    remedy_ = std::move(remedy);
}

AttachFailure AttachFailure::diagnose(const Error& error, const QString& connection,
                                      int timeoutSeconds, qint64 elapsedMs) {
    return told(error, connection, Moment{true, timeoutSeconds, elapsedMs});
}

AttachFailure AttachFailure::diagnose(const Error& error) {
    return told(error, error.connection(), Moment{false, 0, 0});
}

AttachFailure AttachFailure::told(const Error& error, const QString& connection,
                                  const Moment& when) {
    const int timeoutSeconds = when.timeoutSeconds;
    AttachFailure f;
    f.clientText_ = error.message();
    f.codes_ = error.codes();
    f.systemError_ = error.systemError();
    f.connection_ = connection;
    // This is checked before the server/local split, so it applies to both kinds of connection.
    if (error.has(isc_no_priv)) {
        f.set(Kind::NoPrivilege,
              QStringLiteral("L'utente del database non ha il permesso per questa operazione"),
              QStringLiteral("usare l'utente dell'installazione (ISC_USER) o fargli concedere "
                             "il permesso sul database (GRANT)"));
        return f;
    }
    // A server connection always returns from this block, with Kind::Other when no branch matched,
    // so the local-file checks below never judge a remote path.
    if (const QString server = serverPart(connection); !server.isEmpty()) {
        if (error.has(isc_login)) {
            f.set(Kind::LoginRefused,
                  QStringLiteral("Il server %1 ha rifiutato utente e password").arg(server),
                  QStringLiteral("impostare ISC_USER e ISC_PASSWORD con un utente di quel server"));
        } else if (when.attaching && error.connectionLost() &&
                   reachedLimit(timeoutSeconds, when.elapsedMs)) {
            // This needs an attach, a lost connection and elapsed time at the limit. A loss well
            // before the limit falls through and is only told as ServerRefused when the
            // connect-error code is present.
            f.set(Kind::ServerSilent,
                  QStringLiteral("Il server %1 non ha risposto entro %2 s")
                      .arg(server)
                      .arg(timeoutSeconds),
                  kServerRemedy);
        } else if (when.attaching && error.has(isc_net_connect_err)) {
            f.set(Kind::ServerRefused,
                  QStringLiteral("Il server %1 non accetta connessioni").arg(server),
                  QStringLiteral("controllare che Firebird vi sia avviato e su quale porta "
                                 "ascolti (\"Nome Server\" come host/porta)"));
        } else if (!when.attaching && error.connectionLost()) {
            f.set(Kind::ConnectionLost,
                  QStringLiteral("La connessione con il server %1 si è interrotta").arg(server),
                  kServerRemedy + QStringLiteral(", poi riprovare"));
        }
        return f;
    }
    // Without a connection string there is no local path to examine, so the client's text stands
    // alone.
    if (connection.isEmpty())
        return f;
    if (error.has(isc_already_opened)) {
        f.set(Kind::InUse,
              QStringLiteral("Il database %1 è già aperto da un altro processo (con il "
                             "motore embedded un solo processo alla volta)")
                  .arg(connection),
              QStringLiteral("chiudere l'altro programma (un viewer o zolscanctl) e "
                             "riprovare, o usare un server Firebird"));
        return f;
    }
    if (error.has(isc_unavailable)) {
        // The only provider a local path may use could not be loaded.
        const EmbeddedEngine engine = EmbeddedEngine::forClient();
        f.set(Kind::EngineMissing, engine.missingReason(), engine.missingRemedy());
        return f;
    }
    // Trailing slashes are dropped, keeping a lone "/", so that the text search below matches the
    // folder whether or not the client wrote it with a final slash.
    const LockDirectory dir = LockDirectory::current();
    QString lockPath = dir.path();
    while (lockPath.size() > 1 && lockPath.endsWith(u'/'))
        lockPath.chop(1);
    // Either code alone is not enough: the client text must also name the lock folder, so a system
    // failure elsewhere is not blamed on it.
    if ((error.has(isc_lock_dir_access) || error.has(isc_sys_request)) &&
        f.clientText_.contains(lockPath)) {
        f.set(Kind::LockDirectory,
              QStringLiteral("Il motore embedded non può usare la cartella dei lock %1")
                  .arg(dir.describe()),
              dir.remedy());
        return f;
    }
    if (fileError(error)) {
        // The client's number when it gave one, else the file system's answer now.
        Kind kind = Kind::Other;
        // When systemError() is 0, the client gave no number, so the file system is asked now
        // through localFileProblem.
        switch (error.systemError()) {
        case ENOENT:
        case ENOTDIR:
            kind = Kind::NotFound;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            kind = Kind::Permission;
            break;
        case 0:
            kind = localFileProblem(connection);
            break;
        default:
            break;
        }
        // Any other kind is left as Other, so message() shows only the client's text.
        if (kind == Kind::NotFound)
            f.set(kind, QStringLiteral("Il database %1 non esiste").arg(connection),
                  QStringLiteral("controllare il percorso (il file o una sua cartella manca)"));
        else if (kind == Kind::Permission)
            f.set(kind,
                  QStringLiteral("L'utente non ha il permesso di aprire il database %1")
                      .arg(connection),
                  QStringLiteral("dargli lettura e scrittura sul file e accesso alle sue "
                                 "cartelle (per esempio con un gruppo: chgrp, chmod g+rw)"));
    }
    return f;
}

QString AttachFailure::message() const {
    if (kind_ == Kind::Other)
        return clientText_;
    // For example, a NotFound failure becomes "Il database X non esiste: controllare il percorso
    // ..." followed by CR LF and the client's text.
    return reason_ + QStringLiteral(": ") + remedy_ + QStringLiteral("\r\n") + clientText_;
}

// setExplained matters because messageOf would otherwise diagnose this text again and put the
// reason in front twice.
Error AttachFailure::error() const {
    Error e(message(), codes_);
    e.setSystemError(systemError_);
    e.setConnection(connection_);
    e.setExplained();
    return e;
}

} // namespace fb
