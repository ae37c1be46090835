/*
 * Tests of TQKSTabX, the settings store over table TABX. Each test attaches one store to a
 * connection on a fresh Archive database. It writes and reads text and memo values per user, then
 * checks the rows through a separate query on the temporary database. BeginUpdate and EndUpdate
 * bracket a shared transaction whose writes are not visible to that query until EndUpdate. The
 * tests also cover failed writes, a lock held by a rival connection, and a server-only case where
 * five threads save the same settings through SalvaParametriTestoEntro at once.
 */
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "qks/QKSTabX.h"
#include "support/TempDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {
// Looks at a state of the engine, which announces nothing, until it holds or `limite` ran out.
bool finche(const std::function<bool()>& vero, std::chrono::milliseconds limite) {
    // The condition is checked first, so a state already holding returns at once; otherwise it is
    // polled every 20 ms until the deadline.
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!vero()) {
        if (std::chrono::steady_clock::now() >= fine)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class TabXTest : public ::testing::Test {
protected:
    // conn is initialised from db, so db must stay declared before conn, and store is pointed at
    // conn only after both exist.
    TabXTest() : conn(db.connect()) { store.SetDatabase(&conn); }
    QString count(const QString& where) {
        // The count comes back as text, hence the string comparisons in the tests.
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM TABX WHERE ") + where);
    }
    TempDatabase db{Schema::Archive};
    fb::Database conn;
    TQKSTabX store;
};
} // namespace

TEST_F(TabXTest, ReadsWritesPerUserAndUserZeroIsNull) {
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 5), QString());
    EXPECT_EQ(store.GetParametroMemo(QStringLiteral("A"), 5), QString());
    store.SetParametroTesto(QStringLiteral("A"), QStringLiteral("24"), 5);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 5), QStringLiteral("24"));
    // Values are per user: user 5's value is not seen by users 0 or 6.
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 0), QString());
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 6), QString());

    store.SetParametroTesto(QStringLiteral("A"), QStringLiteral("globale"), 0);
    // User 0 is stored with UTENTE NULL, and it is still separate from user 5's row.
    EXPECT_EQ(count(QStringLiteral("NOME='A' AND UTENTE IS NULL")), QStringLiteral("1"));
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 0), QStringLiteral("globale"));
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 5), QStringLiteral("24"));
}

TEST_F(TabXTest, OneRowPerSettingKeepsItsCodeAndHoldsTextAndMemo) {
    store.SetParametroTesto(QStringLiteral("B"), QStringLiteral("1"), 5);
    const QString code = db.scalar(QStringLiteral("SELECT CODICE FROM TABX WHERE NOME='B'"));
    store.SetParametroTesto(QStringLiteral("B"), QStringLiteral("2"), 5);
    store.SetParametroMemo(QStringLiteral("B"), QStringLiteral("lungo testo\r\nl'a"), 5);
    EXPECT_EQ(count(QStringLiteral("NOME='B'")), QStringLiteral("1"));
    // Rewriting the same setting updates the row in place: one row with NOME 'B', and CODICE
    // unchanged.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CODICE FROM TABX WHERE NOME='B'")), code);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("B"), 5), QStringLiteral("2"));
    // Text and memo live on the same row. The memo read gives each apostrophe doubled, as the
    // expected value shows.
    EXPECT_EQ(store.GetParametroMemo(QStringLiteral("B"), 5), QStringLiteral("lungo testo\r\nl''a"));
}

TEST_F(TabXTest, BatchSharesOneTransactionCommittedAtTheEnd) {
    store.BeginUpdate();
    store.SetParametroTesto(QStringLiteral("C"), QStringLiteral("x"), 1);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("C"), 1), QStringLiteral("x"));
    // Inside the batch the store reads its own uncommitted write, while the separate query on the
    // temporary database sees nothing until EndUpdate.
    EXPECT_EQ(count(QStringLiteral("NOME='C'")), QStringLiteral("0"));  // not committed yet
    store.EndUpdate();
    EXPECT_EQ(count(QStringLiteral("NOME='C'")), QStringLiteral("1"));
}

TEST_F(TabXTest, AFailedWriteLeavesTheStoreUsableAndEarlierWritesKept) {
    store.BeginUpdate();
    store.SetParametroTesto(QStringLiteral("D"), QStringLiteral("1"), 1);
    // A 65-character name makes the write throw fb::Error inside the batch. The earlier write D in
    // the same batch is still committed by EndUpdate, and later writes work.
    EXPECT_THROW(store.SetParametroTesto(QString(65, u'N'), QStringLiteral("v"), 1), fb::Error);
    store.EndUpdate();
    EXPECT_EQ(count(QStringLiteral("NOME='D'")), QStringLiteral("1"));
    store.SetParametroTesto(QStringLiteral("E"), QStringLiteral("2"), 1);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("E"), 1), QStringLiteral("2"));
}

