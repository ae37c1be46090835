// The command channel as a long-lived installation meets it: years of history in COMANDIVIEWER,
// two viewers starting at once, network faults under the polling thread and under the window's
// own connections, and closing whatever state the databases are in.
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "app/BarraStato.h"
#include "AttesaArchivio.h"
#include "commands/SchemaComandi.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/Credentials.h"
#include "platform/Error.h"
#include "platform/FbClient.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/MessageManager.h"
#include "platform/SqlScript.h"
#include "commands/ComandiViewer.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// Whether the viewer has marked the phone's command row as carried out.
bool segnato(fb::Database& phone, int id) {
    // Reads the row's flag and compares it as text with "1", so a flag of 0, or anything else the
    // query gives back for an unmarked row, counts as not carried out.
    return queryScalar(phone, QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM "
                                             "COMANDIVIEWER WHERE ID=%1")
                                  .arg(id)) == QStringLiteral("1");
}

// Prepares the command thread's poll text with named parameters and returns the server's plan
// without running it. The tests look in that plan for "ORDER" with the channel's index, or for
// SORT and NATURAL. The connection and transaction close when this function returns.
QString pianoDelPoll(TempDatabase& db) {
    fb::Database conn = db.connect();
    fb::Transaction tr(conn);
    tr.start();
    fb::Statement st(conn, tr);
    // Only prepare is needed for the plan, so no parameter has to be bound here.
    st.prepare(TThreadComandiMonitor::TestoPoll(), fb::ParamParsing::Named);
    return st.plan();
}

// Returns the count as text: "1" once the channel's trigger exists, "0" before.
QString triggers(TempDatabase& db) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='%1'")
                         .arg(kTriggerComandi));
}

// Counts only the index under the channel's own name on COMANDIVIEWER. An index the installation
// made under another name on the same columns is not counted here.
QString indici(TempDatabase& db) {
    return db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME='COMANDIVIEWER' "
                       "AND RDB$INDEX_NAME='%1'")
            .arg(kIndiceComandi));
}

// COMANDIVIEWER as an older installation has it, with neither the channel's index nor its trigger.
// Tests create it ahead of the viewer so that start-up has to bring an existing table up to date.
const char* kTabellaDiProgetto =
    "CREATE TABLE COMANDIVIEWER(ID INTEGER NOT NULL PRIMARY KEY, CERTIFICATOINVIANTE VARCHAR(64), "
    "DATAORA TIMESTAMP, IDSESSIONEDESTINAZIONE INTEGER, COMANDO VARCHAR(30), "
    "ESECUZIONECOMANDOAVVENUTA INTEGER, CODICEITEM VARCHAR(50), ESTENSIONECODICE VARCHAR(3))";

// Switches a database between read-only and read-write (no other attachment may be open).
void setReadOnly(TempDatabase& db, bool readOnly) {
    using namespace Firebird;
    // One attachment carrying the read-only flag applies the change, and is detached at once. The
    // user and password come from the environment, as for the other test connections.
    fb::Status st;
    IXpbBuilder* dpb = fb::util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    const zsv::Credentials cred = zsv::Credentials::fromEnvironment();
    dpb->insertString(st.get(), isc_dpb_user_name, cred.user.toUtf8().constData());
    dpb->insertString(st.get(), isc_dpb_password, cred.password.toUtf8().constData());
    // 1 sets read-only and 0 sets read-write.
    dpb->insertInt(st.get(), isc_dpb_set_db_readonly, readOnly ? 1 : 0);
    IProvider* prov = fb::master()->getDispatcher();
    IAttachment* att =
        prov->attachDatabase(st.get(), db.connectionString().toUtf8().constData(),
                             dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
    // The provider and the builder are released before the status is checked, so they are freed
    // whether or not the attach reported an error.
    prov->release();
    dpb->dispose();
    st.check();
    att->detach(st.get());
    st.check();
}

// Waits up to `ms` milliseconds for `done`, checking it every 20 ms. Between checks QTest::qWait
// runs the event loop, so queued signals and window work go on while it waits. For example, 5000
// ms gives about 250 checks.
bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QTest::qWait(20);
    }
    // One last check after the deadline, so a condition met during the final wait still counts.
    return done();
}

} // namespace

// Runs twice: once on an empty database, and once on an older table that already holds a
// carried-out row. In both cases the viewer must leave the channel's index and trigger behind, and
// the poll must read through that index rather than sort.
TEST(ChannelSchema, TheIndexIsMadeOnAFreshDatabaseAndOnAnOlderTableAndThePollUsesIt) {
    for (bool olderTable : {false, true}) {
        SCOPED_TRACE(olderTable ? "older table" : "fresh database");
        Installation inst;
        inst.writeDefaultIni();
        // The older table gets a row that is already marked (ESECUZIONECOMANDOAVVENUTA=1), so
        // creating the index has existing data to cover.
        if (olderTable)
            inst.userDb().exec(
                QString::fromLatin1(kTabellaDiProgetto) +
                QStringLiteral(";INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, "
                               "COMANDO, ESECUZIONECOMANDOAVVENUTA) VALUES (1, CURRENT_TIMESTAMP, "
                               "1, 'APRIVIEWER', 1)"));
        // Preconditions for the older table: no index yet, and the poll plan sorts.
        if (olderTable) {
            EXPECT_EQ(indici(inst.userDb()), QStringLiteral("0"));
            EXPECT_TRUE(pianoDelPoll(inst.userDb()).contains(QStringLiteral("SORT")))
                << pianoDelPoll(inst.userDb()).toStdString();
        }
        // CheckInit is where the schema upkeep happens. attendiArchivio waits until the window's
        // archive work has settled.
        TFormMain f(QStringList{});
        f.CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
        EXPECT_EQ(indici(inst.userDb()), QStringLiteral("1"));
        EXPECT_EQ(triggers(inst.userDb()), QStringLiteral("1"));
        // The plan must follow the index order, with no sort step and no full-table read.
        const QString plan = pianoDelPoll(inst.userDb());
        EXPECT_TRUE(plan.contains(QStringLiteral("ORDER ") + kIndiceComandi)) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QStringLiteral("SORT"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QStringLiteral("NATURAL"))) << plan.toStdString();
        // A second start finds it and makes nothing new.
        TFormMain g(QStringList{});
        // Counts every non-system index on the table. Names starting with RDB$ are skipped, so the
        // primary key is excluded. A count of 1 after a second start means no duplicate index was
        // added.
        g.CheckInit();
        EXPECT_EQ(inst.userDb().scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM RDB$INDICES WHERE "
                      "RDB$RELATION_NAME='COMANDIVIEWER' AND RDB$INDEX_NAME NOT STARTING 'RDB$'")),
                  QStringLiteral("1"));
    }
}

