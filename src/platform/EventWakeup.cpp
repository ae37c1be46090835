#include "platform/EventWakeup.h"

#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbEvents.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zsv {

namespace {
// How long the owner waits for the thread to let go of the server before leaving it.
constexpr auto kAttesaFine = std::chrono::milliseconds(300);
} // namespace

struct EventWakeup::State {
    Options options;
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool fired = false;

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
        fb::Database db;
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
        std::optional<fb::Events> events;
        try {
            events.emplace(db, QList<QByteArray>{options.event}, fire);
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
            if (e.connectionLost() || (events && events->ended())) {
                // Nothing more to say to that server on this attachment: the queue's handle is
                // let go, and the attachment too unless it still answers a detach.
                if (events)
                    events->abandon();
                events.reset();
                if (db.lost()) {
                    db.abandon();
                } else {
                    try {
                        db.detach();
                    } catch (...) {
                        db.abandon();
                    }
                }
            }
            throw;
        }
        tell(false);
        events.reset();
        db.detach();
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
        }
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
