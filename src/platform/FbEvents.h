#pragma once
// Firebird events (POST_EVENT) queued on one attachment.  While the object lives, the events are
// queued on the server; the first time any of them is posted (and once at once, when the
// queue is first made: the server reports its current counts) `fired` is called on a thread of
// the client library, which must not call back into this object.  Rearm() queues them again
// for the next posting.  Remote events travel on a second connection that the server opens a
// port for: making the object throws when that port cannot be reached.  When that connection
// dies (the server went away, the network was cut) the client calls once more without counts:
// `fired` is called then too, and ended() is true from then on; nothing more will come.
//
// Owned and used by one thread, like the attachment it is made on, which must outlive it.
#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace Firebird {
class IEvents;
}

namespace fb {

class Database;

class Events {
public:
    Events(Database& db, const QList<QByteArray>& names, std::function<void()> fired);
    // Cancels the queue on the server; an error (the connection is gone) is ignored.
    ~Events() noexcept;
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // After `fired`: takes the counts the server sent and queues the events again.  Returns how
    // many postings happened since the last queueing (0 for the server's first report).
    unsigned rearm();

    // Lets go of the queue without a word to the server (the connection is known to be gone).
    void abandon() noexcept;

    // Whether the events' connection has died since the last queueing: they will never fire
    // again on this attachment.
    bool ended() const;

private:
    struct Callback;
    Database* db_;
    QByteArray buffer_; // the event parameter block with the counts last seen
    std::function<void()> fired_;
    Callback* callback_ = nullptr; // the current queue's
    Firebird::IEvents* events_ = nullptr;
    bool first_ = true;
    void queue();
};

} // namespace fb