// A rival connection holds the channel's objects in an uncommitted no-wait transaction. It commits
// after half a second on another thread, so the viewer's own attempt to create them conflicts. The
// viewer must still get session 1 and end up with one index.
TEST(ChannelSchema, TheViewerThatLosesTheRaceForTheObjectsFindsThemMadeAndStarts) {
    // Another viewer has made the objects and commits a moment later: this one's own attempt
    // fails, and it goes on once the other's objects are there.
    Installation inst;
    inst.writeDefaultIni();
    fb::Database rival = inst.userDb().connect();
    fb::Transaction tr(rival, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    // The rival transaction keeps its uncommitted objects open until the other thread commits it.
    CreaOggettiComandi(rival, tr);
    // The thread shares `tr` by reference, so it must be joined before `tr` leaves scope.
    std::thread other([&] {
        QThread::msleep(500);
        tr.commit();
    });
    TFormMain f(QStringList{});
    QString errore;
    // Any exception from start-up is caught and turned into text, so the test reports the message
    // instead of aborting.
    try {
        f.CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
    } catch (const std::exception& e) {
        errore = zsv::messageOf(e);
    }
    // Joined before the checks, so the rival's commit has surely happened when the index is
    // counted.
    other.join();
    EXPECT_EQ(errore, QString());
    EXPECT_EQ(f.Avvio().IdSessione(), 1);
    EXPECT_EQ(indici(inst.userDb()), QStringLiteral("1"));
}

// The installation already has an index of its own on (IDSESSIONEDESTINAZIONE, DATAORA, ID). The
// viewer adds none of its own, and the poll plan picks the installation's index.
TEST(ChannelSchema, AnIndexOfTheInstallationsOwnOnTheSameColumnsIsEnough) {
    Installation inst;
    inst.writeDefaultIni();
    inst.userDb().exec(
        QString::fromLatin1(kTabellaDiProgetto) +
        QStringLiteral(
            ";CREATE INDEX IX_PROPRIO ON COMANDIVIEWER (IDSESSIONEDESTINAZIONE, DATAORA, ID)"));
    TFormMain f(QStringList{});
    f.CheckInit();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_EQ(indici(inst.userDb()), QStringLiteral("0"));
    EXPECT_TRUE(pianoDelPoll(inst.userDb()).contains(QStringLiteral("IX_PROPRIO")));
}

// Builds a user, ZSVLIMITATO, with full rights on every user table and generator of both databases
// but no right to alter the table. The viewer must start with session 1, while leaving no index
// and no trigger.
TEST(ChannelSchema, AUserWithoutTheRightToMakeTheIndexStillStarts) {
    // Every right the viewer needs to run, none to alter the table: the index cannot be made.
    Installation inst;
    inst.writeDefaultIni();
    // The generators are created ahead of time so that the restricted user only has to use them,
    // not create them.
    inst.userDb().exec(
        QString::fromLatin1(kTabellaDiProgetto) +
        QStringLiteral(";CREATE GENERATOR IDSESSIONEVIEWER;CREATE GENERATOR IDCOMANDIVIEWER"));
    // The same grants go to the user database and the archive, since the viewer attaches to both.
    for (TempDatabase* db : {&inst.userDb(), &inst.archive()}) {
        fb::Database conn = db->connect();
        QStringList grants;
        fb::Transaction tr(conn);
        tr.start();
        fb::Statement st(conn, tr);
        // The GRANT statements are generated from the system tables: one per user relation and one
        // per user generator.
        st.prepare(QStringLiteral(
            "SELECT 'GRANT ALL ON ' || TRIM(RDB$RELATION_NAME) || ' TO ZSVLIMITATO' FROM "
            "RDB$RELATIONS WHERE RDB$SYSTEM_FLAG=0 UNION ALL SELECT 'GRANT USAGE ON "
            "GENERATOR ' || TRIM(RDB$GENERATOR_NAME) || ' TO ZSVLIMITATO' FROM RDB$GENERATORS "
            "WHERE RDB$SYSTEM_FLAG=0"));
        // The statements are collected first and run only after the reading transaction has
        // committed.
        for (st.execute(); !st.eof(); st.next())
            grants << st.asText(0);
        st.close();
        tr.commit();
        // The collected statements are joined with ';' and run on the same connection as one
        // script.
        fb::runScript(conn, grants.join(u';'));
    }
    // The previous ISC_USER is saved so it can be put back; a null value means it was not set at
    // all.
    const QByteArray user = qgetenv("ISC_USER");
    // The viewer takes its user from ISC_USER, so from here on it attaches as the restricted user.
    qputenv("ISC_USER", "ZSVLIMITATO");
    RecordingDialogs dialogs;
    TFormMain f(QStringList{});
    QString errore;
    try {
        f.CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
    } catch (const std::exception& e) {
        errore = zsv::messageOf(e);
    }
    // Restored right after the attempt, since its exception is caught. If there was no previous
    // value, the variable is removed rather than set to an empty string.
    user.isNull() ? qunsetenv("ISC_USER") : qputenv("ISC_USER", user);
    EXPECT_EQ(errore, QString());
    EXPECT_EQ(indici(inst.userDb()), QStringLiteral("0"));
    EXPECT_EQ(triggers(inst.userDb()), QStringLiteral("0"));
    EXPECT_EQ(f.Avvio().IdSessione(), 1);
}

// With the user database read-only, start-up must fail with the session error as its first line,
// and no index must appear.
TEST(ChannelSchema, AReadOnlyUserDatabaseMeetsNoErrorOfTheIndex) {
    // A read-only database cannot draw a session number, as before; the index step adds no
    // error of its own ahead of that.
    Installation inst;
    inst.writeDefaultIni();
    // The table and generators already exist, so the only write left for start-up is drawing the
    // session number.
    inst.userDb().exec(
        QString::fromLatin1(kTabellaDiProgetto) +
        QStringLiteral(";CREATE GENERATOR IDSESSIONEVIEWER;CREATE GENERATOR IDCOMANDIVIEWER"));
    // Requires that no other attachment be open, which holds here because no form exists yet.
    setReadOnly(inst.userDb(), true);
    {
        // The braces end the form, and with it its attachments, before the database is switched
        // back.
        TFormMain f(QStringList{});
        QString errore;
        try {
            f.CheckInit();
            EXPECT_TRUE(attendiArchivio(f));
        } catch (const std::exception& e) {
            errore = zsv::messageOf(e);
        }
        EXPECT_TRUE(errore.startsWith(QStringLiteral("Fallita inizializzazione sessione\r\n")))
            << errore.toStdString();
    }
    EXPECT_EQ(indici(inst.userDb()), QStringLiteral("0"));
    // Back to read-write at the end of the test.
    setReadOnly(inst.userDb(), false);
}

namespace {

// The real window on an installation reached through a forwarder that the test can cut: the
// archive always through it, the user database (the window's connection and the polling
// thread's) too when `utenteViaForwarder`.
class FinestraViaForwarder : public ::testing::Test {
protected:
    // Returns false when no test server is configured, and the callers then skip. The archive
    // always goes through the forwarder. The user database goes through it only when
    // `utenteViaForwarder` is true, because the ini then names the forwarder's host.
    bool prepara(bool utenteViaForwarder) {
        if (testServerHost().isEmpty())
            return false;
        inst = std::make_unique<Installation>(Access::Server);
        fwd = std::make_unique<TcpForwarder>(testServerEndpoint().host, testServerEndpoint().port);
        // This host decides whether the window's user connection and its command thread's
        // connection pass through the forwarder.
        inst->writeServerIni(utenteViaForwarder ? fwd->hostForFirebird() : testServerHost());
        inst->setArchive(inst->archive().connectionStringVia(*fwd));
        // Code A gets 30 photos from number 1, and code B gets 3 from number 101. Later checks of
        // Conta() expect 30 or 3 depending on the code that is showing.
        inst->addPhotos(QStringLiteral("A"), 30, 1, false);
        inst->addPhotos(QStringLiteral("B"), 3, 101, false);
        // `phone` plays the phone: it is the connection that inserts commands and reads their
        // flags.
        phone = inst->userDb().connect();
        return true;
    }
    // The link is restored first, so closing the window after a cut does not meet a dead network.
    // Resetting then destroys the window within the fixture's life.
    void TearDown() override {
        if (fwd)
            fwd->restore();
        if (form)
            form->close();
        form.reset();
    }
    // A phone command for the window's session, dated `secondi` ago; returns its ID.
    int send(const QString& comando, const QString& item, int secondi = 0) {
        // IDs count up from 1 within each test: 1, 2, 3, and so on.
        const int id = ++lastId;
        // DATAORA is set `secondi` seconds in the past, which orders the queue. For example,
        // send(X, B, 2) followed by send(Y, "", 1) queues X first.
        fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, "
                                            "IDSESSIONEDESTINAZIONE, COMANDO, CODICEITEM) VALUES "
                                            "(%1, DATEADD(-%2 SECOND TO CURRENT_TIMESTAMP), %3, "
                                            "'%4', '%5')")
                                 .arg(id)
                                 .arg(secondi)
                                 .arg(form->Avvio().IdSessione())
                                 .arg(comando, item));
        return id;
    }
    bool marked(int id) {
        return segnato(phone, id);
    }
    // The text of the status line's first panel.
    QString status() const { return form->StatusPanel1->text(); }

    RecordingDialogs dialogs;
    std::unique_ptr<Installation> inst;
    std::unique_ptr<TcpForwarder> fwd;
    std::unique_ptr<TFormMain> form;
    fb::Database phone;
    int lastId = 0;
};

