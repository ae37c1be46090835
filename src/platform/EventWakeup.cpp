#include "platform/EventWakeup.h"

#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbEvents.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>

namespace zsv {

namespace {
// How long the owner waits for the thread to let go of the server before leaving it.
constexpr auto kAttesaFine = std::chrono::milliseconds(300);
// How long an ended connection is kept before it is let go (see State::spent); the client's
// event thread needs microseconds.
constexpr auto kLasciaDopo = std::chrono::milliseconds(100);

// Lets go of a connection that failed: the queue's handle first, then the attachment, which
// is detached when it still answers and only freed when it does not.
void letGo(fb::Database& db, std::unique_ptr<fb::Events>& events) noexcept {
    if (events)
        events->abandon();
    events.reset();
    if (db.lost()) {
        db.abandon();
        return;
    }
    try {
        db.detach();
    } catch (...) {
        db.abandon();
    }
}
} // namespace

struct EventWakeup::State {
    Options options;
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool fired = false;
    // An attachment whose events' connection ended, with its queue, kept for a while: the
    // client reports that end from its event thread while it still walks its own list of
    // queues, and a detach or release made in that moment frees the list under it (a crash
    // seen with Firebird 4's client when the server closes the connection).  Let go once
    // kLasciaDopo has passed, at the next attempt or at the stop.
    struct Spent {
        std::unique_ptr<fb::Database> db;
        std::unique_ptr<fb::Events> events;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Spent> spent;

    // Waits until the event fired, a stop or the pause ran out; true when it fired.
    bool wait(std::optional<std::chrono::milliseconds> pause) {
        std::unique_lock lock(mutex);
        const auto done = [&] { return stop || fired; };
        if (pause)
            cv.wait_for(lock, *pause, done);
        else
            cv.wait(lock, done);
        return std::exchange(fired, false) && !stop;
    }
    bool stopped() {
        const std::lock_guard lock(mutex);
        return stop;
    }
    void counted() {
        if (options.queued)
            options.queued();
    }
    void tell(bool on) {
        if (options.listening)
            options.listening(on);
    }

    // One attachment's life: queue the event, wake the owner at each posting, until a stop or
    // an error.  `queued` is set once the event is queued on the server.
    void listen(bool& queued) {
        // Both on the heap, so that an ended pair can be kept past this call (see spent).
        auto attachment = std::make_unique<fb::Database>();
        fb::Database& db = *attachment;
        db.setDatabaseName(options.databaseName);
        db.setCharset(options.charset);
        db.setConnectTimeout(options.connectTimeout);
        db.useConfiguredCredentials();
        db.attach();
        const auto fire = [this] {
            {
                const std::lock_guard lock(mutex);
                fired = true;
            }
            cv.notify_all();
        };
        std::unique_ptr<fb::Events> events;
        try {
            events = std::make_unique<fb::Events>(db, QList<QByteArray>{options.event}, fire);
            queued = true;
            counted();
            tell(true);
            while (wait(std::nullopt)) {
                if (events->ended())
                    throw fb::Error(QStringLiteral("Connessione degli eventi interrotta"));
                // The server's first report after queueing only gives the counts so far.
                const unsigned postings = events->rearm();
                counted();
                if (postings > 0)
                    options.wake();
            }
        } catch (const fb::Error& e) {
            if (queued)
                tell(false);
            if (events && events->ended()) {
                // Ended by the client's event thread: kept until that thread is done with it.
                spent = Spent{std::move(attachment), std::move(events),
                              std::chrono::steady_clock::now()};
            } else if (e.connectionLost()) {
                letGo(db, events);
            }
            throw;
        }
        tell(false);
        events.reset();
        db.detach();
    }

    void releaseSpent() {
        if (!spent)
            return;
        std::this_thread::sleep_until(spent->at + kLasciaDopo);
        letGo(*spent->db, spent->events);
        spent.reset();
    }

    void run() {
        int failures = 0; // since the event was last queued
        while (!stopped()) {
            bool queued = false;
            try {
                listen(queued);
            } catch (const std::exception&) {
                failures = queued ? 1 : failures + 1;
            }
            if (!stopped())
                wait(std::chrono::milliseconds(Pause(failures)));
            releaseSpent();
        }
        releaseSpent();
    }
};

EventWakeup::EventWakeup(Options options)
    : state_(std::make_shared<State>()), runner_(std::make_unique<JobRunner>(1)) {
    state_->options = std::move(options);
    // The listener is one long job: it ends at the stop, and nobody waits for its outcome.
    runner_->Run([s = state_] { s->run(); }, [](const JobOutcome<NoValue>&) {});
}

EventWakeup::~EventWakeup() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->cv.notify_all();
    // The job holds its own share of the state: if it is stuck in the network it ends (or the
    // process does) without this object, whose runner lets it go.
    runner_->Close(kAttesaFine);
}

int EventWakeup::Pause(int failures) {
    int ms = 1000;
    for (int i = 1; i < failures && ms < 30000; ++i)
        ms *= 2;
    return std::min(ms, 30000);
}

} // namespace zsv
