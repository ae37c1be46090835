/*
 * Tests that the viewer carries out command rows written to the COMANDIVIEWER table of the user
 * database on the loopback server, as the phone app writes them. The Commands fixture builds a
 * server installation with item A (30 photos) and item B (3 photos), then opens and shows the main
 * form. It keeps its own connection, phone, through which send inserts rows and flag reads back
 * the ESECUZIONECOMANDOAVVENUTA mark. waitMarked polls that mark while serving the event loop, so
 * the form's command thread and archive worker can move on meanwhile. lastId numbers the rows each
 * test inserts.
 */
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "AttesaArchivio.h"
#include "commands/ComandiViewer.h"
#include "commands/ThreadComandiMonitor.h"
#include "session/FormSessione.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/ResetCounter.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SqlScript.h"
#include "platform/MessageManager.h"

#include <QApplication>
#include <mutex>
#include <QComboBox>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The viewer against the loopback server, as when the phone app steers it from outside.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a server host the test is skipped before anything is built, which is why
        // TearDown checks form.
        if (testServerHost().isEmpty())
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        // The ini and the photos are in place before the form is built and initialised.
        inst = std::make_unique<Installation>(Access::Server);
        inst->writeServerIni(testServerHost());
        inst->addPhotos(QStringLiteral("A"), 30, 1, false);
        inst->addPhotos(QStringLiteral("B"), 3, 101, false);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
        phone = inst->userDb().connect();
    }
    void TearDown() override {
        // form is null when SetUp skipped.
        if (form)
            form->close();
    }
    // Inserts a command row; age in seconds before the server's now; flag NULL when < 0.
    int send(const QString& comando, const QString& item = QString(), int session = -1, int ageSeconds = 0,
             int flag = -1, bool nullItem = false) {
        // Pre-increment: the first row of a test gets ID 1, and setting lastId to -1 makes the
        // next row 0.
        const int id = ++lastId;
        // The three-string arg fills %4, %5 and %6 in one pass. session < 0 addresses the form's
        // own session, and flag < 0 writes NULL. The item is quoted as given, with no escaping.
        // Example: send("REFRESHVIEWER", QString(), -1, 2) writes a row dated two seconds back,
        // for this session, with a NULL mark.
        const QString sql =
            QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, COMANDO, "
                           "ESECUZIONECOMANDOAVVENUTA, CODICEITEM) VALUES (%1, DATEADD(-%2 SECOND TO "
                           "CURRENT_TIMESTAMP), %3, '%4', %5, %6)")
                .arg(id)
                .arg(ageSeconds)
                .arg(session < 0 ? form->Avvio().IdSessione() : session)
                .arg(comando, flag < 0 ? QStringLiteral("NULL") : QString::number(flag),
                     nullItem ? QStringLiteral("NULL") : u'\'' + item + u'\'');
        fb::runScript(phone, sql);
        return id;
    }
    // Each call opens a new transaction, so every poll sees marks the viewer committed after the
    // previous read. A NULL mark reads as an empty string.
    QString flag(int id) {
        fb::Transaction tr(phone);
        tr.start();
        fb::Statement st(phone, tr);
        st.prepare(QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM COMANDIVIEWER WHERE ID=%1").arg(id));
        st.execute();
        return st.asText(0);
    }
    // Serves the event loop until the row is marked or the time runs out.
    bool waitMarked(int id, int ms = 5000) {
        QDeadlineTimer deadline(ms);
        // Waiting 20 ms before each read lets queued work from the command thread reach the form.
        // The loop returns as soon as the mark reads "1".
        while (!deadline.hasExpired()) {
            QTest::qWait(20);
            if (flag(id) == QStringLiteral("1"))
                return true;
        }
        return false;
    }
    // The command handlers write "Ultimo comando ricevuto: <description> (hh:mm:ss)" here.
    QString status() const { return form->StatusPanel1->text(); }

    std::unique_ptr<Installation> inst;
    std::unique_ptr<TFormMain> form;
    fb::Database phone;
    int lastId = 0;
};

} // namespace

