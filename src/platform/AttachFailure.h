#pragma once
// A failure of the client told in the user's terms.  Some client texts send the user the wrong
// way: a server that never answered reads "connection rejected by remote interface", as if it had
// refused; a lock directory the embedded engine cannot use, a database another engine instance
// holds, a file the user may not open and one that is not there all read as the same "I/O
// error"; a missing embedded engine reads "unavailable database".  For those the reason says what
// happened and what to do; the client's own text follows it.
#include "platform/FbError.h"

#include <QString>

namespace fb {

class AttachFailure {
public:
    enum class Kind {
        Other,          // nothing better to say than the client's text
        ServerSilent,   // the server took no part within the attach's time limit
        ServerRefused,  // nothing listens where the connection string points
        LoginRefused,   // the server refused the configured user name and password
        ConnectionLost, // the connection to the server broke after the attach
        EngineMissing,  // no embedded engine the client can load is installed
        NotFound,       // a local database file (or one of its folders) is not there
        Permission,     // the user may not open a local database file or its folder
        NoPrivilege,    // the database user lacks a privilege the statement needs
        LockDirectory,  // the embedded engine cannot use its lock directory
        InUse           // another engine instance holds the database file
    };

    // A failed attach.  connection: the string the client was given; timeoutSeconds: the
    // attach's limit (0 for none); elapsedMs: how long the attempt took.
    static AttachFailure diagnose(const Error& error, const QString& connection, int timeoutSeconds,
                                  qint64 elapsedMs);
    // Any later failure, with the connection the error carries (if any).
    static AttachFailure diagnose(const Error& error);

    Kind kind() const { return kind_; }
    // What happened, as a sentence; empty for Other.
    const QString& reason() const { return reason_; }
    // What to do; empty for Other.
    const QString& remedy() const { return remedy_; }
    // The client's own text.
    const QString& clientText() const { return clientText_; }
    // "reason: remedy" on the first line, then the client's text; the client's text for Other.
    QString message() const;
    // The error again with message() as its text and the client's codes.
    Error error() const;

    // True for a connection string that goes through a server (host:path, host/port:path).
    static bool throughServer(const QString& connection);
    // For a local path that cannot be opened: NotFound or Permission from the file system's
    // answer for the file and its folders, Other when the file is there and may be opened.
    static Kind localFileProblem(const QString& path);

private:
    struct Moment {
        bool attaching;
        int timeoutSeconds;
        qint64 elapsedMs;
    };
    static AttachFailure told(const Error& error, const QString& connection, const Moment& when);
    void set(Kind kind, QString reason, QString remedy);

    Kind kind_ = Kind::Other;
    QString reason_;
    QString remedy_;
    QString clientText_;
    QList<long long> codes_;
    int systemError_ = 0;
    QString connection_;
};

} // namespace fb
