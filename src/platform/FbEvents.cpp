#include "platform/FbEvents.h"

#include "platform/FbClient.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"

#include <atomic>
#include <mutex>

namespace fb {

using namespace Firebird;

namespace {
// Layout of an event parameter block: a version byte, then per event its name's length, the
// name and a 4-byte little-endian count.
constexpr char kEpbVersion1 = 1;

QByteArray eventBlock(const QList<QByteArray>& names) {
    QByteArray b(1, kEpbVersion1);
    for (const QByteArray& n : names) {
        const QByteArray name = n.left(127);
        b.append(char(name.size()));
        b.append(name);
        b.append(4, '\0');
    }
    return b;
}

quint32 countAt(const QByteArray& b, qsizetype pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + pos);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Postings in `now` beyond those in `before` (same layout).
unsigned postings(const QByteArray& before, const QByteArray& now) {
    unsigned total = 0;
    qsizetype pos = 1;
    while (pos < before.size() && pos < now.size()) {
        const qsizetype count = pos + 1 + static_cast<unsigned char>(before[pos]);
        if (count + 4 > before.size() || count + 4 > now.size())
            break;
        const quint32 a = countAt(before, count), b = countAt(now, count);
        if (b > a)
            total += b - a;
        pos = count + 4;
    }
    return total;
}
} // namespace

// Reference-counted by the client library as well: it may call after the owner has gone, so it
// keeps what it needs and stops calling `fired` once the owner lets go.  One per queueing: the
// remote client answers the release of a queue (fired or not) with one more call without counts,
// which must not reach the owner as the end of the connection or as a new firing; a queue's
// callback is let go before its queue, so that call reaches nobody.
struct Events::Callback : IEventCallbackImpl<Events::Callback, CheckStatusWrapper> {
    explicit Callback(std::function<void()> f) : fired(std::move(f)) {}

    void eventCallbackFunction(unsigned length, const unsigned char* events) override {
        std::function<void()> f;
        {
            const std::lock_guard lock(mutex);
            if (!fired)
                return;
            // A call without counts: the events' connection died, nothing more will come.
            if (!events || !length)
                ended = true;
            else
                result = QByteArray(reinterpret_cast<const char*>(events), int(length));
            f = fired;
        }
        f();
    }
    void addRef() override { ++refs; }
    int release() override {
        if (--refs == 0) {
            delete this;
            return 0;
        }
        return 1;
    }
    void detachOwner() {
        const std::lock_guard lock(mutex);
        fired = nullptr;
    }
    QByteArray takeResult() {
        const std::lock_guard lock(mutex);
        return std::exchange(result, QByteArray());
    }
    bool hasEnded() {
        const std::lock_guard lock(mutex);
        return ended;
    }

    std::atomic<int> refs{0};
    std::mutex mutex;
    std::function<void()> fired;
    QByteArray result;
    bool ended = false;
};

Events::Events(Database& db, const QList<QByteArray>& names, std::function<void()> fired)
    : db_(&db), buffer_(eventBlock(names)), fired_(std::move(fired)) {
    queue();
}

Events::~Events() noexcept {
    // Whatever the cancel makes the client say, nobody listens any more.
    if (callback_)
        callback_->detachOwner();
    if (events_) {
        // A cancel that succeeds also frees the handle (the client's rule for every call that
        // ends an object); only a failed one leaves it to be freed here.
        Status st;
        events_->cancel(st.get());
        if (!st.failed())
            events_ = nullptr;
    }
    abandon();
}

void Events::abandon() noexcept {
    if (callback_) {
        callback_->detachOwner();
    }
    if (events_) {
        // The queue's handle alone is freed: nothing goes to the server.
        events_->release();
        events_ = nullptr;
    }
    if (callback_) {
        callback_->release();
        callback_ = nullptr;
    }
}

bool Events::ended() const {
    return callback_ && callback_->hasEnded();
}

void Events::queue() {
    if (!db_->handle())
        throw Error(QStringLiteral("Database non connesso"));
    auto* callback = new Callback(fired_);
    callback->addRef();
    Status st;
    IEvents* e =
        db_->handle()->queEvents(st.get(), callback, unsigned(buffer_.size()),
                                 reinterpret_cast<const unsigned char*>(buffer_.constData()));
    try {
        st.check(*db_);
    } catch (...) {
        callback->detachOwner();
        callback->release();
        throw;
    }
    callback_ = callback;
    events_ = e;
}

unsigned Events::rearm() {
    const QByteArray now = callback_ ? callback_->takeResult() : QByteArray();
    unsigned n = 0;
    if (now.size() == buffer_.size()) {
        n = first_ ? 0 : postings(buffer_, now);
        buffer_ = now;
    }
    first_ = false;
    // A queue that has fired is spent: only its handle is left to free, and whatever the
    // client says of it reaches nobody.  The next queue carries the counts the server sent, so
    // the server answers it only at the next posting.
    abandon();
    queue();
    return n;
}

} // namespace fb