// The viewer against the loopback server through the forwarder, for the user database and for
// the archive.
class Network : public FinestraViaForwarder {
protected:
    // Skips the whole test when there is no server to reach.
    void SetUp() override {
        if (!prepara(true))
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    }
    // Creates the window, shows it, and waits for three new connections through the forwarder and
    // for the first polls. Only then does it connect the channel signals, because the thread
    // object exists only after start-up.
    void start() {
        // The count before creating the window, so connections from an earlier loop iteration are
        // not counted.
        const int before = fwd->accepted();
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        EXPECT_TRUE(attendiArchivio(form));
        form->show();
        EXPECT_TRUE(attendiArchivio(form));
        // The window's two connections and the polling thread's, and its first polls.
        ASSERT_TRUE(waitFor([&] { return fwd->accepted() >= before + 3; }, 10000));
        QTest::qWait(500);
        // The window must have started its command thread by now.
        ASSERT_NE(form->ThreadComandiMonitor(), nullptr);
        // The form is the context object, so the counters change on the form's thread and the
        // connections end when the form is destroyed.
        QObject::connect(form->ThreadComandiMonitor(), &TThreadComandiMonitor::CanaleNonDisponibile,
                         form.get(), [this] { ++downs; });
        QObject::connect(form->ThreadComandiMonitor(), &TThreadComandiMonitor::CanaleRipristinato,
                         form.get(), [this] { ++ups; });
    }
    // The channel counts as down when the status line shows exactly the down text within 5
    // seconds.
    bool down() {
        return waitFor([this] { return status() == TBarraStato::kCanaleNonDisponibile; }, 5000);
    }
    // The action is enabled first, because it may be disabled at that moment. It is then triggered
    // between two waits for the archive, so it neither overlaps earlier work nor leaves its own
    // work unfinished.
    void refresh() {
        form->ActionRefresh->setEnabled(true);
        EXPECT_TRUE(attendiArchivio(form));
        form->ActionRefresh->trigger();
        EXPECT_TRUE(attendiArchivio(form));
    }
    // Reads a stored setting from the archive's TABX table by its name.
    QString stored(const char* name) {
        return inst->archive().scalar(
            QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='%1'").arg(QLatin1String(name)));
    }

    // How many times the command thread reported the channel down and back up since start().
    int downs = 0;
    int ups = 0;
};

} // namespace

