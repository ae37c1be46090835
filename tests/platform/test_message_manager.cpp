/*
 * Checks the message bus's contract: a message reaches only the listeners subscribed to its exact
 * dynamic class, in either listener form (with or without the sender). SubscribeToMessage returns
 * an id that Unsubscribe needs together with the class, and listeners may leave or join while
 * being called. The bus owns each message from SendMessage on and destroys it once, after
 * delivery, even when a listener throws; g_destroyed counts this and each test resets it.
 * SendMessage returns the number of listeners it called.
 */
#include "platform/MessageManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Atomic because the threaded test destroys messages on the sender thread while the main thread
// reads and resets the count.
std::atomic<int> g_destroyed{0};

struct MsgA : TMessageBase {
    explicit MsgA(int v = 0) : value(v) {}
    ~MsgA() override { ++g_destroyed; }
    int value;
};
struct MsgB : TMessageBase {};
// A subclass of MsgA, used to show that delivery goes by exact class, not by inheritance.
struct MsgDerivedA : MsgA {};

struct Counts {
    int a = 0, b = 0;
};

} // namespace

TEST(MessageManager, DeliversToListenersOfExactlyTheMessageClass) {
    TMessageManager bus;
    Counts got;
    bus.SubscribeToMessage<MsgA>([&](const MsgA&) { ++got.a; });
    bus.SubscribeToMessage<MsgA>([&](QObject*, const MsgA&) { ++got.a; });
    bus.SubscribeToMessage<MsgB>([&](const MsgB&) { ++got.b; });

    struct Case {
        const char* name;
        std::function<std::unique_ptr<TMessageBase>()> make;
        Counts expected;
    };
    const std::vector<Case> cases = {
        {"A reaches both A listeners", [] { return std::make_unique<MsgA>(); }, {2, 0}},
        {"B reaches the B listener", [] { return std::make_unique<MsgB>(); }, {0, 1}},
        {"a subclass of A is another class",
         [] { return std::make_unique<MsgDerivedA>(); },
         {0, 0}},
        {"a class nobody listens to", [] { return std::make_unique<TMessageBase>(); }, {0, 0}},
    };
    // got is reset for each case, but the three subscriptions persist across all cases.
    for (const auto& c : cases) {
        got = {};
        bus.SendMessage(nullptr, c.make());
        EXPECT_EQ(got.a, c.expected.a) << c.name;
        EXPECT_EQ(got.b, c.expected.b) << c.name;
    }
}

TEST(MessageManager, PassesSenderAndMessageToTheListener) {
    TMessageManager bus;
    QObject sender;
    QObject* seenSender = nullptr;
    int seenValue = 0;
    bus.SubscribeToMessage<MsgA>([&](QObject* s, const MsgA& m) {
        seenSender = s;
        seenValue = m.value;
    });
    bus.SendMessage(&sender, std::make_unique<MsgA>(34));
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(seenValue, 34);
}

TEST(MessageManager, UnsubscribeStopsDeliveryOfThatListenerOnly) {
    TMessageManager bus;
    std::vector<int> calls;
    const int first = bus.SubscribeToMessage<MsgA>([&](const MsgA&) { calls.push_back(1); });
    const int second = bus.SubscribeToMessage<MsgA>([&](const MsgA&) { calls.push_back(2); });
    EXPECT_NE(first, second);

    bus.Unsubscribe<MsgA>(first);
    // The id is looked up only under the class given, so an id of MsgA passed with MsgB removes
    // nothing.
    bus.Unsubscribe(typeid(MsgB), second); // wrong class: nothing happens
    bus.Unsubscribe<MsgA>(9999);           // unknown id: nothing happens
    bus.SendMessage(nullptr, std::make_unique<MsgA>());
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(bus.ListenerCount(typeid(MsgA)), 1);

    bus.Unsubscribe(typeid(MsgA), second);
    calls.clear();
    bus.SendMessage(nullptr, std::make_unique<MsgA>());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bus.ListenerCount(typeid(MsgA)), 0);
}

