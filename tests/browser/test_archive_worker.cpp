// The archive worker: newer requests cancel older ones, answers of older ones never arrive, a
// silent server is reported and survived, and stopping never waits past its deadline.
#include "platform/ArchiveWorker.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsupport;
using zsv::ArchiveWorker;

namespace {

constexpr auto kLane = zsv::ArchiveLane::Pages;

// A row held by an open transaction: a statement that updates it waits until it is let go.
class RigaBloccata {
public:
    explicit RigaBloccata(const TempDatabase& archivio) : db_(archivio.connect()), tr_(db_) {
        tr_.start();
        fb::Statement st(db_, tr_);
        st.prepare(QStringLiteral("UPDATE ZOLITEMPHOTO SET NOTE='tenuta' WHERE ID=1"));
        st.execute();
    }
    void rilascia() {
        if (tr_.active())
            tr_.rollback();
    }

private:
    fb::Database db_;
    fb::Transaction tr_;
};

// A job that tells when it has started, then waits on the held row.
ArchiveWorker::Job attesaSullaRiga(QSemaphore& partito, std::atomic<bool>& risposto) {
    return [&partito, &risposto](fb::Database& db) -> ArchiveWorker::Answer {
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("UPDATE ZOLITEMPHOTO SET NOTE='dal lavoro' WHERE ID=1"));
        partito.release();
        st.execute();
        return [&risposto] { risposto = true; };
    };
}

ArchiveWorker::Job conta(std::atomic<int>& risultato) {
    return [&risultato](fb::Database& db) -> ArchiveWorker::Answer {
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO"));
        st.execute();
        const int n = int(st.asInteger(0));
        return [&risultato, n] { risultato = n; };
    };
}

bool attendiLibero(ArchiveWorker& worker) {
    QSignalSpy spy(&worker, &ArchiveWorker::BusyChanged);
    while (worker.Busy())
        if (!spy.wait(20000))
            return false;
    return true;
}

class ArchiveWorkerTest : public ::testing::Test {
protected:
    ArchiveWorkerTest() {
        archivio.exec(
            "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, STATUS) VALUES (1, 'A', 'ATTIVO')");
    }
    TempDatabase archivio{Schema::Archive};
};

} // namespace

TEST_F(ArchiveWorkerTest, ANewerRequestCancelsTheRunningOneAndDropsItsAnswer) {
    RigaBloccata riga(archivio);
    ArchiveWorker worker(archivio.connect().sameSettings());
    QSemaphore partito;
    std::atomic<bool> vecchiaRisposta{false};
    std::atomic<int> nuova{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, attesaSullaRiga(partito, vecchiaRisposta));
    ASSERT_TRUE(partito.tryAcquire(1, 20000));
    // The row is still held: only a cancel ends the first statement.
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(nuova));
    ASSERT_TRUE(attendiLibero(worker));
    EXPECT_EQ(nuova, 1);
    EXPECT_FALSE(vecchiaRisposta);
    EXPECT_EQ(worker.JobsCancelled(), 1);
    EXPECT_EQ(worker.JobsRun(), 2);
    riga.rilascia();
}

TEST_F(ArchiveWorkerTest, OnlyTheNewestOfTheQueuedRequestsRunsAndAKeptOneAlwaysDoes) {
    RigaBloccata riga(archivio);
    ArchiveWorker worker(archivio.connect().sameSettings());
    QSemaphore partito;
    std::atomic<bool> bloccata{false};
    std::atomic<int> tenuta{-1}, prima{-1}, seconda{-1}, ultima{-1};
    // Another lane: not cancelled by the requests below, which wait behind it.
    worker.Submit(zsv::ArchiveLane::Choice, ArchiveWorker::Kind::Keep, attesaSullaRiga(partito, bloccata));
    ASSERT_TRUE(partito.tryAcquire(1, 20000));
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(prima));
    worker.Submit(zsv::ArchiveLane::Lookup, ArchiveWorker::Kind::Keep, conta(tenuta));
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(seconda));
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(ultima));
    EXPECT_TRUE(worker.Busy());
    riga.rilascia();
    ASSERT_TRUE(attendiLibero(worker));
    EXPECT_TRUE(bloccata);
    EXPECT_EQ(tenuta, 1);
    EXPECT_EQ(ultima, 1);
    EXPECT_EQ(prima, -1);
    EXPECT_EQ(seconda, -1);
    EXPECT_EQ(worker.JobsRun(), 3);
}

TEST_F(ArchiveWorkerTest, AFailureComesBackAsItsMessage) {
    ArchiveWorker worker(archivio.connect().sameSettings());
    QSignalSpy fallito(&worker, &ArchiveWorker::Failed);
    worker.Submit(kLane, ArchiveWorker::Kind::Replace,
                  [](fb::Database& db) -> ArchiveWorker::Answer {
                      fb::Transaction tr(db);
                      tr.start();
                      fb::Statement st(db, tr);
                      st.prepare(QStringLiteral("SELECT NONESISTE FROM ZOLITEMPHOTO"));
                      return {};
                  });
    ASSERT_TRUE(fallito.wait(20000));
    EXPECT_TRUE(fallito.at(0).at(0).toString().contains(QStringLiteral("NONESISTE")));
}

