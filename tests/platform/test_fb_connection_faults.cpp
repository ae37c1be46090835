// The client layer through faults: statement texts that hold a NUL, a connection that is cut
// under an attachment and comes back, an unreachable host.
#include "platform/FbClient.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testsupport;

TEST(FbStatementText, ANulInsideTheTextIsACharacterNeverItsEnd) {
    TempDatabase tmp(Schema::Empty);
    fb::Database db = tmp.connect();
    fb::Transaction tr(db);
    tr.start();
    const QString value = QStringLiteral("A") + QChar(0) + QStringLiteral("B");
    fb::Statement st(db, tr);
    // Cut at the NUL this text would end inside a string literal.
    st.prepare(QStringLiteral("SELECT '") + value + QStringLiteral("' AS V, CHAR_LENGTH('") +
               value + QStringLiteral("') AS L FROM RDB$DATABASE"));
    st.execute();
    EXPECT_EQ(st.asText(QStringLiteral("V")), value);
    EXPECT_EQ(st.asInteger(QStringLiteral("L")), 3);
}

TEST(FbErrorCodes, LostConnectionAndLockConflictAreToldFromTheStatusVector) {
    const struct {
        QList<long long> codes;
        bool lost;
        bool lock;
    } cases[] = {
        {{isc_network_error, isc_net_read_err}, true, false},
        {{isc_network_error, isc_net_write_err}, true, false},
        {{isc_network_error, isc_net_connect_err}, true, false},
        {{isc_connect_reject}, true, false},
        {{isc_shutdown}, true, false},
        {{isc_att_shutdown}, true, false},
        {{isc_lock_conflict, isc_concurrent_transaction}, false, true},
        {{isc_deadlock, isc_update_conflict}, false, true},
        {{isc_dsql_error, isc_sqlerr}, false, false},
        {{0}, false, false},
    };
    for (const auto& c : cases) {
        const fb::Error e(QStringLiteral("x"), c.codes);
        EXPECT_EQ(e.connectionLost(), c.lost) << c.codes.first();
        EXPECT_EQ(e.lockConflict(), c.lock) << c.codes.first();
    }
}

namespace {
class Cut : public ::testing::Test {
protected:
    void SetUp() override {
        if (testServerHost().isEmpty())
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        tmp = std::make_unique<TempDatabase>(Schema::Empty, Access::Server);
        tmp->exec(QStringLiteral("CREATE TABLE T (ID INTEGER)"));
        fwd = std::make_unique<TcpForwarder>(testServerEndpoint().host, testServerEndpoint().port);
        db = tmp->settingsVia(*fwd);
        db.attach();
    }
    std::unique_ptr<TempDatabase> tmp;
    std::unique_ptr<TcpForwarder> fwd;
    fb::Database db;
};
} // namespace

TEST_F(Cut, AStatementPreparedBeforeARestartRunsOnTheNewAttachment) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringLiteral("SELECT COUNT(*) FROM T WHERE ID<>:X"), fb::ParamParsing::Named);
    st.bind(QStringLiteral("X"), qint64(5));
    st.execute();
    EXPECT_EQ(st.asInteger(0), 0);
    st.close();
    tr.rollback();
    const quint64 before = db.generation();

    fwd->cut();
    fwd->restore();
    // The first step of the next operation finds the attachment dead and makes a new one.
    tr.start();
    EXPECT_GT(db.generation(), before);
    EXPECT_FALSE(db.lost());
    st.execute(); // prepared again, with the value bound before
    EXPECT_EQ(st.asInteger(0), 0);
    tr.rollback();
}

TEST_F(Cut, WhileTheServerIsAwayEachOperationFailsAndTheFirstOneAfterWorks) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringLiteral("SELECT COUNT(*) FROM T"));
    tr.rollback();
    fwd->cut();
    for (int i = 0; i < 2; ++i) {
        try {
            tr.start();
            FAIL() << "the server is away";
        } catch (const fb::Error& e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_TRUE(db.lost());
        EXPECT_FALSE(tr.active());
    }
    fwd->restore();
    tr.start();
    st.execute();
    EXPECT_EQ(st.asInteger(0), 0);
}

TEST_F(Cut, AnAttachmentCutInTheMiddleOfWorkIsMarkedLost) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringLiteral("SELECT COUNT(*) FROM T"));
    fwd->cut();
    try {
        st.execute();
        FAIL() << "the connection is gone";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_TRUE(db.lost());
    try {
        tr.rollback(); // the server cannot be told; the handle goes all the same
    } catch (const fb::Error&) {
    }
    EXPECT_FALSE(tr.active());
}

// The attachment's kept read transaction: one for all reads, each read sees what others have
// committed meanwhile, it writes nothing and keeps no other transaction waiting, and it goes
// with a connection that is cut, the next read starting a new one on the new attachment.
TEST_F(Cut, TheKeptReadTransactionSeesEachCommitAndGoesWithALostConnection) {
    const auto conta = [&] {
        fb::Statement st(db, db.readTransaction());
        st.prepare(QStringLiteral("SELECT COUNT(*) FROM T"));
        st.execute();
        return st.asInteger(0);
    };
    EXPECT_EQ(conta(), 0);
    fb::Transaction* prima = &db.readTransaction();
    tmp->exec(QStringLiteral("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(conta(), 1);
    EXPECT_EQ(&db.readTransaction(), prima);
    {
        fb::Statement scrivi(db, db.readTransaction());
        scrivi.prepare(QStringLiteral("INSERT INTO T VALUES (2)"));
        EXPECT_THROW(scrivi.execute(), fb::Error);
    }
    // It counts as committed from its start: the oldest active transaction moves past it, so
    // the server can clean up record versions while it stays open.
    qint64 propria = 0;
    {
        fb::Statement st(db, db.readTransaction());
        st.prepare(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
        st.execute();
        propria = st.asInteger(0);
    }
    tmp->exec(QStringLiteral("UPDATE T SET ID = 3"));
    EXPECT_GT(tmp->scalar(QStringLiteral("SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE")).toLongLong(),
              propria);
    EXPECT_EQ(conta(), 1);

    const quint64 generazione = db.generation();
    fwd->cut();
    EXPECT_THROW(conta(), fb::Error);
    EXPECT_TRUE(db.lost());
    fwd->restore();
    EXPECT_EQ(conta(), 1);
    EXPECT_GT(db.generation(), generazione);
    db.detach();
    EXPECT_FALSE(db.connected());
}

TEST(FbConnectTimeout, AServerThatNeverAnswersHoldsTheAttachOnlySoLong) {
    // A port that takes the connection (the kernel completes it) and never says a word: without
    // a timeout the client waits for minutes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    fb::Database db;
    db.setDatabaseName(QStringLiteral("127.0.0.1/%1:/none.fdb").arg(ntohs(addr.sin_port)));
    db.useConfiguredCredentials();
    db.setConnectTimeout(2);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(db.attach(), fb::Error);
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_LT(t.elapsed(), 6000);
    ::close(fd);
}