TEST(MessageManager, ListenerMayUnsubscribeAndSubscribeWhileBeingCalled) {
    // As the command dispatch does: leave the bus while working, join again afterwards.
    TMessageManager bus;
    std::vector<std::string> calls;
    int selfId = 0, laterId = 0;
    // During one send it removes itself and the not-yet-called later listener, adds a new listener
    // and re-adds itself. The expected {"self"} shows that listeners added during delivery are not
    // called for that message, and removed ones that have not started are skipped.
    std::function<void(const MsgA&)> self = [&](const MsgA&) {
        calls.push_back("self");
        bus.Unsubscribe<MsgA>(selfId);
        bus.Unsubscribe<MsgA>(laterId); // not started for this message any more
        bus.SubscribeToMessage<MsgA>([&](const MsgA&) { calls.push_back("added"); });
        selfId = bus.SubscribeToMessage<MsgA>(self);
    };
    selfId = bus.SubscribeToMessage<MsgA>(self);
    laterId = bus.SubscribeToMessage<MsgA>([&](const MsgA&) { calls.push_back("later"); });

    bus.SendMessage(nullptr, std::make_unique<MsgA>());
    EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
    calls.clear();
    // Removes the re-added self, so the next send reaches only "added".
    bus.Unsubscribe<MsgA>(selfId);
    bus.SendMessage(nullptr, std::make_unique<MsgA>());
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(MessageManager, FreesTheMessageExactlyOnceAfterDelivery) {
    TMessageManager bus;
    // The bus is not reset between rounds, so listeners accumulate: the rounds send to 0, 1 and
    // then 4 listeners.
    for (int listeners : {0, 1, 3}) {
        g_destroyed = 0;
        int destroyedDuringDelivery = -1;
        for (int i = 0; i < listeners; ++i)
            bus.SubscribeToMessage<MsgA>(
                [&](const MsgA&) { destroyedDuringDelivery = g_destroyed.load(); });
        bus.SendMessage(nullptr, std::make_unique<MsgA>());
        EXPECT_EQ(g_destroyed, 1) << listeners << " listeners";
        if (listeners > 0) {
            // 0 seen by every listener means the message was still alive while each of them ran.
            EXPECT_EQ(destroyedDuringDelivery, 0);
        }
    }
}

TEST(MessageManager, ExceptionOfAListenerReachesTheSenderAfterTheMessageIsFreed) {
    TMessageManager bus;
    bool laterCalled = false;
    // Subscribed first, it throws before the second listener is reached; laterCalled staying false
    // shows delivery stops at the exception.
    bus.SubscribeToMessage<MsgA>([](const MsgA&) { throw std::runtime_error("comando fallito"); });
    bus.SubscribeToMessage<MsgA>([&](const MsgA&) { laterCalled = true; });
    g_destroyed = 0;
    int destroyedWhenCaught = -1;
    try {
        bus.SendMessage(nullptr, std::make_unique<MsgA>());
        ADD_FAILURE() << "the exception did not reach the sender";
    } catch (const std::runtime_error& e) {
        destroyedWhenCaught = g_destroyed.load();
        EXPECT_STREQ(e.what(), "comando fallito");
    }
    EXPECT_EQ(destroyedWhenCaught, 1);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_FALSE(laterCalled);
}

TEST(MessageManager, DefaultManagerIsOneObjectForAllThreads) {
    TMessageManager* fromThread = nullptr;
    std::thread t([&] { fromThread = &TMessageManager::DefaultManager(); });
    t.join();
    EXPECT_EQ(fromThread, &TMessageManager::DefaultManager());
}

TEST(MessageManager, SendingFromAnotherThreadWhileListenersComeAndGo) {
    constexpr int kRounds = 20;
    constexpr int kMessages = 2000;
    for (int round = 0; round < kRounds; ++round) {
        TMessageManager bus;
        std::atomic<int> steady{0}, transient{0};
        bus.SubscribeToMessage<MsgA>([&](const MsgA&) { ++steady; });
        g_destroyed = 0;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            for (int i = 0; i < kMessages; ++i)
                bus.SendMessage(nullptr, std::make_unique<MsgA>(i));
            done = true;
        });
        int cycles = 0;
        // cycles == 0 forces at least one subscribe/unsubscribe even if the sender finished before
        // the loop began.
        while (!done || cycles == 0) {
            const int id = bus.SubscribeToMessage<MsgA>([&](const MsgA&) { ++transient; });
            std::this_thread::yield();
            bus.Unsubscribe<MsgA>(id);
            ++cycles;
        }
        sender.join();
        EXPECT_EQ(steady, kMessages);
        EXPECT_EQ(g_destroyed, kMessages);
        // A transient listener can receive at most one call per message, so 2000 bounds the count.
        EXPECT_LE(transient, kMessages);
        // Every transient listener was removed, leaving only the steady one.
        EXPECT_EQ(bus.ListenerCount(typeid(MsgA)), 1);
    }
}

TEST(MessageManager, SendTellsHowManyListenersGotTheMessage) {
    TMessageManager bus;
    EXPECT_EQ(bus.SendMessage(nullptr, std::make_unique<MsgA>()), 0);
    const int first = bus.SubscribeToMessage<MsgA>([](const MsgA&) {});
    bus.SubscribeToMessage<MsgA>([](const MsgA&) {});
    bus.SubscribeToMessage<MsgB>([](const MsgB&) {});
    EXPECT_EQ(bus.SendMessage(nullptr, std::make_unique<MsgA>()), 2);
    EXPECT_EQ(bus.SendMessage(nullptr, std::make_unique<MsgDerivedA>()), 0);
    bus.Unsubscribe<MsgA>(first);
    EXPECT_EQ(bus.SendMessage(nullptr, std::make_unique<MsgA>()), 1);
    // A null message reaches nobody and counts 0.
    EXPECT_EQ(bus.SendMessage(nullptr, nullptr), 0);
}