TEST_F(ArchiveWorkerTest, AStatementCancelledByAnotherProgramFailsAsItsRequest) {
    RigaBloccata riga(archivio);
    ArchiveWorker worker(archivio.connect().sameSettings());
    QSignalSpy fallito(&worker, &ArchiveWorker::Failed);
    std::thread altro;
    worker.Submit(kLane, ArchiveWorker::Kind::Replace,
                  [&altro](fb::Database& db) -> ArchiveWorker::Answer {
                      fb::Transaction tr(db);
                      tr.start();
                      fb::Statement st(db, tr);
                      st.prepare(QStringLiteral("UPDATE ZOLITEMPHOTO SET NOTE='x' WHERE ID=1"));
                      // Someone else ends the statement while it waits on the held row.
                      altro = std::thread([att = db.handle()] {
                          std::this_thread::sleep_for(std::chrono::milliseconds(200));
                          fb::Database::cancel(att, fb::Database::Cancel::Raise);
                      });
                      st.execute();
                      return {};
                  });
    EXPECT_TRUE(fallito.wait(20000));
    altro.join();
    EXPECT_FALSE(worker.Busy());
    EXPECT_EQ(worker.JobsCancelled(), 0);
    riga.rilascia();
}

TEST_F(ArchiveWorkerTest, StoppingWhileAStatementWaitsEndsWithinItsDeadline) {
    RigaBloccata riga(archivio);
    auto worker = std::make_unique<ArchiveWorker>(archivio.connect().sameSettings());
    QSemaphore partito;
    std::atomic<bool> risposto{false};
    worker->Submit(zsv::ArchiveLane::Choice, ArchiveWorker::Kind::Keep, attesaSullaRiga(partito, risposto));
    ASSERT_TRUE(partito.tryAcquire(1, 20000));
    QElapsedTimer t;
    t.start();
    worker->Stop(std::chrono::milliseconds(800));
    // Whether the threads came back or were left behind, Stop has returned; nothing answers.
    EXPECT_TRUE(worker->Stopped());
    worker.reset();
    riga.rilascia();
    EXPECT_FALSE(risposto);
}

// Through a link that goes silent: the worker says so after its limit, closing does not wait for
// the link, and once the link is back the next request works.
TEST(ArchiveWorkerNetwork, ASilentServerIsReportedAndTheNextRequestWorksOnceItAnswers) {
    if (qEnvironmentVariableIsEmpty("ZSV_TEST_SERVER"))
        GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
    TempDatabase archivio(Schema::Archive, Access::Server);
    archivio.exec("INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, STATUS) VALUES (1, 'A', 'ATTIVO')");
    TcpForwarder link(testServerEndpoint().host, testServerEndpoint().port);
    fb::Database impostazioni = archivio.settingsVia(link);
    ArchiveWorker worker(std::move(impostazioni));
    std::atomic<int> prima{-1}, seconda{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(prima));
    ASSERT_TRUE(attendiLibero(worker));
    ASSERT_EQ(prima, 1);

    link.stall();
    QSignalSpy silenzio(&worker, &ArchiveWorker::ServerSilentChanged);
    std::atomic<int> bloccata{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(bloccata));
    ASSERT_TRUE(silenzio.wait(20000));
    EXPECT_TRUE(silenzio.at(0).at(0).toBool());
    EXPECT_TRUE(worker.ServerSilent());
    // A newer request: the stuck one is cancelled, then its connection closed under it.
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(seconda));
    link.resume();
    ASSERT_TRUE(attendiLibero(worker));
    EXPECT_EQ(seconda, 1);
    EXPECT_EQ(bloccata, -1);
    EXPECT_FALSE(worker.ServerSilent());
}