TEST_F(Commands, EachCommandTakesEffectWritesTheStatusAndIsMarked) {
    // Group 1 captures the description between the fixed prefix and the time in parentheses.
    const QRegularExpression statusRe(QStringLiteral("^Ultimo comando ricevuto: (.+) \\(\\d\\d:\\d\\d:\\d\\d\\)$"));
    int id = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("A"));
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A"));
    // Item A was given 30 photos in SetUp.
    EXPECT_EQ(form->Browser()->Conta(), 30);
    EXPECT_TRUE(form->Grid->isVisible());
    EXPECT_EQ(statusRe.match(status()).captured(1), QStringLiteral("Setta item su viewer"));

    // Moving to page 2 first shows that REFRESHVIEWER goes back to page 1 while keeping the
    // filter.
    form->CaricaPagina(2);
    EXPECT_TRUE(attendiArchivio(form));
    id = send(QStringLiteral("REFRESHVIEWER"));
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A"));
    // Page 1 holds 24 of item A's 30 photos.
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
    EXPECT_EQ(statusRe.match(status()).captured(1), QStringLiteral("Refresh viewer"));

    id = send(QStringLiteral("APRIVIEWER"));
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    // The window-state change may land after the mark, so the event loop runs briefly before the
    // check.
    QTest::qWait(50);
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(statusRe.match(status()).captured(1), QStringLiteral("Apri viewer"));

    id = send(QStringLiteral("RIDUCIVIEWER"));
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    QTest::qWait(50);
    EXPECT_TRUE(form->isMinimized());
    EXPECT_EQ(statusRe.match(status()).captured(1), QStringLiteral("Riduci viewer"));

    // A NULL item code gives an empty code: no photos.
    id = send(QStringLiteral("SETTAITEMSUVIEWER"), QString(), -1, 0, -1, true);
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->EditFiltroCodice->text(), QString());
    EXPECT_EQ(form->Browser()->Conta(), 0);
}

#ifdef ZSV_CTL_EXE
// Built only when the path of the command-line tool is defined.
TEST_F(Commands, ACommandSentByAnotherProcessIsCarriedOut) {
    // What the phone app does, from another process: zolscanctl writes the row.
    QProcess phoneApp;
    // send waits until the viewer takes the command: the event loop must run meanwhile.
    QSignalSpy finished(&phoneApp, &QProcess::finished);
    phoneApp.start(QStringLiteral(ZSV_CTL_EXE),
                   {QStringLiteral("send"), QStringLiteral("--dir"), inst->dir(), QStringLiteral("--session"),
                    QString::number(form->Avvio().IdSessione()), QStringLiteral("--command"),
                    QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("--item"), QStringLiteral("B")});
    // wait serves the event loop for up to 30 s, so the viewer can take the command that the tool
    // waits on.
    ASSERT_TRUE(finished.wait(30000));
    // On failure the tool's stderr is printed with the assertion.
    ASSERT_EQ(phoneApp.exitCode(), 0) << phoneApp.readAllStandardError().toStdString();
    // The tool prints the ID of the row it wrote. toInt gives 0 for anything else, which ASSERT_GT
    // rejects.
    const int id = QString::fromUtf8(phoneApp.readAllStandardOutput()).trimmed().toInt();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("B"));
    EXPECT_EQ(form->Browser()->Conta(), 3);
}
#endif

