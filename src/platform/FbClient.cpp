/*
 * Gives access to libfbclient's process-wide master and util interfaces and turns a failed call's
 * status into fb::Error. Status owns an IStatus from the master and reads it through a
 * CheckStatusWrapper; check() collects the vector's GDS codes and first system error number,
 * formats the text, clears the status and throws. check(Database&) also names the connection and
 * marks the database lost on a connection failure. Error's predicates classify a failure by those
 * codes.
 */
#include "platform/FbClient.h"

#include "platform/FbDatabase.h"
#include "platform/FbError.h"

#include <QStringList>

namespace fb {

using namespace Firebird;

IMaster* master() {
    return fb_get_master_interface();
}

IUtil* util() {
    return master()->getUtilInterface();
}

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

Status::~Status() {
    status_->dispose();
}

bool Status::failed() const {
    return (wrapper_.getState() & IStatus::STATE_ERRORS) != 0;
}

void Status::clear() {
    wrapper_.init();
}

QString formatStatus(IStatus* status) {
    char buf[4096];
    util()->formatStatus(buf, sizeof(buf), status);
    // The client separates the lines with "\n-"; our messages use CR LF.
    QStringList lines = QString::fromLocal8Bit(buf).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // For example "msg\n-detail" splits into "msg" and "-detail" and comes out as "msg\r\ndetail".
    for (QString& l : lines)
        if (l.startsWith(u'-'))
            l.remove(0, 1);
    return lines.join(QStringLiteral("\r\n"));
}

void Status::check() {
    if (!failed())
        return;
    QList<long long> codes;
    int systemError = 0;
    // Walk the status vector: every code, with the arguments that follow each one skipped; the
    // first system error number tells a missing file from a forbidden one.
    for (const intptr_t* v = wrapper_.getErrors(); v && *v != isc_arg_end;) {
        const intptr_t kind = v[0];
        if (kind == isc_arg_gds)
            codes.append(static_cast<long long>(v[1]));
        else if (kind == isc_arg_unix && systemError == 0)
            systemError = static_cast<int>(v[1]);
        // An isc_arg_cstring entry carries a length and a pointer, so it takes three slots; every
        // other kind takes one value after its tag.
        v += (kind == isc_arg_cstring) ? 3 : 2;
    }
    QString text = formatStatus(&wrapper_);
    // Cleared before the throw, so that the same Status can serve the caller's next call.
    clear();
    Error error(text, codes);
    error.setSystemError(systemError);
    throw error;
}

void Status::check(Database& db) {
    try {
        check();
    } catch (Error& e) {
        if (e.connectionLost())
            db.markLost();
        e.setConnection(Database::attachString(db.databaseName()));
        throw;
    }
}

bool Error::connectionLost() const noexcept {
    // Any one matching code among all those gathered is enough.
    for (long long c : codes_)
        switch (c) {
        case isc_network_error:
        case isc_net_connect_err:
        case isc_connect_reject:  // the connection dropped during the attach's handshake
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_shutdown:
        case isc_att_shutdown:
        case isc_bad_db_handle:
            return true;
        default:
            break;
        }
    return false;
}

bool Error::lockConflict() const noexcept {
    return has(isc_lock_conflict) || has(isc_update_conflict) || has(isc_deadlock);
}

bool Error::lockTimedOut() const noexcept {
    return has(isc_lock_timeout);
}

bool Error::duplicateKey() const noexcept {
    return has(isc_unique_key_violation) || has(isc_no_dup);
}

} // namespace fb