// After one command is carried out, the link is cut. The channel must report down exactly once
// while its retries fail, with no dialog and with the thread still running. Once restored, the
// channel must report up once and carry out the command that waited.
TEST_F(Network, ABrokenConnectionIsReportedOnceAndTheChannelComesBack) {
    start();
    int id = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"));
    // The command thread marks the row once the window has handled command 3 for code B.
    ASSERT_TRUE(waitFor([&] { return marked(id); }, 5000));
    EXPECT_TRUE(attendiArchivio(form));
    const QString before = status();
    ASSERT_TRUE(
        before.startsWith(QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (")));

    // Cutting the link also cuts the archive, which goes through the same forwarder.
    fwd->cut();
    ASSERT_TRUE(down());
    QTest::qWait(3500); // attempts at 1 s and 2 s fail meanwhile
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(status(), TBarraStato::kCanaleNonDisponibile);
    EXPECT_TRUE(form->ThreadComandiMonitor()->isRunning());
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    // A command sent meanwhile waits for the channel.
    id = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("A"));

    fwd->restore();
    // The 12-second limit leaves room for the retry backoff to reach its next attempt after the
    // restore.
    ASSERT_TRUE(waitFor([&] { return ups == 1; }, 12000));
    ASSERT_TRUE(waitFor([&] { return marked(id); }, 5000));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(downs, 1);
    // The command that waited has applied code A to the filter.
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A"));
    EXPECT_EQ(form->Browser()->Conta(), 30); // the archive, cut as well, is attached again on use
    EXPECT_TRUE(
        status().startsWith(QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (")));
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// A text set before the cut must be back on the status line after the channel returns, in place of
// the down message.
TEST_F(Network, TheStatusLineGetsItsTextBackWhenTheChannelReturns) {
    start();
    form->StatusPanel1->setText(QStringLiteral("prima"));
    fwd->cut();
    ASSERT_TRUE(down());
    fwd->restore();
    ASSERT_TRUE(waitFor([&] { return status() == QStringLiteral("prima"); }, 12000));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

// Closing the window while its command thread is between reconnect attempts must end in under 2
// seconds and free the thread.
TEST_F(Network, ClosingWhileTheChannelReconnectsEndsAtOnce) {
    start();
    fwd->cut();
    ASSERT_TRUE(down());
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(form->close());
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->ThreadComandiMonitor(), nullptr);
    // The archive is unreachable: the settings are reported once, and lost.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    // The close tries to store the settings in the archive, which is unreachable. This yields
    // exactly one box, whose first line is this text.
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Impostazioni non salvate\r\n")));
}

// Window actions across the link's states. A cut that is restored between two actions goes
// unnoticed. While the link is down, each refresh shows one error box and nothing more. Once it is
// back, refreshing works again without further boxes.
TEST_F(Network, TheWindowsActionsFailWithOneBoxWhileTheServerIsAwayAndWorkOnceItIsBack) {
    start();
    TFiltro filtro;
    filtro.CodiceItem = QStringLiteral("A");
    // Filter on code A, so the expected count is the 30 photos of A.
    form->ImpostaFiltro(filtro);
    form->ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(form->Browser()->Conta(), 30);

    // A restart between two actions: the next action attaches again and works.
    fwd->cut();
    // Restored before the next action, so only an attachment the window reuses has gone stale.
    fwd->restore();
    refresh();
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(form->Browser()->Conta(), 30);

    // Away: every action gives one box, and nothing more.
    fwd->cut();
    refresh();
    // One box per failed action: the first refresh gives box 1 and the second gives box 2.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    EXPECT_FALSE(dialogs.boxes[0].text.isEmpty());
    refresh();
    EXPECT_EQ(dialogs.boxes.size(), 2);

    fwd->restore();
    refresh();
    // The count stays at 2, so a working refresh after the restore adds no box.
    EXPECT_EQ(dialogs.boxes.size(), 2) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(form->Browser()->Conta(), 30);
    // The rows loaded on the page, as distinct from the total that Conta() gives.
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
}

// Runs once with the Esci action and once with a close event. Each run goes through a cut and a
// restore first, then must end within 2 seconds with no box and with its own page-size setting
// stored.
TEST_F(Network, EsciAndTheCloseBoxEndTheWindowAfterTheServerWentAwayAndCameBack) {
    for (bool esci : {true, false}) {
        SCOPED_TRACE(esci ? "Esci" : "close box");
        // Boxes and counters from the first run are cleared so the second run's checks see only
        // its own.
        dialogs.boxes.clear();
        downs = ups = 0;
        start();
        // Each run stores a different value, so the final check shows that this run's settings
        // were saved.
        form->EditFotoPaginaPers->setText(esci ? QStringLiteral("7") : QStringLiteral("8"));
        EXPECT_TRUE(attendiArchivio(form));
        fwd->cut();
        ASSERT_TRUE(down());
        fwd->restore();
        QElapsedTimer t;
        t.start();
        if (esci) {
            form->ActionEsci->trigger();
        } else {
            // The close event is sent directly, as the close box would send it. The window is then
            // hidden by hand, since sendEvent does not hide it.
            QCloseEvent e;
            QCoreApplication::sendEvent(form.get(), &e);
            EXPECT_TRUE(e.isAccepted());
            form->hide();
        }
        EXPECT_LT(t.elapsed(), 2000);
        EXPECT_EQ(form->ThreadComandiMonitor(), nullptr);
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(stored("ZOLSCANVIEWER_NUMFOTOPERS"),
                  esci ? QStringLiteral("7") : QStringLiteral("8"));
        // Destroyed here so the next iteration's start() creates a fresh window.
        form.reset();
    }
}

#ifdef ZSV_VIEWER_EXE
namespace {
// The real program in the installation's folder, without a screen.
void avviaViewer(Installation& inst, QProcess& viewer) {
    // The program is copied into the installation's folder once and started from there, under the
    // offscreen platform so it needs no display.
    const QString exe = inst.dir() + QStringLiteral("/zolscanviewer");
    if (!QFile::exists(exe))
        QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), exe);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(exe, {});
}

// Sends SIGTERM to the child process by its id.
void termina(QProcess& viewer) {
    ::kill(static_cast<pid_t>(viewer.processId()), SIGTERM);
}
} // namespace

// Runs the real program, cuts the link for 1.5 seconds, and in one run restores it, then sends
// SIGTERM. The program must exit normally with code 0 within 3 seconds. Its standard error must
// report the unsaved settings once when the server stayed away, and not at all when it came back.
TEST_F(Network, SigtermEndsTheProgramAfterTheServerWentAwayAndCameBackOrStaysAway) {
    for (bool back : {true, false}) {
        SCOPED_TRACE(back ? "server back" : "server away");
        QProcess viewer;
        // The count before starting, so the +3 and +4 checks refer to this run's own connections.
        const int before = fwd->accepted();
        avviaViewer(*inst, viewer);
        // Up: the window's two connections and the polling thread's.
        ASSERT_TRUE(waitFor([&] { return fwd->accepted() >= before + 3; }, 60000));
        // A short pause lets the first polls pass before the cut.
        QTest::qWait(300);
        fwd->cut();
        QTest::qWait(1500);
        if (back) {
            fwd->restore();
            // The polling thread has attached again.
            ASSERT_TRUE(waitFor([&] { return fwd->accepted() >= before + 4; }, 10000));
        }
        // Timing starts just before the signal, so the limit measures shutdown only.
        QElapsedTimer t;
        t.start();
        termina(viewer);
        ASSERT_TRUE(viewer.waitForFinished(10000));
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
        EXPECT_EQ(err.count(QStringLiteral("Impostazioni non salvate")), back ? 0 : 1)
            << err.toStdString();
        // The away run leaves the link cut until after the check, then restores it for the next
        // run and for TearDown.
        if (!back)
            fwd->restore();
    }
    // The run whose server came back has stored its setting in the archive.
    EXPECT_EQ(stored("ZOLSCANVIEWER_NUMFOTOPERS"), QStringLiteral("1"));
}

// Two programs start together on a fresh server database, three times over. Each round must give
// both a session number (the generator reaches 2), keep both running, and leave exactly one index.
TEST(ChannelSchema, TwoViewersStartingAtOnceOnAFreshDatabaseBothRun) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Installation inst(Access::Server);
        inst.writeServerIni(testServerHost());
        QProcess a, b;
        avviaViewer(inst, a);
        avviaViewer(inst, b);
        // Both have drawn their session number and run; neither has ended.
        const auto sessions = [&] {
            // The generator may not exist yet while the viewers are still setting up, so a query
            // error reads as an empty string, which is "not yet".
            try {
                return inst.userDb().scalar(
                    QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,0) FROM RDB$DATABASE"));
            } catch (const std::exception&) {
                return QString();
            }
        };
        // The wait also ends if either process stops, so a failed start is reported without
        // waiting the full minute.
        const bool both = waitFor(
            [&] {
                return sessions() == QStringLiteral("2") || a.state() == QProcess::NotRunning ||
                       b.state() == QProcess::NotRunning;
            },
            60000);
        EXPECT_TRUE(both);
        QTest::qWait(500);
        EXPECT_EQ(a.state(), QProcess::Running);
        EXPECT_EQ(b.state(), QProcess::Running);
        termina(a);
        termina(b);
        ASSERT_TRUE(a.waitForFinished(10000));
        ASSERT_TRUE(b.waitForFinished(10000));
        for (QProcess* p : {&a, &b}) {
            const QString err = QString::fromLocal8Bit(p->readAllStandardError());
            // That text would mean one viewer refused to run alongside the other.
            EXPECT_FALSE(err.contains(QStringLiteral("Esecuzione non consentita")))
                << err.toStdString();
            EXPECT_EQ(p->exitCode(), 0);
        }
        EXPECT_EQ(indici(inst.userDb()), QStringLiteral("1"));
    }
}
#endif

// The calling program's request names an item code with a zero byte inside it. The viewer must
// start in external-call mode with no dialog. It must find no photo, even though code A has three.
TEST(ChannelText, ANulInACallersItemCodeIsTakenAsThatCodeNotAsTheEndOfTheStatement) {
    // The same zero byte that a phone row may hold, in a calling program's request: the photo
    // statement keeps it inside its literal, so it matches no photo and breaks nothing.
    Installation inst;
    inst.writeDefaultIni();
    inst.addPhotos(QStringLiteral("A"), 3, 1, false);
    // The code is 'A', a zero byte, then 'B'. It is not 'A', so it should match none of the three
    // photos of A.
    inst.archive().exec(QStringLiteral(
        "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM) VALUES (1, 'A' || ASCII_CHAR(0) || 'B')"));
    RecordingDialogs dialogs;
    // The ZOLVIEWERCALL=1 argument makes the window read request 1 from the archive's table.
    TFormMain f({"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=1"});
    ASSERT_NO_THROW(f.CheckInit());
    f.show();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_EQ(f.Mode(), TMode::mExternalCall);
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(f.Browser()->Conta(), 0);
    f.close();
}

// ---- The command thread on its own: dispatch, queue, wake-up ----

namespace {

// Records, in order, the commands that reach the bus (any thread); the action may throw.
class Ascoltatore {
public:
    // Subscribes to the command messages on the default manager. The handler may run on the
    // command thread, so the id is stored under the mutex. The optional action runs outside the
    // lock; if it throws, the id is already recorded and the exception goes back to the sender.
    explicit Ascoltatore(std::function<void(int id)> azione = {}) : azione_(std::move(azione)) {
        id_ = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
            std::function<void(const TComandoAppMessage&)>([this](const TComandoAppMessage& m) {
                {
                    const std::lock_guard lock(mutex_);
                    ids_ << m.Value()->IdComando();
                }
                if (azione_)
                    azione_(m.Value()->IdComando());
            }));
    }
    // Unsubscribes with the id from the constructor, so no message reaches a destroyed listener.
    ~Ascoltatore() { TMessageManager::DefaultManager().Unsubscribe<TComandoAppMessage>(id_); }
    // Returns a copy made under the lock, so the caller can read it while deliveries go on.
    QList<int> ids() const {
        const std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::function<void(int)> azione_;
    // Mutable so that the const ids() can lock it.
    mutable std::mutex mutex_;
    QList<int> ids_;
    // The subscription handle that the manager returned, needed to unsubscribe.
    int id_ = 0;
};

// A forwarder to the loopback server on another loopback address (127.0.0.2).  The client opens
// the events' second connection to the address it reached the server at, where the server,
// bound to 127.0.0.1, does not listen: the event port is unreachable, as behind a firewall,
// while the database itself answers.
class AltroIndirizzo {
public:
    AltroIndirizzo() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // 0x7f000002 in host order is 127.0.0.2. htonl puts it in network order.
        a.sin_addr.s_addr = htonl(0x7f000002);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0)
            throw std::runtime_error("127.0.0.2 non disponibile");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::pipe(stop_);
        thread_ = std::thread([this] { loop(); });
    }
    // Writing one byte wakes the thread's poll, which returns on the pipe, so join does not hang.
    // Only after the join are the sockets closed.
    ~AltroIndirizzo() {
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : fds_)
            ::close(fd);
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // Firebird's "host/port" form. Callers append ':' and the database path.
    QString host() const { return QStringLiteral("127.0.0.2/%1").arg(port_); }

private:
    // Each round rebuilds the poll list: the stop pipe, then the listener, then every relayed
    // socket in the order of fds_. So poll entry i (from 2 on) is socket i-2. Poll errors are
    // retried.
    void loop() {
        for (;;) {
            std::vector<pollfd> p{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (int fd : fds_)
                p.push_back({fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0)
                continue;
            // Any activity on the stop pipe ends the thread.
            if (p[0].revents)
                return;
            if (p[1].revents & POLLIN) {
                // Each accepted client gets its own new connection to the real server. That server
                // is looked up by name, so either address family works.
                const int c = ::accept(listen_, nullptr, nullptr);
                // The loopback server where it answers (either address family).
                const ServerEndpoint server = testServerEndpoint();
                addrinfo hints{};
                hints.ai_socktype = SOCK_STREAM;
                addrinfo* found = nullptr;
                int s = -1;
                if (::getaddrinfo(server.host.toUtf8().constData(),
                                  QByteArray::number(server.port).constData(), &hints,
                                  &found) == 0) {
                    s = ::socket(found->ai_family, SOCK_STREAM, 0);
                    if (s >= 0 && ::connect(s, found->ai_addr, found->ai_addrlen) != 0) {
                        ::close(s);
                        s = -1;
                    }
                    ::freeaddrinfo(found);
                }
                // Client and server sockets are kept only as a pair, client first. If either side
                // failed, both are closed.
                if (c >= 0 && s >= 0) {
                    fds_.push_back(c);
                    fds_.push_back(s);
                } else {
                    ::close(c);
                    ::close(s);
                }
            }
            // Sockets added by this round's accept are not in `p`, so they are polled from the
            // next round.
            for (size_t i = 2; i < p.size(); ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const size_t k = i - 2;
                // k^1 gives the other socket of the same pair. For example, k=4 (a client) maps to
                // 5 (its server), and 5 maps back to 4.
                const int altro = fds_[k ^ 1];
                char buf[65536];
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                // On end of stream or error, the partner is shut down in both directions, so the
                // other side sees the connection end.
                if (n <= 0) {
                    ::shutdown(altro, SHUT_RDWR);
                    continue;
                }
                for (ssize_t off = 0; off < n;) {
                    // Partial sends are continued until the whole buffer has gone. MSG_NOSIGNAL
                    // turns a write to a closed peer into an error return instead of SIGPIPE.
                    const ssize_t w = ::send(altro, buf + off, size_t(n - off), MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    off += w;
                }
            }
        }
    }

    int listen_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    // Pairs at even and odd positions. The partner lookup with k^1 depends on this layout.
    std::vector<int> fds_; // pairs: client, server
    std::thread thread_;
};

// A user database on the loopback server with the channel's objects (trigger included) and a
// command thread for session 7 that the test starts.
class Canale : public ::testing::Test {
protected:
    // Creates the channel's objects and trigger in a server database, then builds a command thread
    // for session 7 without starting it. Its signals go to counters through `ctx`, so they are
    // delivered while the test waits in the event loop.
    void SetUp() override {
        if (testServerHost().isEmpty())
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        db = std::make_unique<TempDatabase>(Schema::User, Access::Server);
        phone = db->connect();
        {
            // The objects are created in a no-wait transaction and committed before the trigger is
            // made.
            fb::Transaction tr(phone, fb::TransactionKind::ConcurrencyNoWait);
            tr.start();
            CreaOggettiComandi(phone, tr);
            tr.commit();
        }
        ASSERT_TRUE(CreaTriggerComandi(phone));
        thread = std::make_unique<TThreadComandiMonitor>();
        thread->DatabaseName = db->connectionString();
        thread->IdSessioneViewer = 7;
        QObject::connect(thread.get(), &TThreadComandiMonitor::CanaleNonDisponibile, &ctx,
                         [this] { ++giu; });
        QObject::connect(thread.get(), &TThreadComandiMonitor::ComandoAccantonato, &ctx,
                         [this](const QString& r) { accantonati << r; });
        QObject::connect(thread.get(), &TThreadComandiMonitor::TentativoFallito, &ctx,
                         [this](int, int) { ++falliti; });
        QObject::connect(thread.get(), &TThreadComandiMonitor::EventiAttivi, &ctx,
                         [this](bool a) { eventi << a; });
        // Risveglio's flag tells what woke the thread: true counts as woken by the event, false as
        // woken by the poll.
        QObject::connect(thread.get(), &TThreadComandiMonitor::Risveglio, &ctx,
                         [this](bool e) { (e ? daEvento : daPoll)++; });
    }
    // Ferma asks the thread to stop and wait joins it. Both must run before the fixture's fields
    // are destroyed.
    void TearDown() override {
        if (thread) {
            thread->Ferma();
            thread->wait();
        }
    }
    // A command for session 7, `secondi` ago (the older, the earlier in the queue).
    void inserisci(int id, const char* comando, int secondi = 0, const QString& item = QString()) {
        // The session is always 7, the thread's own. DATAORA lies `secondi` seconds back, so an
        // older row is queued ahead.
        fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, "
                                            "IDSESSIONEDESTINAZIONE, COMANDO, CODICEITEM) VALUES "
                                            "(%1, DATEADD(-%2 SECOND TO CURRENT_TIMESTAMP), 7, "
                                            "'%3', '%4')")
                                 .arg(id)
                                 .arg(secondi)
                                 .arg(QLatin1String(comando), item));
    }
    // Whether the thread has marked the row as carried out.
    bool marcata(int id) {
        return segnato(phone, id);
    }

    std::unique_ptr<TempDatabase> db;
    fb::Database phone;
    std::unique_ptr<TThreadComandiMonitor> thread;
    QObject ctx;
    // giu counts channel-down reports, falliti failed tries, and daEvento and daPoll wakes by
    // event and by poll.
    int giu = 0, falliti = 0, daEvento = 0, daPoll = 0;
    QStringList accantonati;
    QList<bool> eventi;
};

} // namespace

// Each case makes command 1 throw in its listener a given number of times, with command 2 queued
// behind it. Up to three tries are made, and command 2 must still run. With 1 failure, the
// deliveries are 1,1,2. With 2, they are 1,1,1,2. With 99, the three tries all fail, command 1 is
// set aside once, and 2 follows: 1,1,1,2.
TEST_F(Canale, AFailedActionIsTriedAgainUpToThreeTimesAndTheCommandsBehindItRun) {
    const struct {
        int fallimenti; // how many deliveries of command 1 throw
        QList<int> consegne;
        int accantonati;
    } casi[] = {{1, {1, 1, 2}, 0}, {2, {1, 1, 1, 2}, 0}, {99, {1, 1, 1, 2}, 1}};
    // IDs move up by 10 for each case (1 and 2, then 11 and 12, then 21 and 22), because rows from
    // earlier cases stay in the table.
    int base = 0;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.fallimenti);
        const int primo = base + 1, secondo = base + 2;
        base += 10;
        // Atomic, because the listener's action runs on the command thread.
        std::atomic<int> lanci{0};
        Ascoltatore a([&](int id) {
            if (id == primo && lanci++ < c.fallimenti)
                throw zsv::Error(QStringLiteral("Archivio non disponibile\r\ndettagli"));
        });
        falliti = 0;
        accantonati.clear();
        inserisci(primo, "APRIVIEWER", 2);
        inserisci(secondo, "REFRESHVIEWER", 1);
        // A fresh thread for each case, so its retry state starts clean. The fixture's thread is
        // replaced without ever having been started.
        thread = std::make_unique<TThreadComandiMonitor>();
        thread->DatabaseName = db->connectionString();
        thread->IdSessioneViewer = 7;
        QObject::connect(thread.get(), &TThreadComandiMonitor::ComandoAccantonato, &ctx,
                         [this](const QString& r) { accantonati << r; });
        QObject::connect(thread.get(), &TThreadComandiMonitor::TentativoFallito, &ctx,
                         [this](int, int) { ++falliti; });
        thread->start();
        // The second command is marked only after the first has been dealt with, whether it was
        // carried out or set aside.
        ASSERT_TRUE(waitFor([&] { return marcata(secondo); }, 10000));
        EXPECT_TRUE(marcata(primo));
        QList<int> attese;
        // Maps the case's 1s and 2s onto this case's actual IDs.
        for (int x : c.consegne)
            attese << (x == 1 ? primo : secondo);
        EXPECT_EQ(a.ids(), attese);
        // The set-aside notice follows the last failed try: both are waited for.
        waitFor([&] {
            // falliti stops at 3 even when the listener would fail 99 times. That matches the
            // limit of three tries.
            return falliti == std::min(c.fallimenti, 3) && accantonati.size() == c.accantonati;
        }, 2000);
        ASSERT_EQ(falliti, std::min(c.fallimenti, 3));
        ASSERT_EQ(accantonati.size(), c.accantonati);
        if (c.accantonati) {
            // The set-aside text names the command, and after it the first line of the error that
            // its last try raised.
            EXPECT_TRUE(accantonati[0].startsWith(QStringLiteral("Comando non eseguito: Apri viewer (")))
                << accantonati[0].toStdString();
            EXPECT_TRUE(accantonati[0].endsWith(QStringLiteral(") - Archivio non disponibile")));
        }
        // Stopped before the next case replaces the thread object.
        thread->Ferma();
        thread->wait();
    }
}

