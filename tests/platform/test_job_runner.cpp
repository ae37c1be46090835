// The one hand-off of background work: each job's end reaches its owner once, on the owner's
// thread, never after the owner is gone; a close finishes confirmed work and drops the rest.
#include "platform/JobRunner.h"
#include "support/Gate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using zsv::JobEnd;
using zsv::JobOutcome;
using zsv::JobRunner;
using testsupport::Gate;

namespace {

struct App {
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
};

bool runUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}


} // namespace

TEST(JobRunner, EachEndReachesTheOwnerOnceOnItsThread) {
    App app;
    JobRunner runner(2);
    struct Seen {
        JobEnd end;
        int value;
        QString error;
        bool ownThread;
    };
    std::vector<Seen> seen;
    const auto record = [&](const JobOutcome<int>& o) {
        seen.push_back({o.end, o.value, o.error, QThread::currentThread() == app.app.thread()});
    };
    runner.Run([] { return 42; }, record);
    runner.Run([]() -> int { throw zsv::Error(QStringLiteral("Disco pieno")); }, record);
    runner.Run([](const zsv::JobStop&) -> int { throw zsv::JobCancelled(); }, record);
    const quint64 dropped = runner.Run([] { return 7; }, record, {JobRunner::AtClose::Drop, 0});
    runner.Cancel(dropped);
    ASSERT_TRUE(runUntil([&] { return seen.size() >= 4; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 4u);
    int finished = 0, failed = 0, cancelled = 0;
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.ownThread);
        if (s.end == JobEnd::Finished) {
            ++finished;
            EXPECT_EQ(s.value, 42);
        } else if (s.end == JobEnd::Failed) {
            ++failed;
            EXPECT_EQ(s.error, QStringLiteral("Disco pieno"));
        } else {
            ++cancelled;
        }
    }
    // The cancelled job may have run before its cancel: then it finished with 7, never twice.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished + cancelled, 3);
    EXPECT_GE(cancelled, 1);
    EXPECT_EQ(runner.Pending(), 0);
}

TEST(JobRunner, CloseFinishesConfirmedWorkDropsTheRestAndTakesNoMore) {
    App app;
    JobRunner runner(1);
    Gate gate;
    std::atomic<int> confirmedRan{0}, droppableRan{0};
    int outcomes = 0;
    // One job holds the only thread; behind it a confirmed one and a droppable one wait.
    runner.Run([&] { gate.wait(); }, [&](const JobOutcome<zsv::NoValue>&) { ++outcomes; });
    ASSERT_TRUE(gate.waitReached());
    runner.Run([&] { ++confirmedRan; }, [&](const JobOutcome<zsv::NoValue>&) { ++outcomes; });
    runner.Run([&] { ++droppableRan; }, [&](const JobOutcome<zsv::NoValue>&) { ++outcomes; },
               {JobRunner::AtClose::Drop, 0});
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        gate.release();
    });
    EXPECT_TRUE(runner.Close(10s));
    opener.join();
    EXPECT_EQ(confirmedRan, 1);
    EXPECT_EQ(droppableRan, 0);
    EXPECT_EQ(runner.Run([] {}, [&](const JobOutcome<zsv::NoValue>&) { ++outcomes; }), 0u);
    ASSERT_TRUE(runUntil([&] { return outcomes == 3; }));
}

TEST(JobRunner, CloseKeepsItsDeadlineAndNothingReachesAnOwnerThatWent) {
    App app;
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> delivered{false};
    {
        JobRunner runner(1);
        runner.Run([gate] { gate->wait(); }, [&](const JobOutcome<zsv::NoValue>&) { delivered = true; });
        ASSERT_TRUE(gate->waitReached());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(runner.Close(200ms));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
    // The job ends after its runner went: its outcome reaches nobody.
    gate->release();
    std::this_thread::sleep_for(100ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}
