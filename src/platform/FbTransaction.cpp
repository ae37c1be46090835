#include "platform/FbTransaction.h"

#include "platform/FbClient.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace fb {

using namespace Firebird;

Transaction::Transaction(Database& db, TransactionKind kind) : db_(&db), kind_(kind) {}

Transaction::Transaction(Database& db, TransactionKind kind, std::chrono::seconds lockTimeout)
    : db_(&db), kind_(kind), lockTimeout_(lockTimeout) {}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), kind_(other.kind_), lockTimeout_(other.lockTimeout_),
      handle_(std::exchange(other.handle_, nullptr)) {}

Transaction::~Transaction() noexcept {
    try {
        rollback();
    } catch (...) {
    }
}

void Transaction::start() {
    if (handle_)
        throw Error(QStringLiteral("Transazione già attiva"));
    // A connection lost since the last use is made again here, the first step of every
    // database operation.
    db_->ensureAttached();
    if (!db_->connected())
        throw Error(QStringLiteral("Database non connesso"));
    try {
        begin();
    } catch (const Error& e) {
        // The attachment died while idle (a server restarted meanwhile): nothing has happened
        // in this transaction yet, so one new attach and a second start are safe.  Not when the
        // connection was closed under this thread's work on purpose.
        if (!e.connectionLost() || Database::threadInterrupted())
            throw;
        db_->ensureAttached();
        begin();
    }
}

void Transaction::begin() {
    static const unsigned char kConcurrencyNoWait[] = {isc_tpb_version3, isc_tpb_concurrency,
                                                       isc_tpb_nowait};
    static const unsigned char kLettura[] = {isc_tpb_version3, isc_tpb_read_committed,
                                             isc_tpb_rec_version, isc_tpb_read};
    Status st;
    if (kind_ == TransactionKind::ConcurrencyNoWait)
        handle_ = db_->handle()->startTransaction(st.get(), sizeof(kConcurrencyNoWait), kConcurrencyNoWait);
    else if (kind_ == TransactionKind::ReadCommittedReadOnly)
        handle_ = db_->handle()->startTransaction(st.get(), sizeof(kLettura), kLettura);
    else if (kind_ == TransactionKind::ReadCommittedWait) {
        // The timeout's value is a 32-bit little-endian number of seconds, one at least.
        const auto secondi = quint32(std::clamp<long long>(lockTimeout_.count(), 1, 32767));
        const unsigned char tpb[] = {isc_tpb_version3,
                                     isc_tpb_read_committed,
                                     isc_tpb_rec_version,
                                     isc_tpb_write,
                                     isc_tpb_wait,
                                     isc_tpb_lock_timeout,
                                     4,
                                     static_cast<unsigned char>(secondi & 0xff),
                                     static_cast<unsigned char>((secondi >> 8) & 0xff),
                                     static_cast<unsigned char>((secondi >> 16) & 0xff),
                                     static_cast<unsigned char>((secondi >> 24) & 0xff)};
        handle_ = db_->handle()->startTransaction(st.get(), sizeof(tpb), tpb);
    } else
        handle_ = db_->handle()->startTransaction(st.get(), 0, nullptr);
    if (st.failed())
        handle_ = nullptr;
    st.check(*db_);
}

void Transaction::forget() noexcept {
    if (handle_)
        handle_->release();
    handle_ = nullptr;
}

void Transaction::commit() {
    if (!handle_)
        return;
    Status st;
    handle_->commit(st.get());
    if (!st.failed())
        handle_ = nullptr;
    st.check(*db_);
}

void Transaction::rollback() {
    if (!handle_)
        return;
    Status st;
    handle_->rollback(st.get());
    if (st.failed()) {
        // A transaction that cannot be rolled back (lost connection) is dropped all the same.
        handle_->release();
        handle_ = nullptr;
        st.check(*db_);
    }
    handle_ = nullptr;
}

} // namespace fb