// With nobody subscribed, the command is delivered to no one and stays unmarked through four poll
// wakes. It is marked as soon as a listener exists.
TEST_F(Canale, ACommandThatReachesNoListenerIsNotMarked) {
    inserisci(1, "APRIVIEWER");
    thread->start();
    // Several cycles go by with nobody subscribed.
    ASSERT_TRUE(waitFor([&] { return daPoll >= 4; }, 10000));
    EXPECT_FALSE(marcata(1));
    Ascoltatore a;
    ASSERT_TRUE(waitFor([&] { return marcata(1); }, 5000));
    EXPECT_EQ(a.ids(), QList<int>{1});
}

TEST_F(Canale, TwoHundredRowsAreHandedOverInOneCycleOldestFirst) {
    // IDs in another order than their moments: the queue follows DATAORA.
    QList<int> attesi;
    // Since 37 and 200 share no factor, i*37 mod 200 visits each value from 0 to 199 once. This
    // gives IDs 1 to 200 in the order 1, 38, 75, ..., so i=6 gives 23.
    for (int i = 0; i < 200; ++i)
        attesi << (i * 37) % 200 + 1;
    {
        // One transaction, as a burst from the phone.
        fb::Transaction tr(phone);
        // All 200 rows are inserted by one EXECUTE BLOCK in one transaction. Row i is dated i*10
        // ms after one minute ago, so DATAORA rises with i while the IDs do not.
        tr.start();
        fb::Statement st(phone, tr);
        st.prepare(QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 200) DO BEGIN "
            "INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, COMANDO) VALUES "
            "(MOD(:I * 37, 200) + 1, DATEADD(:I * 10 MILLISECOND TO DATEADD(-1 MINUTE TO "
            "CURRENT_TIMESTAMP)), 7, 'APRIVIEWER'); I = I + 1; END END"));
        st.execute();
        tr.commit();
    }
    Ascoltatore a;
    // Ciclo is called directly on the test's thread, as the thread is not started. It returns the
    // number of rows handed over and delivers them in DATAORA order.
    EXPECT_EQ(thread->Ciclo(), 200);
    EXPECT_EQ(a.ids(), attesi);
    EXPECT_EQ(queryScalar(phone, QStringLiteral("SELECT COUNT(*) FROM COMANDIVIEWER WHERE "
                                                "ESECUZIONECOMANDOAVVENUTA=1")),
              QStringLiteral("200"));
    // Nothing left for the next cycle.
    EXPECT_EQ(thread->Ciclo(), 0);
    // The second cycle delivered nothing, so the listener still holds exactly 200 ids.
    EXPECT_EQ(a.ids().size(), 200);
}