TEST_F(Commands, OldestFirstAndRowsThatAreNeverRun) {
    // These rows must never run: one 24 hours old, one already marked 1, and one addressed to the
    // next session ID.
    const int ignored[] = {
        send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), -1, 24 * 3600),  // 24 hours old
        send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), -1, 0, 1),       // executed
        send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), form->Avvio().IdSessione() + 1),
    };
    // Both are there before the channel looks: the older row runs first, then the later one.
    form->FermaMonitorComandi();
    // This row gets the smaller ID but is one second old.
    const int later = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), -1, 1);
    // This row is two seconds old, with an explicit 0 mark that counts as not yet run, like NULL.
    const int older = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("A"), -1, 2, 0);
    // The handler may be called off the test thread, so the mutex guards ordine.
    std::mutex mutex;
    QList<int> ordine;
    // ascolto is the handle Unsubscribe needs.
    const int ascolto = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
        std::function<void(const TComandoAppMessage&)>([&](const TComandoAppMessage& m) {
            const std::lock_guard lock(mutex);
            ordine << m.Value()->IdComando();
        }));
    form->AvviaMonitorComandi();
    ASSERT_TRUE(waitMarked(later));
    ASSERT_TRUE(waitMarked(older));
    TMessageManager::DefaultManager().Unsubscribe<TComandoAppMessage>(ascolto);
    {
        const std::lock_guard lock(mutex);
        // The order follows DATAORA, not ID: older (ID n+1) runs before later (ID n).
        EXPECT_EQ(ordine, (QList<int>{older, later}));
    }
    // B comes from later, the command that ran last.
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("B"));
    // Several polls pass before the ignored rows are checked: the old row and the other session's
    // row stay NULL, and the executed row stays 1.
    QTest::qWait(600);
    EXPECT_EQ(flag(ignored[0]), QString());
    EXPECT_EQ(flag(ignored[1]), QStringLiteral("1"));
    EXPECT_EQ(flag(ignored[2]), QString());

    // Names the viewer does not know are not run, and marked so that they hold nothing back.
    form->StatusPanel1->clear();
    // Matching is exact: a lowercase name and a name with a leading blank are both unknown.
    const int lower = send(QStringLiteral("refreshviewer"));
    const int padded = send(QStringLiteral(" REFRESHVIEWER"));
    ASSERT_TRUE(waitMarked(lower));
    ASSERT_TRUE(waitMarked(padded));
    // Unknown names write no status.
    EXPECT_EQ(status(), QString());
    // CHIUDIQRVIEWER before any pairing window: marked, no status.
    const int qr = send(QStringLiteral("CHIUDIQRVIEWER"));
    ASSERT_TRUE(waitMarked(qr));
    EXPECT_EQ(status(), QString());
}

