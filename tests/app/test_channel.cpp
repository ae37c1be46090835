// The command channel as a long-lived installation meets it: years of history in COMANDIVIEWER,
// two viewers starting at once, network faults under the polling thread and under the window's
// own connections, and closing whatever state the databases are in.
#include "app/FormMain.h"
#include "AttesaArchivio.h"
#include "commands/SchemaComandi.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/Credentials.h"
#include "platform/Error.h"
#include "platform/FbClient.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SqlScript.h"
#include "qks/QKSUser.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/TcpForwarder.h"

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

#include <csignal>
#include <thread>

using namespace testsupport;

namespace {

QString pianoDelPoll(TempDatabase& db) {
    fb::Database conn = db.connect();
    fb::Transaction tr(conn);
    tr.start();
    fb::Statement st(conn, tr);
    st.prepare(TThreadComandiMonitor::TestoPoll(), fb::ParamParsing::Named);
    return st.plan();
}

QString indici(TempDatabase& db) {
    return db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME='COMANDIVIEWER' "
                       "AND RDB$INDEX_NAME='%1'")
            .arg(kIndiceComandi));
}

const char* kTabellaDiProgetto =
    "CREATE TABLE COMANDIVIEWER(ID INTEGER NOT NULL PRIMARY KEY, CERTIFICATOINVIANTE VARCHAR(64), "
    "DATAORA TIMESTAMP, IDSESSIONEDESTINAZIONE INTEGER, COMANDO VARCHAR(30), "
    "ESECUZIONECOMANDOAVVENUTA INTEGER, CODICEITEM VARCHAR(50), ESTENSIONECODICE VARCHAR(3))";

// Switches a database between read-only and read-write (no other attachment may be open).
void setReadOnly(TempDatabase& db, bool readOnly) {
    using namespace Firebird;
    fb::Status st;
    IXpbBuilder* dpb = fb::util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    const zsv::Credentials cred = zsv::Credentials::fromEnvironment();
    dpb->insertString(st.get(), isc_dpb_user_name, cred.user.toUtf8().constData());
    dpb->insertString(st.get(), isc_dpb_password, cred.password.toUtf8().constData());
    dpb->insertInt(st.get(), isc_dpb_set_db_readonly, readOnly ? 1 : 0);
    IProvider* prov = fb::master()->getDispatcher();
    IAttachment* att =
        prov->attachDatabase(st.get(), db.connectionString().toUtf8().constData(),
                             dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
    prov->release();
    dpb->dispose();
    st.check();
    att->detach(st.get());
    st.check();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

} // namespace

TEST(ChannelSchema, TheIndexIsMadeOnAFreshDatabaseAndOnAnOlderTableAndThePollUsesIt) {
    for (bool olderTable : {false, true}) {
        SCOPED_TRACE(olderTable ? "older table" : "fresh database");
        Installation inst;
        inst.writeDefaultIni();
        if (olderTable)
            inst.userDb().exec(
                QString::fromLatin1(kTabellaDiProgetto) +
                QStringLiteral(";INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, "
                               "COMANDO, ESECUZIONECOMANDOAVVENUTA) VALUES (1, CURRENT_TIMESTAMP, "
                               "1, 'APRIVIEWER', 1)"));
        if (olderTable) {
            EXPECT_EQ(indici(inst.userDb()), QStringLiteral("0"));
            EXPECT_TRUE(pianoDelPoll(inst.userDb()).contains(QStringLiteral("SORT")))
                << pianoDelPoll(inst.userDb()).toStdString();
        }
        TFormMain f(QStringList{});
        f.CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
        EXPECT_EQ(indici(inst.userDb()), QStringLiteral("1"));
        const QString plan = pianoDelPoll(inst.userDb());
        EXPECT_TRUE(plan.contains(QStringLiteral("ORDER ") + kIndiceComandi)) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QStringLiteral("SORT"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QStringLiteral("NATURAL"))) << plan.toStdString();
        // A second start finds it and makes nothing new.
        TFormMain g(QStringList{});
        g.CheckInit();
        EXPECT_EQ(inst.userDb().scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM RDB$INDICES WHERE "
                      "RDB$RELATION_NAME='COMANDIVIEWER' AND RDB$INDEX_NAME NOT STARTING 'RDB$'")),
                  QStringLiteral("1"));
    }
}