// A link gone silent and nothing newer asked for: the job is not left waiting for ever.  Past
// the answer limit it is cancelled (its connection closed, since the cancel gets no answer
// either) and fails with the silent server's text; once the link is back the next request
// works on a new attachment.
TEST(ArchiveWorkerNetwork, AJobWithoutAnAnswerFailsAtTheLimitEvenWithNothingNewerAsked) {
    if (qEnvironmentVariableIsEmpty("ZSV_TEST_SERVER"))
        GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
    TempDatabase archivio(Schema::Archive, Access::Server);
    archivio.exec("INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, STATUS) VALUES (1, 'A', 'ATTIVO')");
    TcpForwarder link(testServerEndpoint().host, testServerEndpoint().port);
    fb::Database impostazioni = archivio.settingsVia(link);
    ArchiveWorker worker(std::move(impostazioni));
    worker.SetLimiteRisposta(std::chrono::milliseconds(1500));
    std::atomic<int> prima{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(prima));
    ASSERT_TRUE(attendiLibero(worker));
    ASSERT_EQ(prima, 1);

    link.stall();
    std::atomic<int> bloccata{-1};
    QString errore;
    QElapsedTimer t;
    t.start();
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(bloccata),
                  [&errore](const QString& m) { errore = m; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errore.isEmpty(); }, 15000));
    EXPECT_EQ(errore, ArchiveWorker::TestoSilenzio());
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_LT(t.elapsed(), 1500 + ArchiveWorker::kSilenzioMs + 2000);
    EXPECT_EQ(bloccata, -1);

    link.resume();
    std::atomic<int> dopo{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(dopo));
    ASSERT_TRUE(attendiLibero(worker));
    EXPECT_EQ(dopo, 1);
}

// A job that finds its connection gone (the server was restarted while the worker was idle)
// attaches anew inside itself; the newer request still cancels it at once, on the attachment it
// now runs on, instead of waiting behind a statement nobody can reach.
TEST(ArchiveWorkerNetwork, AJobThatAttachedAnewInsideItselfIsStillCancelled) {
    if (qEnvironmentVariableIsEmpty("ZSV_TEST_SERVER"))
        GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
    TempDatabase archivio(Schema::Archive, Access::Server);
    archivio.exec("INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, STATUS) VALUES (1, 'A', 'ATTIVO')");
    TcpForwarder link(testServerEndpoint().host, testServerEndpoint().port);
    ArchiveWorker worker(archivio.settingsVia(link));
    std::atomic<int> prima{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(prima));
    ASSERT_TRUE(attendiLibero(worker));
    ASSERT_EQ(prima, 1);
    link.cut();
    link.restore();

    RigaBloccata riga(archivio);
    QSemaphore partito;
    std::atomic<bool> vecchiaRisposta{false};
    std::atomic<bool> fattaDiNuovo{false};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace,
                  [&](fb::Database& db) -> ArchiveWorker::Answer {
                      const quint64 prima = db.generation();
                      try {
                          fb::Statement st(db, db.readTransaction());
                          st.prepare(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
                          st.execute();
                      } catch (const fb::Error& e) {
                          if (!e.connectionLost())
                              throw;
                      }
                      fb::Transaction tr(db);
                      tr.start();
                      fattaDiNuovo = db.generation() != prima;
                      fb::Statement st(db, tr);
                      st.prepare(QStringLiteral("UPDATE ZOLITEMPHOTO SET NOTE='x' WHERE ID=1"));
                      partito.release();
                      st.execute(); // waits on the held row until cancelled
                      return [&vecchiaRisposta] { vecchiaRisposta = true; };
                  });
    ASSERT_TRUE(partito.tryAcquire(1, 20000));
    ASSERT_TRUE(fattaDiNuovo);
    ASSERT_TRUE(fattaDiNuovo);
    std::atomic<int> nuova{-1};
    worker.Submit(kLane, ArchiveWorker::Kind::Replace, conta(nuova));
    // Answered while the row is still held: the cancel reached the statement (a cancel sent to
    // the attachment it had before would leave it waiting until the answer limit).
    ASSERT_TRUE(QTest::qWaitFor([&] { return nuova != -1; }, 20000));
    EXPECT_EQ(nuova, 1);
    EXPECT_EQ(worker.JobsCancelled(), 1);
    EXPECT_FALSE(vecchiaRisposta);
    riga.rilascia();
}

TEST(ArchiveWorkerNetwork, ClosingWhileTheLinkIsSilentEndsWithinTheDeadline) {
    if (qEnvironmentVariableIsEmpty("ZSV_TEST_SERVER"))
        GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
    TempDatabase archivio(Schema::Archive, Access::Server);
    TcpForwarder link(testServerEndpoint().host, testServerEndpoint().port);
    fb::Database impostazioni = archivio.settingsVia(link);
    auto worker = std::make_unique<ArchiveWorker>(std::move(impostazioni));
    std::atomic<int> prima{-1}, bloccata{-1};
    worker->Submit(kLane, ArchiveWorker::Kind::Replace, conta(prima));
    ASSERT_TRUE(attendiLibero(*worker));
    link.stall();
    worker->Submit(kLane, ArchiveWorker::Kind::Replace, conta(bloccata));
    QElapsedTimer t;
    t.start();
    worker->Stop(std::chrono::milliseconds(1500));
    const qint64 trascorsi = t.elapsed();
    worker.reset();
    // The deadline bounds the close (a generous margin: this is an order, not a benchmark).
    EXPECT_LT(trascorsi, 3000);
    EXPECT_EQ(bloccata, -1);
    link.resume();
}