TEST_F(Commands, CloseQrEndsThePairingWindowsModalShowing) {
    int id = 0;
    // The timer fires inside the modal loop of ActionMostraSessioneExecute, so the command is
    // inserted while the pairing window is showing.
    QTimer::singleShot(200, [&] { id = send(QStringLiteral("CHIUDIQRVIEWER")); });
    QElapsedTimer t;
    t.start();
    form->ActionMostraSessioneExecute();  // modal until the command closes it
    // A return well within 10 s means the command closed the window.
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Ultimo comando ricevuto: Chiudi Qr Code (")));
    TFormSessione* first = form->FormSessione();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible());
    // The QR image is kept to compare with the second opening.
    const QImage code = first->Picture();
    // Again, with the window already closed: nothing visible changes, the row is marked.
    id = send(QStringLiteral("CHIUDIQRVIEWER"));
    ASSERT_TRUE(waitMarked(id));
    EXPECT_TRUE(attendiArchivio(form));
    // A second opening makes a new window with the same code.
    QTimer::singleShot(100, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    form->ActionMostraSessioneExecute();
    // The title is the session text, and the picture matches the first window's.
    EXPECT_EQ(form->FormSessione()->windowTitle(), form->Avvio().GetTestoSessione());
    EXPECT_EQ(form->FormSessione()->Picture(), code);
}

// Another program holds the row (an update of its own, not committed): any marking of it fails
// at once.  The channel is stopped while the lock is taken, so that the viewer meets the row
// only once it is held.
class HeldRow {
public:
    // The update touches only CERCATOINVIANTE's neighbour CERTIFICATOINVIANTE, leaving the command
    // fields as sent. Because the transaction is never committed, the row lock lasts until
    // release.
    HeldRow(TempDatabase& db, int id) : conn_(db.connect()), tr_(conn_, fb::TransactionKind::ConcurrencyNoWait) {
        tr_.start();
        fb::Statement hold(conn_, tr_);
        hold.prepare(QStringLiteral("UPDATE COMANDIVIEWER SET CERTIFICATOINVIANTE='altro' WHERE ID=%1").arg(id));
        hold.execute();
    }
    // Rolling back drops both the lock and the change.
    void release() { tr_.rollback(); }

private:
    fb::Database conn_;
    fb::Transaction tr_;
};

TEST_F(Commands, ALockedRowLetsTheCommandsBehindItThroughAndIsMarkedOnceFree) {
    // A known command is carried out once (its marking fails, it is not run again); an unknown
    // one is only set aside.  Either way the next command runs.
    const struct {
        const char* comando;
        const char* item;  // of the command behind it
        int loads;         // pages the two commands show (a reload superseded by a newer one is not shown)
    } cases[] = {{"REFRESHVIEWER", "A", 1}, {"SCONOSCIUTO", "B", 1}};
    // In each case the channel is stopped, the row is written and locked, and only then is the
    // channel restarted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comando);
        form->FermaMonitorComandi();
        // Five seconds old, so the channel meets it before the command behind it.
        const int held = send(QString::fromLatin1(c.comando), QString(), -1, 5);
        HeldRow rival(inst->userDb(), held);
        // counter counts resets of the rows model, and pronta records each PageReady of the pager.
        ResetCounter counter(form->Browser()->Righe());
        QSignalSpy pronta(form->Browser()->Pager(), &zsv::PhotoPager::PageReady);
        form->AvviaMonitorComandi();
        const int next = send(QStringLiteral("SETTAITEMSUVIEWER"), QString::fromLatin1(c.item));
        ASSERT_TRUE(waitMarked(next));
        // The page the command asked for arrives from the archive's thread.
        while (counter.resets < c.loads || form->Browser()->Caricamento())
            if (!pronta.wait(10000))
                break;
        EXPECT_EQ(form->EditFiltroCodice->text(), QString::fromLatin1(c.item));
        const int loads = counter.resets;
        // At least the expected loads, since superseded reloads may also reset the model.
        EXPECT_GE(loads, c.loads);
        QTest::qWait(800);  // several polls while the row is still held
        // While the row is held, its mark cannot be written.
        EXPECT_NE(flag(held), QStringLiteral("1"));
        EXPECT_EQ(counter.resets, loads);  // never run again
        ASSERT_NE(form->ThreadComandiMonitor(), nullptr);
        // A failed marking does not stop the command thread.
        EXPECT_TRUE(form->ThreadComandiMonitor()->isRunning());
        rival.release();
        // After the rival rolls back, the held row gets marked.
        ASSERT_TRUE(waitMarked(held));
        QTest::qWait(600);
        // Marking the freed row does not run its command again.
        EXPECT_EQ(counter.resets, loads);
    }
}

TEST_F(Commands, ARowWhoseItemCodeHoldsANulIsSkippedAndTheNextCommandRuns) {
    // The row is written directly because send cannot build ASCII_CHAR(0). At two seconds old it
    // comes before good.
    const int bad = ++lastId;
    fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, COMANDO, "
                                        "CODICEITEM) VALUES (%1, DATEADD(-2 SECOND TO CURRENT_TIMESTAMP), %2, "
                                        "'SETTAITEMSUVIEWER', 'A' || ASCII_CHAR(0) || 'B')")
                             .arg(bad)
                             .arg(form->Avvio().IdSessione()));
    const int good = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), -1, 1);
    ASSERT_TRUE(waitMarked(good));
    EXPECT_TRUE(attendiArchivio(form));
    // The bad row is marked even though it is not run.
    EXPECT_EQ(flag(bad), QStringLiteral("1"));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("B"));
    EXPECT_EQ(form->Browser()->Conta(), 3);
    EXPECT_TRUE(form->ThreadComandiMonitor()->isRunning());
}

TEST_F(Commands, ARowWithIdZeroIsARowLikeAnyOther) {
    // Unknown: marked, and the command behind it runs.
    lastId = -1;
    // lastId -1 makes this row ID 0.
    const int zero = send(QStringLiteral("SCONOSCIUTO"), QString(), -1, 2);
    ASSERT_EQ(zero, 0);
    const int next = send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("B"), -1, 1);
    ASSERT_TRUE(waitMarked(next));
    // next is checked first, proving row 0 held nothing back.
    ASSERT_TRUE(waitMarked(zero));
    // Known: carried out and marked.
    fb::runScript(phone, QStringLiteral("DELETE FROM COMANDIVIEWER WHERE ID=0"));
    // Row 0 was deleted, so the ID can be used again.
    lastId = -1;
    send(QStringLiteral("SETTAITEMSUVIEWER"), QStringLiteral("A"));
    ASSERT_TRUE(waitMarked(0));
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A"));
}