// The queue's text must read through the channel's index without a sort. Apart from its first two
// parts, it must equal the poll text.
TEST_F(Canale, TheQueueReadsTheRowsOfTheDesignedPollInItsOrderThroughTheIndex) {
    fb::Transaction tr(phone);
    tr.start();
    fb::Statement st(phone, tr);
    st.prepare(TThreadComandiMonitor::TestoCoda(), fb::ParamParsing::Named);
    const QString plan = st.plan();
    EXPECT_TRUE(plan.contains(QStringLiteral("ORDER ") + kIndiceComandi)) << plan.toStdString();
    EXPECT_FALSE(plan.contains(QStringLiteral("SORT"))) << plan.toStdString();
    QStringList coda = TThreadComandiMonitor::TestoCoda(), poll = TThreadComandiMonitor::TestoPoll();
    // Both texts are string lists. The first two entries of each are dropped, and the rest must
    // match entry for entry.
    coda.remove(0, 2);
    poll.remove(0, 2);
    EXPECT_EQ(coda, poll);
}

// A computed column that casts CODICEITEM to an integer fails on row 1 ('ART') but works on row 2
// ('12'). Row 1 is older, so it comes first. It must be marked without being delivered, and row 2
// must be delivered. No channel-down report may follow, and the thread must keep running.
TEST_F(Canale, ARowTheServerCannotGiveIsSetAsideWithoutTheReconnectNotice) {
    // An installation's computed column that fails on one row's value: a conversion error.
    fb::runScript(phone, QStringLiteral("ALTER TABLE COMANDIVIEWER ADD CONTROLLO COMPUTED BY "
                                        "(CAST(CODICEITEM AS INTEGER))"));
    inserisci(1, "SETTAITEMSUVIEWER", 2, QStringLiteral("ART"));
    inserisci(2, "SETTAITEMSUVIEWER", 1, QStringLiteral("12"));
    Ascoltatore a;
    thread->start();
    ASSERT_TRUE(waitFor([&] { return marcata(2); }, 10000));
    EXPECT_TRUE(marcata(1));
    EXPECT_EQ(a.ids(), QList<int>{2});
    QTest::qWait(300);
    EXPECT_EQ(giu, 0);
    EXPECT_TRUE(thread->isRunning());
}

// The trigger must not change what the phone inserts. A row with a null session and an ordinary
// row both go in. A second upkeep call succeeds and still leaves one trigger.
TEST_F(Canale, ThePhonesInsertsAreUnchangedByTheTrigger) {
    // A row without a session (or with any value the trigger meets) is inserted as before.
    fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, "
                                        "IDSESSIONEDESTINAZIONE, COMANDO) VALUES (1, "
                                        "CURRENT_TIMESTAMP, NULL, 'APRIVIEWER')"));
    inserisci(2, "APRIVIEWER");
    EXPECT_EQ(queryScalar(phone, QStringLiteral("SELECT COUNT(*) FROM COMANDIVIEWER")),
              QStringLiteral("2"));
    // Made once: a second upkeep finds it.
    EXPECT_TRUE(CreaTriggerComandi(phone));
    EXPECT_EQ(triggers(*db), QStringLiteral("1"));
}