TEST_F(TabXTest, LockConflictFailsAtOnceAndTheStoreRecovers) {
    store.SetParametroTesto(QStringLiteral("F"), QStringLiteral("1"), 1);
    fb::Database other = db.connect();
    TQKSTabX rival;
    rival.SetDatabase(&other);
    rival.BeginUpdate();
    rival.SetParametroTesto(QStringLiteral("F"), QStringLiteral("2"), 1);
    // The rival holds row F uncommitted on another connection; the store's write throws fb::Error
    // rather than blocking. Since the rival is released on this same thread afterwards, a write
    // that waited would never return.
    EXPECT_THROW(store.SetParametroTesto(QStringLiteral("F"), QStringLiteral("3"), 1), fb::Error);
    rival.EndUpdate();
    store.SetParametroTesto(QStringLiteral("F"), QStringLiteral("4"), 1);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("F"), 1), QStringLiteral("4"));
}

// Several viewers of one user closing at the same moment (a session's end) write the same
// settings rows at once, each through the server on an attachment of its own, while another
// program still holds those rows: each write waits for the one before it and then writes over
// it, and none fails.  Both rows are then of one writer.
TEST(TabXClosing, WritersOfTheSameSettingsAtOnceWaitForEachOtherAndAllSucceed) {
    // The test runs only through a server, because its attachments must wait on each other's locks
    // there.
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
    const QString kNumFoto = QStringLiteral("ZOLSCANVIEWER_NUMFOTO");
    const QString kNumFotoPers = QStringLiteral("ZOLSCANVIEWER_NUMFOTOPERS");
    const struct {
        const char* caso;
        // Covers both the update path and the path where the first writer adds the rows.
        bool stored; // the rows are there (updated) or not yet (added by the first writer)
    } casi[] = {{"rows there", true}, {"rows not there yet", false}};
    // Five writers, each on its own thread.
    constexpr int kScrittori = 5;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        TempDatabase db(Schema::Archive, Access::Server);
        fb::Database conn = db.connect();
        if (c.stored) {
            TQKSTabX store;
            store.SetDatabase(&conn);
            store.SetParametroTesto(kNumFoto, QStringLiteral("24"), 1);
            store.SetParametroTesto(kNumFotoPers, QStringLiteral("1"), 1);
        }
        // Another program holds the rows, uncommitted, until every writer has met them.
        fb::Database altra = db.connect();
        TQKSTabX rivale;
        rivale.SetDatabase(&altra);
        rivale.BeginUpdate();
        // The rival's uncommitted values 72 and 0 must not be the ones left at the end.
        rivale.SetParametroTesto(kNumFoto, QStringLiteral("72"), 1);
        rivale.SetParametroTesto(kNumFotoPers, QStringLiteral("0"), 1);

        std::atomic<int> finiti{0};
        QStringList esiti(kScrittori);
        std::vector<std::thread> scrittori;
        for (int i = 0; i < kScrittori; ++i)
            scrittori.emplace_back([&, i] {
                const QString valore = QString::number(100 + i);
                try {
                    TQKSTabX::SalvaParametriTestoEntro(db.connectionString(), zsv::Charset::Win1252,
                                                       {{kNumFoto, valore}, {kNumFotoPers, valore}},
                                                       1, std::chrono::seconds(20));
                    esiti[i] = QStringLiteral("ok");
                } catch (const std::exception& e) {
                    esiti[i] = zsv::messageOf(e);
                }
                ++finiti;
            });
        // Every writer has either met the held rows (its statement waits in the engine) or
        // already ended.
        fb::Database monitor = db.connect();
        // Counts statements in MON$STATE 1 on attachments other than the monitor's own whose text
        // contains "MERGE INTO TABX".
        const auto inAttesa = [&] {
            return queryScalar(monitor,
                               QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS S WHERE "
                                              "S.MON$STATE=1 AND S.MON$ATTACHMENT_ID<>"
                                              "CURRENT_CONNECTION AND S.MON$SQL_TEXT "
                                              "CONTAINING 'MERGE INTO TABX'"))
                .toInt();
        };
        const bool incontrati =
            finche([&] { return inAttesa() + finiti == kScrittori; }, std::chrono::seconds(20));
        rivale.EndUpdate();
        // All threads are joined before ASSERT_TRUE, which could return early; destroying a
        // still-joinable std::thread would terminate the program.
        for (std::thread& t : scrittori)
            t.join();
        ASSERT_TRUE(incontrati);
        EXPECT_EQ(esiti, QStringList(kScrittori, QStringLiteral("ok")));
        // One row each, both of the same writer (the last one), none of the other program.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TABX")), QStringLiteral("2"));
        const QString numFoto =
            db.scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='%1'").arg(kNumFoto));
        EXPECT_EQ(
            db.scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='%1'").arg(kNumFotoPers)),
            numFoto);
        EXPECT_TRUE(QStringList({"100", "101", "102", "103", "104"}).contains(numFoto))
            << numFoto.toStdString();
    }
}