TEST(ChannelSchema, TheViewerThatLosesTheRaceForTheObjectsFindsThemMadeAndStarts) {
    // Another viewer has made the objects and commits a moment later: this one's own attempt
    // fails, and it goes on once the other's objects are there.
    Installation inst;
    inst.writeDefaultIni();
    fb::Database rival = inst.userDb().connect();
    fb::Transaction tr(rival, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    CreaOggettiComandi(rival, tr);
    std::thread other([&] {
        QThread::msleep(500);
        tr.commit();
    });
    TFormMain f(QStringList{});
    QString errore;
    try {
        f.CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
    } catch (const std::exception& e) {
        errore = zsv::messageOf(e);
    }
    other.join();
    EXPECT_EQ(errore, QString());
    EXPECT_EQ(f.IdSessione(), 1);
    EXPECT_EQ(indici(inst.userDb()), QStringLiteral("1"));
}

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

TEST(ChannelSchema, AUserWithoutTheRightToMakeTheIndexStillStarts) {
    // Every right the viewer needs to run, none to alter the table: the index cannot be made.
    Installation inst;
    inst.writeDefaultIni();
    inst.userDb().exec(
        QString::fromLatin1(kTabellaDiProgetto) +
        QStringLiteral(";CREATE GENERATOR IDSESSIONEVIEWER;CREATE GENERATOR IDCOMANDIVIEWER"));
    for (TempDatabase* db : {&inst.userDb(), &inst.archive()}) {
        fb::Database conn = db->connect();
        QStringList grants;
        fb::Transaction tr(conn);
        tr.start();
        fb::Statement st(conn, tr);
        st.prepare(QStringLiteral(
            "SELECT 'GRANT ALL ON ' || TRIM(RDB$RELATION_NAME) || ' TO ZSVLIMITATO' FROM "
            "RDB$RELATIONS WHERE RDB$SYSTEM_FLAG=0 UNION ALL SELECT 'GRANT USAGE ON "
            "GENERATOR ' || TRIM(RDB$GENERATOR_NAME) || ' TO ZSVLIMITATO' FROM RDB$GENERATORS "
            "WHERE RDB$SYSTEM_FLAG=0"));
        for (st.execute(); !st.eof(); st.next())
            grants << st.asText(0);
        st.close();
        tr.commit();
        fb::runScript(conn, grants.join(u';'));
    }
    const QByteArray user = qgetenv("ISC_USER");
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
    user.isNull() ? qunsetenv("ISC_USER") : qputenv("ISC_USER", user);
    EXPECT_EQ(errore, QString());
    EXPECT_EQ(indici(inst.userDb()), QStringLiteral("0"));
    EXPECT_EQ(f.IdSessione(), 1);
}

TEST(ChannelSchema, AReadOnlyUserDatabaseMeetsNoErrorOfTheIndex) {
    // A read-only database cannot draw a session number, as before; the index step adds no
    // error of its own ahead of that.
    Installation inst;
    inst.writeDefaultIni();
    inst.userDb().exec(
        QString::fromLatin1(kTabellaDiProgetto) +
        QStringLiteral(";CREATE GENERATOR IDSESSIONEVIEWER;CREATE GENERATOR IDCOMANDIVIEWER"));
    setReadOnly(inst.userDb(), true);
    {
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
    setReadOnly(inst.userDb(), false);
}

namespace {

// The viewer against the loopback server through a forwarder that the test can cut, for the
// user database (the window's connection and the polling thread's) and for the archive.
class Network : public ::testing::Test {
protected:
    void SetUp() override {
        if (testServerHost().isEmpty())
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        inst = std::make_unique<Installation>(Access::Server);
        fwd = std::make_unique<TcpForwarder>(testServerHost(), 3050);
        inst->writeDefaultIni({QStringLiteral("Nome Server=") + fwd->hostForFirebird(),
                               QStringLiteral("PercorsoDatabase=") + inst->userDb().filePath()});
        TQKSUser u;
        u.ConnettiDB(inst->userDb().connectionString());
        u.SetCodiceUtente(1);
        u.SetParamXelvamo(QStringLiteral("Archivio"),
                          fwd->hostForFirebird() + u':' + inst->archive().filePath());
        inst->addPhotos(QStringLiteral("A"), 30, 1, false);
        inst->addPhotos(QStringLiteral("B"), 3, 101, false);
        phone = inst->userDb().connect();
    }
    void TearDown() override {
        if (form)
            form->close();
        form.reset();
    }
    void start() {
        const int before = fwd->accepted();
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        EXPECT_TRUE(attendiArchivio(form));
        form->show();
        EXPECT_TRUE(attendiArchivio(form));
        // The window's two connections and the polling thread's, and its first polls.
        ASSERT_TRUE(waitFor([&] { return fwd->accepted() >= before + 3; }, 10000));
        QTest::qWait(500);
        ASSERT_NE(form->ThreadComandiMonitor(), nullptr);
        QObject::connect(form->ThreadComandiMonitor(), &TThreadComandiMonitor::CanaleNonDisponibile,
                         form.get(), [this] { ++downs; });
        QObject::connect(form->ThreadComandiMonitor(), &TThreadComandiMonitor::CanaleRipristinato,
                         form.get(), [this] { ++ups; });
    }
    int send(const QString& comando, const QString& item) {
        const int id = ++lastId;
        fb::runScript(
            phone, QStringLiteral(
                       "INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, COMANDO, "
                       "CODICEITEM) VALUES (%1, CURRENT_TIMESTAMP, %2, '%3', '%4')")
                       .arg(id)
                       .arg(form->IdSessione())
                       .arg(comando, item));
        return id;
    }
    bool marked(int id) {
        return queryScalar(
                   phone,
                   QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM COMANDIVIEWER WHERE ID=%1")
                       .arg(id)) == QStringLiteral("1");
    }
    QString status() const { return form->StatusPanel1->text(); }
    bool down() {
        return waitFor([this] { return status() == TFormMain::kCanaleNonDisponibile; }, 5000);
    }
    void refresh() {
        form->ActionRefresh->setEnabled(true);
        EXPECT_TRUE(attendiArchivio(form));
        form->ActionRefresh->trigger();
        EXPECT_TRUE(attendiArchivio(form));
    }
    QString stored(const char* name) {
        return inst->archive().scalar(
            QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='%1'").arg(QLatin1String(name)));
    }

    RecordingDialogs dialogs;
    std::unique_ptr<Installation> inst;
    std::unique_ptr<TcpForwarder> fwd;
    std::unique_ptr<TFormMain> form;
    fb::Database phone;
    int lastId = 0;
    int downs = 0;
    int ups = 0;
};

} // namespace

TEST_F(Network, ABrokenConnectionIsReportedOnceAndTheChannelComesBack) {
    start();
    int id = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"));
    ASSERT_TRUE(waitFor([&] { return marked(id); }, 5000));
    EXPECT_TRUE(attendiArchivio(form));
    const QString before = status();
    ASSERT_TRUE(
        before.startsWith(QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (")));

    fwd->cut();
    ASSERT_TRUE(down());
    QTest::qWait(3500); // attempts at 1 s and 2 s fail meanwhile
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(status(), TFormMain::kCanaleNonDisponibile);
    EXPECT_TRUE(form->ThreadComandiMonitor()->isRunning());
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    // A command sent meanwhile waits for the channel.
    id = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("A"));

    fwd->restore();
    ASSERT_TRUE(waitFor([&] { return ups == 1; }, 12000));
    ASSERT_TRUE(waitFor([&] { return marked(id); }, 5000));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A"));
    EXPECT_EQ(form->ContaFoto(), 30); // the archive, cut as well, is attached again on use
    EXPECT_TRUE(
        status().startsWith(QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (")));
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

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
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Impostazioni non salvate\r\n")));
}

TEST_F(Network, TheWindowsActionsFailWithOneBoxWhileTheServerIsAwayAndWorkOnceItIsBack) {
    start();
    TFiltro filtro;
    filtro.CodiceItem = QStringLiteral("A");
    form->ImpostaFiltro(filtro);
    form->ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(form->ContaFoto(), 30);

    // A restart between two actions: the next action attaches again and works.
    fwd->cut();
    fwd->restore();
    refresh();
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(form->ContaFoto(), 30);

    // Away: every action gives one box, and nothing more.
    fwd->cut();
    refresh();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    EXPECT_FALSE(dialogs.boxes[0].text.isEmpty());
    refresh();
    EXPECT_EQ(dialogs.boxes.size(), 2);

    fwd->restore();
    refresh();
    EXPECT_EQ(dialogs.boxes.size(), 2) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(form->ContaFoto(), 30);
    EXPECT_EQ(form->PageBuffer().RecordCount(), 24);
}

TEST_F(Network, EsciAndTheCloseBoxEndTheWindowAfterTheServerWentAwayAndCameBack) {
    for (bool esci : {true, false}) {
        SCOPED_TRACE(esci ? "Esci" : "close box");
        dialogs.boxes.clear();
        downs = ups = 0;
        start();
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
        form.reset();
    }
}

#ifdef ZSV_VIEWER_EXE
namespace {
// The real program in the installation's folder, without a screen.
void avviaViewer(Installation& inst, QProcess& viewer) {
    const QString exe = inst.dir() + QStringLiteral("/zolscanviewer");
    if (!QFile::exists(exe))
        QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), exe);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(exe, {});
}

void termina(QProcess& viewer) {
    ::kill(static_cast<pid_t>(viewer.processId()), SIGTERM);
}
} // namespace

TEST_F(Network, SigtermEndsTheProgramAfterTheServerWentAwayAndCameBackOrStaysAway) {
    for (bool back : {true, false}) {
        SCOPED_TRACE(back ? "server back" : "server away");
        QProcess viewer;
        const int before = fwd->accepted();
        avviaViewer(*inst, viewer);
        // Up: the window's two connections and the polling thread's.
        ASSERT_TRUE(waitFor([&] { return fwd->accepted() >= before + 3; }, 60000));
        QTest::qWait(300);
        fwd->cut();
        QTest::qWait(1500);
        if (back) {
            fwd->restore();
            // The polling thread has attached again.
            ASSERT_TRUE(waitFor([&] { return fwd->accepted() >= before + 4; }, 10000));
        }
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
        if (!back)
            fwd->restore();
    }
    EXPECT_EQ(stored("ZOLSCANVIEWER_NUMFOTOPERS"), QStringLiteral("1"));
}

TEST(ChannelSchema, TwoViewersStartingAtOnceOnAFreshDatabaseBothRun) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Installation inst(Access::Server);
        inst.writeDefaultIni({QStringLiteral("Nome Server=") + testServerHost(),
                              QStringLiteral("PercorsoDatabase=") + inst.userDb().filePath()});
        QProcess a, b;
        avviaViewer(inst, a);
        avviaViewer(inst, b);
        // Both have drawn their session number and run; neither has ended.
        const auto sessions = [&] {
            try {
                return inst.userDb().scalar(
                    QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,0) FROM RDB$DATABASE"));
            } catch (const std::exception&) {
                return QString();
            }
        };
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
            EXPECT_FALSE(err.contains(QStringLiteral("Esecuzione non consentita")))
                << err.toStdString();
            EXPECT_EQ(p->exitCode(), 0);
        }
        EXPECT_EQ(indici(inst.userDb()), QStringLiteral("1"));
    }
}
#endif

TEST(ChannelText, ANulInACallersItemCodeIsTakenAsThatCodeNotAsTheEndOfTheStatement) {
    // The same zero byte that a phone row may hold, in a calling program's request: the photo
    // statement keeps it inside its literal, so it matches no photo and breaks nothing.
    Installation inst;
    inst.writeDefaultIni();
    inst.addPhotos(QStringLiteral("A"), 3, 1, false);
    inst.archive().exec(QStringLiteral(
        "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM) VALUES (1, 'A' || ASCII_CHAR(0) || 'B')"));
    RecordingDialogs dialogs;
    TFormMain f({"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=1"});
    ASSERT_NO_THROW(f.CheckInit());
    f.show();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_EQ(f.Mode(), TMode::mExternalCall);
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(f.ContaFoto(), 0);
    f.close();
}