// With a ten-minute poll interval, only the trigger's event can wake the thread within the test.
// Both commands must be carried out through event wakes alone.
TEST_F(Canale, TheTriggersEventWakesTheThreadLongBeforeItsPoll) {
    thread->IntervalloPoll = 600000; // no poll comes during this test
    Ascoltatore a;
    thread->start();
    // Inserts are made only after the thread reports its event registration as active, so the
    // first event is not missed.
    ASSERT_TRUE(waitFor([&] { return eventi.contains(true); }, 10000));
    inserisci(1, "APRIVIEWER");
    ASSERT_TRUE(waitFor([&] { return marcata(1); }, 10000));
    EXPECT_EQ(a.ids(), QList<int>{1});
    EXPECT_GE(daEvento, 1);
    EXPECT_EQ(daPoll, 0);
    // Again: the event is queued anew after each firing.
    inserisci(2, "APRIVIEWER");
    // The second command too is carried out without any poll.
    ASSERT_TRUE(waitFor([&] { return marcata(2); }, 10000));
    EXPECT_EQ(giu, 0);
}

TEST_F(Canale, WithoutTheTriggerOrWithTheEventPortBlockedThePollStillServes) {
    for (bool bloccata : {false, true}) {
        SCOPED_TRACE(bloccata ? "event port blocked" : "no trigger");
        std::unique_ptr<AltroIndirizzo> altro;
        thread = std::make_unique<TThreadComandiMonitor>();
        thread->IdSessioneViewer = 7;
        if (bloccata) {
            altro = std::make_unique<AltroIndirizzo>();
            // The relay's host followed by the database file path, as a Firebird connection
            // string.
            thread->DatabaseName = altro->host() + u':' + db->filePath();
        } else {
            // Only the no-trigger case drops it, and it runs first. The blocked case's database
            // therefore has no trigger either.
            fb::runScript(phone, QStringLiteral("DROP TRIGGER ") + kTriggerComandi);
            thread->DatabaseName = db->connectionString();
        }
        giu = daEvento = daPoll = 0;
        eventi.clear();
        QObject::connect(thread.get(), &TThreadComandiMonitor::CanaleNonDisponibile, &ctx,
                         [this] { ++giu; });
        QObject::connect(thread.get(), &TThreadComandiMonitor::EventiAttivi, &ctx,
                         [this](bool a) { eventi << a; });
        QObject::connect(thread.get(), &TThreadComandiMonitor::Risveglio, &ctx,
                         [this](bool e) { (e ? daEvento : daPoll)++; });
        RecordingDialogs dialogs;
        Ascoltatore a;
        thread->start();
        QTest::qWait(500);
        // Different IDs, since the first case's row stays in the table.
        const int id = bloccata ? 2 : 1;
        inserisci(id, "APRIVIEWER");
        ASSERT_TRUE(waitFor([&] { return marcata(id); }, 10000));
        EXPECT_EQ(a.ids(), QList<int>{id});
        EXPECT_EQ(daEvento, 0);
        EXPECT_GE(daPoll, 1);
        EXPECT_EQ(giu, 0);
        if (bloccata) {
            // In the blocked case, the thread must never report events as active.
            EXPECT_FALSE(eventi.contains(true));
        }
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        // Stopped and released before the next case, and before the relay that the thread may
        // still be using goes away.
        thread->Ferma();
        thread->wait();
        thread.reset();
    }
}

namespace {

// The real window, its user database reached directly and its archive through a forwarder that
// the test can cut: the reload that a command asks for fails while the archive is away.
class ArchivioTagliato : public FinestraViaForwarder {
protected:
    // The user database is reached directly, and only the archive goes through the forwarder. The
    // window is shown, and its first work has finished before any cut.
    void SetUp() override {
        if (!prepara(false))
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
        // The first page and the classification list are in before the link is cut.
        EXPECT_TRUE(attendiArchivio(form));
        segui();
    }
    // Counts what the window's command thread reports.
    void segui() {
        // The connections belong to the current thread object, so segui must be called again
        // whenever the window starts a new command thread.
        ASSERT_NE(form->ThreadComandiMonitor(), nullptr);
        QObject::connect(form->ThreadComandiMonitor(), &TThreadComandiMonitor::TentativoFallito,
                         form.get(), [this](int, int) { ++falliti; });
        QObject::connect(form->ThreadComandiMonitor(), &TThreadComandiMonitor::ComandoAccantonato,
                         form.get(), [this](const QString&) { ++accantonati; });
    }
    int falliti = 0;
    int accantonati = 0;
};

} // namespace

// Monitoring is stopped, the archive is cut, and two commands are queued: a set-item two seconds
// old, then a refresh. Monitoring then restarts. While the archive is away, neither command is
// marked. After the restore, both are carried out in order, and a later command runs too.
TEST_F(ArchivioTagliato, AReloadThatFailsOnceIsCarriedOutAtTheNextTryAndTheNextCommandRuns) {
    form->FermaMonitorComandi();
    fwd->cut();
    const int setta = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), 2);
    const int apri = send(QStringLiteral("REFRESHVIEWER"), QString(), 1);
    // A new command thread starts. The next line hooks the counters onto it.
    form->AvviaMonitorComandi();
    segui();
    ASSERT_TRUE(waitFor([&] { return falliti >= 1; }, 10000));
    // The first failure holds back the set-item, and the refresh queued behind it.
    EXPECT_FALSE(marked(setta));
    EXPECT_FALSE(marked(apri));
    fwd->restore();
    ASSERT_TRUE(waitFor([&] { return marked(apri); }, 10000));
    EXPECT_TRUE(marked(setta));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("B"));
    // Code B has 3 photos.
    EXPECT_EQ(form->Browser()->Conta(), 3);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Ultimo comando ricevuto: Refresh viewer (")));
    // Still subscribed: the next command runs as well.
    const int dopo = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("A"), 0);
    ASSERT_TRUE(waitFor([&] { return marked(dopo); }, 10000));
    EXPECT_EQ(form->Browser()->Conta(), 30);
    EXPECT_EQ(accantonati, 0);
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// The archive stays cut, so the set-item fails its three tries and is set aside and marked. The
// reduce command behind it still runs. After the restore, a further command works.
TEST_F(ArchivioTagliato, AReloadThatAlwaysFailsIsSetAsideAfterThreeTriesAndTheNextCommandRuns) {
    fwd->cut();
    const int setta = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), 2);
    const int riduci = send(QStringLiteral("RIDUCIVIEWER"), QString(), 1);
    ASSERT_TRUE(waitFor([&] { return marked(riduci); }, 10000));
    EXPECT_TRUE(marked(setta));
    // The set-aside notice comes after the last failed try, so both counts are waited for
    // together.
    ASSERT_TRUE(waitFor([&] { return falliti == 3 && accantonati == 1; }, 2000))
        << falliti << " " << accantonati;
    EXPECT_TRUE(status().startsWith(QStringLiteral("Ultimo comando ricevuto: Riduci viewer (")));
    // The following command is carried out: the window still listens.
    fwd->restore();
    const int dopo = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), 0);
    ASSERT_TRUE(waitFor([&] { return marked(dopo); }, 10000));
    EXPECT_EQ(form->Browser()->Conta(), 3);
}

