// The command wake-up across a cut connection: the listener attaches again with the channel's
// pauses and the trigger's event wakes the command thread as before.
#include "commands/ComandiViewer.h"
#include "platform/EventWakeup.h"
#include "commands/SchemaComandi.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/FbTransaction.h"
#include "platform/MessageManager.h"
#include "platform/SqlScript.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QDeadlineTimer>
#include <QList>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

using namespace testsupport;

namespace {

// Waits, handling events, until `done` or the limit: the limit only keeps a broken run from
// hanging, it is no measure of anything.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

// Takes every command handed over on the bus, as the main window does.
class Listener {
public:
    Listener() {
        id_ = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
            std::function<void(const TComandoAppMessage&)>([this](const TComandoAppMessage& m) {
                const std::lock_guard lock(mutex_);
                ids_ << m.Value()->IdComando();
            }));
    }
    ~Listener() { TMessageManager::DefaultManager().Unsubscribe<TComandoAppMessage>(id_); }
    QList<int> ids() const {
        const std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    mutable std::mutex mutex_;
    QList<int> ids_;
    int id_ = 0;
};

} // namespace

TEST(CommandWakeup, PausesAreTheChannels) {
    for (const int failures : {1, 2, 3, 4, 5, 6, 7, 50})
        EXPECT_EQ(zsv::EventWakeup::Pause(failures),
                  TThreadComandiMonitor::AttesaRiconnessione(failures))
            << failures;
}

// The thread polls once every ten minutes here: within the test only the event can wake it.
TEST(CommandWakeup, AfterACutConnectionTheEventWakesTheThreadAgain) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    TempDatabase db(Schema::User, Access::Server);
    fb::Database phone = db.connect();
    {
        fb::Transaction tr(phone, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        CreaOggettiComandi(phone, tr);
        tr.commit();
    }
    ASSERT_TRUE(CreaTriggerComandi(phone));
    TcpForwarder fwd(testServerEndpoint().host, testServerEndpoint().port);

    TThreadComandiMonitor thread;
    thread.DatabaseName = fwd.hostForFirebird() + u':' + db.filePath();
    thread.IdSessioneViewer = 7;
    thread.IntervalloPoll = 600000;
    std::mutex mutex;
    QList<bool> listening;
    int byEvent = 0;
    QObject::connect(
        &thread, &TThreadComandiMonitor::EventiAttivi, &thread,
        [&](bool on) {
            const std::lock_guard lock(mutex);
            listening << on;
        },
        Qt::DirectConnection);
    QObject::connect(
        &thread, &TThreadComandiMonitor::Risveglio, &thread,
        [&](bool fromEvent) {
            const std::lock_guard lock(mutex);
            byEvent += fromEvent ? 1 : 0;
        },
        Qt::DirectConnection);
    const auto seen = [&] {
        const std::lock_guard lock(mutex);
        return listening;
    };
    const auto events = [&] {
        const std::lock_guard lock(mutex);
        return byEvent;
    };
    const auto insert = [&](int id) {
        fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, "
                                            "IDSESSIONEDESTINAZIONE, COMANDO) VALUES (%1, "
                                            "CURRENT_TIMESTAMP, 7, 'APRIVIEWER')")
                                 .arg(id));
    };
    const auto marked = [&](int id) {
        return queryScalar(phone, QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM "
                                                 "COMANDIVIEWER WHERE ID=%1")
                                      .arg(id)) == QStringLiteral("1");
    };
    Listener listener;
    thread.start();

    ASSERT_TRUE(waitFor([&] { return seen() == QList<bool>{true}; }));
    insert(1);
    ASSERT_TRUE(waitFor([&] { return marked(1); }));
    EXPECT_GE(events(), 1);

    // The server goes away: the listener hears of it and stops listening.
    fwd.cut();
    ASSERT_TRUE(waitFor([&] { return seen() == (QList<bool>{true, false}); })) << seen().size();
    // Back: it attaches again by itself, nothing else asks it to.
    fwd.restore();
    ASSERT_TRUE(waitFor([&] {
        return seen() == (QList<bool>{true, false, true});
    })) << seen().size();
    const int before = events();
    insert(2);
    ASSERT_TRUE(waitFor([&] { return marked(2); }));
    EXPECT_GT(events(), before);
    EXPECT_EQ(listener.ids(), (QList<int>{1, 2}));

    thread.Ferma();
    thread.wait();
}
