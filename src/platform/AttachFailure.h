#pragma once
// A failed attach told in the user's terms.  Some client texts send the user the wrong way: a
// server that never answered reads "connection rejected by remote interface", as if it had
// refused; a lock directory the embedded engine cannot use, or a database another engine
// instance holds, read as file errors.  For those the reason says what happened and what to do;
// the client's own text follows it.
#include "platform/FbError.h"

#include <QString>

namespace fb {

class AttachFailure {
public:
    enum class Kind {
        Other,         // nothing better to say than the client's text
        ServerSilent,  // the server took no part within the attach's time limit
        LockDirectory, // the embedded engine cannot use its lock directory
        InUse          // another engine instance holds the database file
    };

    // connection: the string the client was given; timeoutSeconds: the attach's limit (0 for
    // none); elapsedMs: how long the attempt took.
    static AttachFailure diagnose(const Error& error, const QString& connection, int timeoutSeconds,
                                  qint64 elapsedMs);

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
    Error error() const { return Error(message(), codes_); }

    // True for a connection string that goes through a server (host:path, host/port:path).
    static bool throughServer(const QString& connection);

private:
    Kind kind_ = Kind::Other;
    QString reason_;
    QString remedy_;
    QString clientText_;
    QList<long long> codes_;
};

} // namespace fb