// The user's own request after the command's, which fails: neither page is on screen, so the
// command is not carried out; it comes again and is carried out once the archive is back.
TEST_F(ArchivioTagliato, ACommandSupersededByALaterRequestThatFailsIsNotCarriedOut) {
    // Stalled rather than cut, so the command's page request hangs without failing.
    fwd->stall();
    const int setta = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), 0);
    // The command has applied code B, and its page is still loading.
    ASSERT_TRUE(waitFor([&] {
        return form->EditFiltroCodice->text() == QStringLiteral("B") &&
               form->Browser()->Caricamento();
    }, 10000));
    // The user types another code while the command's page is out; the archive goes away.
    fwd->cut();
    // The user's own request for code A replaces the command's pending page.
    form->SettaItemSuViewer(QStringLiteral("A"));
    ASSERT_TRUE(waitFor([&] { return falliti >= 1; }, 20000));
    EXPECT_FALSE(marked(setta));
    fwd->restore();
    // After the restore, the command comes again and is carried out, leaving code B on screen.
    ASSERT_TRUE(waitFor([&] { return marked(setta); }, 20000));
    EXPECT_TRUE(waitFor([&] { return !form->Browser()->Caricamento(); }, 10000));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("B"));
    EXPECT_EQ(form->Browser()->Conta(), 3);
    EXPECT_EQ(accantonati, 0);
}

// A page that comes after a long silence but within the archive worker's answer limit is the
// command carried out once: the command thread waits as long as the worker does.
TEST_F(ArchivioTagliato, APageThatComesLateButWithinTheAnswerLimitCarriesTheCommandOutOnce) {
    // Stalled, so the page request waits without an answer.
    fwd->stall();
    const int setta = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), 0);
    ASSERT_TRUE(waitFor([&] { return form->Browser()->Caricamento(); }, 10000));
    // Longer than any bound but the worker's own.
    QTest::qWait(17000);
    // 17 seconds on, the command is still unmarked: the thread is still waiting on the page.
    EXPECT_FALSE(marked(setta));
    fwd->resume();
    ASSERT_TRUE(waitFor([&] { return marked(setta); }, 20000));
    // The late page counts as one success, with no failed try counted.
    EXPECT_EQ(falliti, 0);
    EXPECT_EQ(form->Browser()->Conta(), 3);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Ultimo comando ricevuto: Setta item su viewer")))
        << status().toStdString();
}

// ---- Closing when the network goes silent ----

TEST_F(Network, CloseEndsWithinThreeSecondsWhenEveryConnectionGoesSilent) {
    // The page-size field holds a value that the close will try to store.
    start();
    form->EditFotoPaginaPers->setText(QStringLiteral("9"));
    // Every connection through the forwarder goes silent. The window's user and archive
    // connections, and the command thread's, all stop answering.
    fwd->stall();
    QTest::qWait(600); // the command thread's next poll is now stuck in the network
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(form->close());
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->ThreadComandiMonitor(), nullptr);
    // The settings could not be stored in time: said once.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    // The settings could not be stored, and this is reported in exactly one box.
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Impostazioni non salvate\r\n")))
        << dialogs.boxes[0].text.toStdString();
    // The window's own connections are freed once the server answers again.
    fwd->resume();
}

#ifdef ZSV_VIEWER_EXE
namespace {

// The real program against the loopback server, with either its user database (the command
// thread's connection) or its archive behind a forwarder that goes silent.
class Silenzio : public ::testing::Test {
protected:
    // Which of the program's connections goes through the forwarder: the user database (Utente) or
    // the archive (Archivio).
    enum class Dietro { Utente, Archivio };
    void SetUp() override {
        if (testServerHost().isEmpty())
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        inst = std::make_unique<Installation>(Access::Server);
        fwd = std::make_unique<TcpForwarder>(testServerEndpoint().host, testServerEndpoint().port);
    }
    void TearDown() override {
        // Resumed at the end, so a test that stalled the link leaves it flowing.
        if (fwd)
            fwd->resume();
    }
    void prepara(Dietro dietro) {
        // The ini names the forwarder only when the user database is the one behind it.
        inst->writeServerIni(dietro == Dietro::Utente ? fwd->hostForFirebird() : testServerHost());
        // The archive goes through the forwarder only for Archivio. Otherwise it is reached
        // directly.
        inst->setArchive(dietro == Dietro::Archivio ? inst->archive().connectionStringVia(*fwd)
                                                    : inst->archive().connectionString());
        inst->addPhotos(QStringLiteral("A"), 30, 1, false);
        inst->addPhotos(QStringLiteral("B"), 3, 101, false);
    }
    // Starts the viewer and waits until its command thread polls.
    void avvia(QProcess& viewer) {
        // The program is ready once the server shows at least two attachments from its process id,
        // other than the test's own query. Query errors while the program is starting count as not
        // ready yet.
        avviaViewer(*inst, viewer);
        ASSERT_TRUE(waitFor(
            [&] {
                try {
                    return inst->userDb().scalar(QStringLiteral(
                               "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                               "MON$ATTACHMENT_ID<>CURRENT_CONNECTION AND MON$REMOTE_PID=%1")
                                                                .arg(viewer.processId()))
                               .toInt() >= 2;
                } catch (const std::exception&) {
                    return false;
                }
            },
            60000));
        // A short pause after that lets the command thread's first polls go through.
        QTest::qWait(500);
    }
    std::unique_ptr<Installation> inst;
    std::unique_ptr<TcpForwarder> fwd;
};

} // namespace

// The command thread's connection goes silent, then SIGTERM is sent. The program must exit
// normally, with code 0, within 3 seconds. Because the archive is reached directly, the settings
// are still stored.
TEST_F(Silenzio, SigtermEndsTheProgramWithinThreeSecondsWhenTheCommandConnectionGoesSilent) {
    prepara(Dietro::Utente);
    QProcess viewer;
    avvia(viewer);
    fwd->stall();
    QTest::qWait(600); // the command thread's next poll is now stuck in the network
    QElapsedTimer t;
    t.start();
    termina(viewer);
    ASSERT_TRUE(viewer.waitForFinished(10000));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    // The archive answers: the settings are stored.
    EXPECT_EQ(inst->archive().scalar(QStringLiteral(
                  "SELECT TESTO FROM TABX WHERE NOME='ZOLSCANVIEWER_NUMFOTOPERS'")),
              QStringLiteral("1"));
}

// The archive goes silent while a phone command's reload waits on it on the window's thread. One
// SIGTERM must end the program within 3 seconds, and two signals 100 ms apart within 1.5 seconds.
// The command must stay unmarked.
TEST_F(Silenzio, SigtermEndsTheProgramWhileTheWindowWaitsForASilentArchiveAndASecondAtOnce) {
    prepara(Dietro::Archivio);
    for (int segnali : {1, 2}) {
        SCOPED_TRACE(segnali);
        // The previous round left the link stalled, so each round resumes it before starting the
        // program.
        fwd->resume();
        QProcess viewer;
        avvia(viewer);
        // The program's session is the generator's current value. The phone's row is addressed to
        // that session.
        const QString sessione = inst->userDb().scalar(
            QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,0) FROM RDB$DATABASE"));
        fwd->stall();
        // A phone command whose reload now waits for the archive on the window's thread.
        inst->userDb().exec(QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, "
                                           "IDSESSIONEDESTINAZIONE, COMANDO, CODICEITEM) VALUES "
                                           "(%1, CURRENT_TIMESTAMP, %2, 'SETTAITEMSUVIEWER', 'B')")
                                .arg(segnali)
                                .arg(sessione));
        QTest::qWait(1000);
        QElapsedTimer t;
        t.start();
        termina(viewer);
        // In the second round, another SIGTERM follows 100 ms after the first.
        if (segnali == 2) {
            QTest::qWait(100);
            termina(viewer);
        }
        ASSERT_TRUE(viewer.waitForFinished(10000));
        // A second signal must shorten the exit, so the limit drops from 3000 ms to 1500 ms.
        EXPECT_LT(t.elapsed(), segnali == 1 ? 3000 : 1500);
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        // Carried out it was not: the row stays pending for the next run.
        EXPECT_EQ(inst->userDb().scalar(
                      QStringLiteral("SELECT COALESCE(ESECUZIONECOMANDOAVVENUTA,0) FROM "
                                     "COMANDIVIEWER WHERE ID=%1")
                          .arg(segnali)),
                  QStringLiteral("0"));
    }
}
#endif