TEST_F(Commands, ClosingWhileACommandIsHandedOverNeverHangs) {
    // Each round opens a fresh form and gives its session four REFRESHVIEWER rows. It then waits 0
    // to 399 ms, so close lands at a different point of the hand-over each time. close must return
    // true, clear the thread pointer and finish within 5 s. Row IDs keep counting across rounds.
    for (int round = 0; round < 12; ++round) {
        auto f = std::make_unique<TFormMain>(QStringList{});
        f->CheckInit();
        f->show();
        for (int i = 0; i < 4; ++i)
            fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, "
                                                "COMANDO) VALUES (%1, CURRENT_TIMESTAMP, %2, 'REFRESHVIEWER')")
                                     .arg(++lastId)
                                     .arg(f->Avvio().IdSessione()));
        QTest::qWait(QRandomGenerator::global()->bounded(0, 400));
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(f->close());
        EXPECT_EQ(f->ThreadComandiMonitor(), nullptr);
        EXPECT_LT(t.elapsed(), 5000);
    }
}

TEST(CommandThread, ReconnectionPausesGrowFromOneToThirtySeconds) {
    // The pause for attempt n is 2^(n-1) seconds, capped at 30 s: attempt 6 would be 32 s, so it
    // gets 30000 ms, as does every attempt after it.
    const int expected[][2] = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000},
                               {5, 16000}, {6, 30000}, {7, 30000}, {50, 30000}};
    for (const auto& c : expected)
        EXPECT_EQ(TThreadComandiMonitor::AttesaRiconnessione(c[0]), c[1]) << c[0];
}

TEST(CommandThread, AnUnreachableUserDatabaseEndsThePollingSilently) {
    // RecordingDialogs collects message boxes instead of showing them, so an empty list means no
    // dialog appeared.
    RecordingDialogs dialogs;
    TThreadComandiMonitor thread;
    // A path that cannot be opened: the thread must end within 10 s without a dialog.
    thread.DatabaseName = QStringLiteral("/nessuna/cartella/user.fdb");
    thread.IdSessioneViewer = 1;
    thread.start();
    EXPECT_TRUE(thread.wait(10000));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST(CommandRecords, CommandObjectsByExactName) {
    TComandiViewer r;
    r.Id = 7;
    r.CodiceItem = QStringLiteral("X1");
    const struct {
        const char* name;
        bool known;
    } cases[] = {{"APRIVIEWER", true},      {"RIDUCIVIEWER", true}, {"SETTAITEMSUVIEWER", true},
                 {"CHIUDIQRVIEWER", true},  {"REFRESHVIEWER", true}, {"apriviewer", false},
                 {"APRIVIEWER ", false},    {"", false}};
    for (const auto& c : cases) {
        r.Comando = QString::fromLatin1(c.name);
        // Unknown names, including those differing only in case or blanks and the empty name, give
        // nullptr.
        const auto cmd = r.GetComandoApp();
        EXPECT_EQ(cmd != nullptr, c.known) << c.name;
        if (cmd) {
            // Each command object carries the record's Id.
            EXPECT_EQ(cmd->IdComando(), 7);
        }
    }
    r.Comando = QStringLiteral("SETTAITEMSUVIEWER");
    auto cmd = r.GetComandoApp();
    // SETTAITEMSUVIEWER gives the item-setting command with the record's item code.
    ASSERT_NE(dynamic_cast<TComandoAppSettaItemSuViewer*>(cmd.get()), nullptr);
    EXPECT_EQ(static_cast<TComandoAppSettaItemSuViewer*>(cmd.get())->CodiceItem(), QStringLiteral("X1"));
}
