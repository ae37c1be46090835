#pragma once
// Errors of the Firebird client: the message is the server's formatted status text.
#include "platform/Error.h"

#include <QList>

namespace fb {

class Error : public zsv::Error {
public:
    Error(QString message, long long code = 0) : zsv::Error(std::move(message)), codes_{code} {}
    Error(QString message, QList<long long> codes)
        : zsv::Error(std::move(message)), codes_(std::move(codes)) {
        if (codes_.isEmpty())
            codes_.append(0);
    }
    // The first GDS code of the status vector (isc_lock_conflict, ...); 0 when not from the client.
    long long code() const noexcept { return codes_.first(); }
    // Every GDS code of the status vector, in order.
    const QList<long long>& codes() const noexcept { return codes_; }
    bool has(long long code) const noexcept { return codes_.contains(code); }
    // The server cannot be reached or the attachment is gone (network error, server shut down
    // or restarted): only a new attach, later, helps.
    bool connectionLost() const noexcept;
    // Another transaction holds the row (a no-wait transaction fails at once).
    bool lockConflict() const noexcept;
    // A waiting transaction's lock timeout ran out.
    bool lockTimedOut() const noexcept;
    // A unique index already holds the key (another transaction stored it first).
    bool duplicateKey() const noexcept;

    // The system's error number the client gave with the failure (errno of a file or socket
    // call); 0 when it gave none.
    int systemError() const noexcept { return systemError_; }
    void setSystemError(int error) noexcept { systemError_ = error; }
    // The connection string of the attachment the failure happened on; empty when not known.
    const QString& connection() const noexcept { return connection_; }
    void setConnection(QString connection) { connection_ = std::move(connection); }
    // The message already starts with the reason in the user's terms (AttachFailure).
    bool explained() const noexcept { return explained_; }
    void setExplained() noexcept { explained_ = true; }

private:
    QList<long long> codes_;
    QString connection_;
    int systemError_ = 0;
    bool explained_ = false;
};

} // namespace fb
