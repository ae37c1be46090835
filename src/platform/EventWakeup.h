#pragma once
// Wakes its owner as soon as a database event is posted (the command table's trigger for the
// command thread, the photo table's for the browser): waits for it on an attachment and a
// thread of its own, so that nothing of it can hold up the owner, who does not depend on it:
// when the event cannot be had (no trigger, a server whose event port a firewall blocks, a
// server away) it keeps trying quietly in the background and the owner goes on as without it
// (`listening` says which).  A listener whose connection was cut (its events' connection died)
// attaches again with growing pauses and wakes its owner as before once it is back.
//
// `wake`, `listening` and `queued` are called on the listener's own thread (a JobRunner's).  The
// destructor waits a moment for it to let go of the server and never longer: a listener stuck
// in the network is left to end by itself, with everything it uses owned by it.
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace zsv {

class JobRunner;

class EventWakeup {
public:
    struct Options {
        QString databaseName;
        zsv::Charset charset = zsv::Charset::Win1252;
        QByteArray event;
        int connectTimeout = 2;
        std::function<void()> wake;
        // Called (on this object's thread) each time the event is queued on the server or
        // stops being so; for tests and the benchmark.
        std::function<void(bool listening)> listening;
        // Called (on this object's thread) each time the event is queued on the server, the
        // first time and after every firing; for tests and the benchmark.
        std::function<void()> queued;
    };

    explicit EventWakeup(Options options);
    ~EventWakeup();
    EventWakeup(const EventWakeup&) = delete;
    EventWakeup& operator=(const EventWakeup&) = delete;

    // The pause before the next attempt after `failures` failed ones: the channel's own
    // (TThreadComandiMonitor::AttesaRiconnessione, 1 s doubling to 30 s).
    static int Pause(int failures);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<JobRunner> runner_; // the listener's thread
};

} // namespace zsv
