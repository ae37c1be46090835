// An idle event listener through the server: it queues its event again only after a posting.
#include "platform/EventWakeup.h"
#include "support/TempDatabase.h"

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <atomic>

using namespace testsupport;

TEST(EventIdle, AnIdleListenerQueuesAgainOnlyForPostings) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    TempDatabase db(Schema::Empty, Access::Server);
    db.exec(QStringLiteral("CREATE TABLE T (ID INTEGER)"));
    {
        fb::Database c = db.connect();
        execStatement(c, QStringLiteral(
                             "CREATE TRIGGER T_AI FOR T ACTIVE AFTER INSERT AS BEGIN POST_EVENT 'E1'; END"));
    }
    std::atomic<int> queued{0}, woken{0};
    std::atomic<bool> on{false};
    zsv::EventWakeup::Options o;
    o.databaseName = db.connectionString();
    o.event = "E1";
    o.wake = [&] { ++woken; };
    o.listening = [&](bool l) { on = l; };
    o.queued = [&] { ++queued; };
    zsv::EventWakeup w(std::move(o));
    for (int i = 0; i < 500 && !on; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(on);
    // Idle: the server has nothing to report, the listener nothing to do.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const int idle = queued;
    EXPECT_LE(idle, 2) << "queued again while nothing was posted";
    // Three postings, each committed on its own: each wakes the owner at most once and queues
    // the event once more at most.
    for (int i = 0; i < 3; ++i) {
        db.exec(QStringLiteral("INSERT INTO T (ID) VALUES (%1)").arg(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int i = 0; i < 250 && woken < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_GE(woken, 1);
    EXPECT_LE(woken, 3);
    EXPECT_LE(queued - idle, 3);
}
