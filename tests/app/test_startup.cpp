/*
 * Tests the viewer's start-up checks. It covers which source, command line or parameter file,
 * supplies the parameters, the exact failure text for each bad or missing input, and how the photo
 * folder and delete password are chosen. It also runs the real executable as a process and checks
 * that SIGTERM ends it with code 0, whether it waits on a silent server, shows its modal start-up
 * box or runs normally. In-process tests go through avvia, which turns a zsv::Error into its text.
 * Process tests copy the executable into a temporary folder with ViewerProcess, and start a
 * private Xvfb display with XDisplay when a real box must appear.
 */
#include "AttesaArchivio.h"
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "qks/QKSUser.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace testsupport;

namespace {

// Runs the start-up check; returns the error text, or empty when the viewer may run.
QString avvia(const QStringList& args, std::unique_ptr<TFormMain>* keep = nullptr) {
    auto form = std::make_unique<TFormMain>(args);
    QString errore;
    // Only zsv::Error is caught, so any other exception ends the test. The form is handed out
    // through keep even when the check failed.
    try {
        form->CheckInit();
    } catch (const zsv::Error& e) {
        errore = e.message();
    }
    if (keep)
        *keep = std::move(form);
    return errore;
}

// Headings that open a failure text. A bad value carries the heading of the source it was read
// from: the command line or the parameter file.
const QString CMD = QStringLiteral("Errore nei parametri CMD\r\n");
const QString INI = QStringLiteral("Errore nei parametri di ParametriZolScan.ini\r\n");

} // namespace

TEST(StartUp, FailureTexts) {
    Installation inst;
    // Rows for situation codes 6, 7 and 8: no folder, a missing folder, and a missing folder whose
    // name holds %1. The %1 must reach the message literally rather than be filled in as a
    // placeholder.
    inst.archive().exec(QStringLiteral(
        "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (6, NULL);"
        "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (7, '/nessuna/cartella');"
        "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (8, '/nessuna/%1cartella')"));
    {
        // User 1 gets an archive parameter that points at a database file that does not exist. The
        // failed archive-connection case uses it.
        TQKSUser u;
        u.ConnettiDB(inst.userDb().connectionString());
        u.SetCodiceUtente(1);
        u.SetParamXelvamo(QStringLiteral("ArchivioRotto"), QStringLiteral("/nessuna/cartella/a.fdb"));
    }
    // The user database path, as it is quoted in the unknown-user message.
    const QString userDb = inst.dir() + QStringLiteral("/user/user.fdb");
    struct Case {
        QStringList ini;  // lines of [CONFIG]; {"-"} means no parameter file
        QStringList args;
        QString expected;  // the whole text, or its beginning when it ends in "..."
    };
    // A missing parameter file fails whatever the command line holds. Values are taken exactly as
    // written, so a trailing blank makes 1 invalid. Situation-code messages carry no heading, and
    // $7 is read as the number 7. Keys match regardless of case, so utente after UTENTE, or Ditta
    // beside DITTA, counts as a repeat.
    const QList<Case> cases = {
        {{"-"}, {"UTENTE=1", "DITTA=01"}, "File ParametriZolScan.ini non trovato"},
        {{}, {}, INI + "Parametro \"UTENTE\" non trovato"},
        {{"UTENTE=1"}, {}, INI + "Parametro \"DITTA\" non trovato"},
        {{"UTENTE=1", "DITTA="}, {}, INI + "Parametro \"DITTA\" con valore \"\" non valido"},
        {{}, {"UTENTE=abc", "DITTA=01"}, CMD + "Parametro \"UTENTE\" con valore \"abc\" non valido"},
        {{}, {"UTENTE=", "DITTA=01"}, CMD + "Parametro \"UTENTE\" con valore \"\" non valido"},
        {{}, {"UTENTE=1 ", "DITTA=01"}, CMD + "Parametro \"UTENTE\" con valore \"1 \" non valido"},
        {{}, {"UTENTE=99", "DITTA=01"},
         CMD + "Utente 99 non trovato nello USER.FDB (\"" + userDb + "\")"},
        {{"UTENTE=1", "DITTA=01", "PercorsoDatabase=/nessuna/cartella/user.fdb"}, {},
         INI + "Fallita connessione USER.FDB\r\n..."},
        {{"UTENTE=1", "DITTA=01", "Nome Server=srv"}, {},
         INI + "Fallita connessione USER.FDB\r\nRiferimenti file .ini incompleti (specificare "
               "\"Lettera Disco Server\" o \"PercorsoDatabase\")"},
        {{}, {"UTENTE=1", "DITTA=02"},
         CMD + "Parametro \"Archivio\" non trovato o non valorizzato nel XelvamoIni dell'utente"},
        {{"UTENTE=1", "DITTA=01", "PARAMETRO ARCHIVIO=Altro"}, {},
         INI + "Parametro \"Altro\" non trovato o non valorizzato nel XelvamoIni dell'utente"},
        {{}, {"UTENTE=1", "DITTA=01", "PARAMETRO ARCHIVIO=ArchivioRotto"},
         CMD + "Fallita connessione DB Archivio: ..."},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=abc"},
         "Parametro \"CODICESITUAZIONE\" con valore \"abc\" non valido"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=5"}, "Codice situazione 5 non trovata in ZOLSCANCONTROL"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=6"},
         "ZOLSCANCONTROL.IMAGEPATH non valorizzato per codice situazione 6"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=$7"},
         "Directory /nessuna/cartella non trovata (ZOLSCANCONTROL.IMAGEPATH codice situazione 7)"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=8"},
         "Directory /nessuna/%1cartella non trovata (ZOLSCANCONTROL.IMAGEPATH codice situazione 8)"},
        {{}, {"UTENTE=1", "DITTA=01", "IMAGEPATH="}, CMD + "Parametro \"IMAGEPATH\" con valore \"\" non valido"},
        {{"IMAGEPATH=/nessuna/foto"}, {"UTENTE=1", "DITTA=01"},
         INI + "Directory /nessuna/foto non trovata (Parametro \"IMAGEPATH\")"},
        {{}, {"UTENTE=1", "DITTA=01", "utente=2"}, CMD + "Parametro \"UTENTE\" specificato più volte"},
        {{"UTENTE=1", "Ditta=01", "DITTA=02"}, {}, INI + "Parametro \"DITTA\" specificato più volte"},
    };
    // Cases run in order against one installation. Each first rewrites or removes the parameter
    // file, so no case depends on the one before it.
    for (const Case& c : cases) {
        if (c.ini == QStringList{"-"})
            inst.removeIni();
        else
            inst.writeIni(c.ini);
        const QString got = avvia(c.args);
        // An expected text ending in three dots is matched as a prefix, for messages whose tail is
        // not fixed.
        if (c.expected.endsWith(QStringLiteral("...")))
            EXPECT_TRUE(got.startsWith(c.expected.chopped(3))) << got.toStdString();
        else
            EXPECT_EQ(got, c.expected) << c.args.join(u' ').toStdString();
    }
}

TEST(StartUp, SourcesAndPhotoFolderRules) {
    Installation inst;
    const QString situazione = inst.dir() + QStringLiteral("/situazione");
    // A folder whose name holds an equals sign. Starting with it checks that a parameter line is
    // split at its first equals sign only.
    const QString fileFolder = inst.dir() + QStringLiteral("/da=file");
    QDir().mkpath(situazione);
    QDir().mkpath(fileFolder);
    inst.archive().exec(QStringLiteral("INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (3, '%1')")
                            .arg(situazione));
    std::unique_ptr<TFormMain> f;

    inst.writeDefaultIni();
    // Lower-case keys are recognised, and an unknown key or a word without an equals sign is
    // ignored rather than failing. With no IMAGEPATH given, the photo folder is the installation's
    // scan folder, with a trailing slash.
    ASSERT_EQ(avvia({"utente=1", "ditta=01", "foo=1", "senzauguale"}, &f), QString());
    EXPECT_EQ(f->Avvio().GetFonteParametri(), TFonteParametri::fpCmd);
    EXPECT_EQ(f->Avvio().Utente(), 1);
    EXPECT_EQ(f->Avvio().Ditta(), QStringLiteral("01"));
    EXPECT_EQ(f->Avvio().ImagePath(), inst.dir() + QStringLiteral("/scan/"));
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
    // This password comes from the user's stored settings. The test below removes that row to see
    // the default.
    EXPECT_EQ(f->Azioni()->PasswordEliminazione(), QStringLiteral("segreta"));

    // UTENTE alone on the command line: both come from the file.
    inst.writeIni({"UTENTE=1", "DITTA=01"});
    // The 7 given on the command line is ignored along with it, so Utente is the file's 1.
    ASSERT_EQ(avvia({"UTENTE=7"}, &f), QString());
    EXPECT_EQ(f->Avvio().GetFonteParametri(), TFonteParametri::fpIni);
    EXPECT_EQ(f->Avvio().Utente(), 1);
    // A blank before "=" makes another key.
    ASSERT_EQ(avvia({"UTENTE =5", "DITTA=01"}, &f), QString());
    // The key read is "UTENTE " with its blank, so the command line again lacks UTENTE and the
    // file is used.
    EXPECT_EQ(f->Avvio().GetFonteParametri(), TFonteParametri::fpIni);

    // The situation code wins over an invalid IMAGEPATH, which is never looked at.
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=0x3", "IMAGEPATH=/nessuna"}, &f), QString());
    EXPECT_EQ(f->Avvio().ImagePath(), situazione);
    // IMAGEPATH from the file with user and company on the command line; "=" inside the value.
    inst.writeDefaultIni({"IMAGEPATH=" + fileFolder});
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01"}, &f), QString());
    // The file's IMAGEPATH applies even though user and company come from the command line.
    EXPECT_EQ(f->Avvio().ImagePath(), fileFolder);
    // PARAMETRO ARCHIVIO empty on the command line: "Archivio", the file's value unread.
    inst.writeDefaultIni({"PARAMETRO ARCHIVIO=Altro"});
    // This start succeeds only because the file's Altro, which names no user parameter, is never
    // consulted.
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "PARAMETRO ARCHIVIO="}, &f), QString());
    // A call id that is not a number, or names no row: stand-alone, no message.
    inst.writeDefaultIni();
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=abc"}, &f), QString());
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=42"}, &f), QString());
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
}

// The client says "connection rejected" for a server that never answered: the reason line
// says what happened, with the attach's limit; the client's words follow it.
TEST(StartUp, AServerThatDoesNotAnswerIsSaidSoWithTheTimeLimit) {
    // Listening without ever reading or writing, so the client connects and then waits for an
    // answer that never comes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Installation inst;
    const QString server = QStringLiteral("127.0.0.1/%1").arg(silent.serverPort());
    inst.writeIni({"UTENTE=1", "DITTA=01", "Nome Server=" + server,
                   "PercorsoDatabase=/srv/zolscan/user/user.fdb"});
    const QString got = avvia({});
    const QStringList lines = got.split(QStringLiteral("\r\n"));
    // Expected lines: the two headings, then the reason naming the server and the default connect
    // limit in seconds. At least one more line from the client follows.
    ASSERT_GE(lines.size(), 4) << got.toStdString();
    EXPECT_EQ(lines.mid(0, 2).join(u'|'),
              QStringLiteral(
                  "Errore nei parametri di ParametriZolScan.ini|Fallita connessione USER.FDB"));
    EXPECT_EQ(lines[2],
              QStringLiteral("Il server %1 non ha risposto entro %2 s: controllare che sia "
                             "acceso e raggiungibile in rete e che vi giri Firebird")
                  .arg(server)
                  .arg(fb::Database::kDefaultConnectTimeout));
    EXPECT_FALSE(lines[3].isEmpty()) << "the client's own words follow";
}

TEST(StartUp, DefaultDeletePasswordWhenTheUserHasNone) {
    Installation inst;
    // With the password row gone, the viewer falls back to a one-character default.
    inst.userDb().exec(QStringLiteral("DELETE FROM TABXELVAMO WHERE PARAMETRO='PasswordEliminaFotoSuViewer'"));
    inst.writeDefaultIni();
    std::unique_ptr<TFormMain> f;
    ASSERT_EQ(avvia({}, &f), QString());
    EXPECT_EQ(f->Azioni()->PasswordEliminazione().size(), 1);
}

TEST(StartUp, RealExecutableWithoutParameterFileExitsZeroWithTheText) {
    QProcess viewer;
    QTemporaryDir empty;
    // The executable's own folder holds no parameter file.
    const QString exe = empty.filePath(QStringLiteral("zolscanviewer"));
    // The executable's path is fixed in a macro when the test is compiled.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the viewer run with no display. The text then appears on
    // standard error, and the exit code is still 0.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(exe, {});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
    // The message lines end in CRLF, and the output adds a single LF after the last one.
    EXPECT_TRUE(err.contains(QStringLiteral("Esecuzione non consentita:\r\nFile ParametriZolScan.ini non trovato\n")))
        << err.toStdString();
}

namespace {

// The viewer's executable in a folder of its own, which is its program folder.
class ViewerProcess {
public:
    // configLines: the [CONFIG] lines of the parameter file; none is written when null.
    void start(const std::optional<QStringList>& configLines, const QProcessEnvironment& env) {
        // Copies the executable into this object's own temporary folder. The program folder the
        // viewer searches then holds only what is written here.
        exe_ = dir_.filePath(QStringLiteral("zolscanviewer"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), exe_));
        if (configLines) {
            QFile ini(dir_.filePath(QStringLiteral("ParametriZolScan.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            // The file holds the [CONFIG] header and then each line, all ended by CRLF and written
            // as UTF-8.
            ini.write("[CONFIG]\r\n" + configLines->join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        }
        process.setProcessEnvironment(env);
        process.start(exe_, {});
        // A failing ASSERT here leaves only start, not the test. The caller's later checks then
        // fail on a process that never ran.
        ASSERT_TRUE(process.waitForStarted(30000));
    }
    // Waits until standard error holds the text.
    bool waitForError(const QString& text, int ms) {
        QElapsedTimer t;
        t.start();
        // Standard error is gathered across polls in error_, so a text split over two reads is
        // still found. Each poll waits at most 100 ms, so the limit can be overrun by about that
        // much.
        while (!error_.contains(text) && t.elapsed() < ms) {
            process.waitForReadyRead(100);
            error_ += QString::fromLocal8Bit(process.readAllStandardError());
        }
        return error_.contains(text);
    }
    // Sends SIGTERM and waits a little for the end; a process that ignores it is killed.
    bool terminateAndWait(int ms) {
        // terminate sends SIGTERM. The method returns true only when the process ends within ms;
        // false means it had to be killed.
        process.terminate();
        if (process.waitForFinished(ms))
            return true;
        process.kill();
        process.waitForFinished(30000);
        return false;
    }
    QProcess process;

private:
    QTemporaryDir dir_;
    QString exe_;
    QString error_;
};

// A private X display, for a process that must show a real box.
class XDisplay {
public:
    XDisplay() {
        // Without Xvfb on the path, name stays empty and the test turns that into a skip.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        // -displayfd 1 makes Xvfb pick a free display number and write it, ended by a newline, to
        // standard output. -nolisten tcp keeps the display off the network.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Reads until that newline arrives, 20 seconds pass or the server exits. Only a complete
        // line yields a name such as :1.
        while (!out.contains('\n') && t.elapsed() < 20000 &&
               server_.state() != QProcess::NotRunning) {
            server_.waitForReadyRead(100);
            out += server_.readAllStandardOutput();
        }
        if (out.contains('\n'))
            name = u':' + QString::fromLatin1(out).trimmed();
    }
    // Stops the server, waiting up to 5 seconds for it to end.
    ~XDisplay() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    QString name;

private:
    QProcess server_;
};

} // namespace

TEST(StartUpSignals, SigtermEndsAViewerWaitingOnASlowConnectionAtOnce) {
    // A server that takes the connection and never answers, as an unreachable one keeps the
    // attach waiting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ViewerProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The parameter file points the user database at the silent server, so the attach goes there
    // and waits.
    viewer.start(QStringList{QStringLiteral("UTENTE=1"), QStringLiteral("DITTA=01"),
                             QStringLiteral("Nome Server=127.0.0.1/%1").arg(silent.serverPort()),
                             QStringLiteral("Alias=user")},
                 env);
    // Once the viewer connects, it is inside the attach. Holding the socket keeps that attach
    // waiting instead of failing.
    ASSERT_TRUE(silent.waitForNewConnection(60000));
    std::unique_ptr<QTcpSocket> held(silent.nextPendingConnection());
    // SIGTERM must end it within 10 seconds, normally and with code 0, well before any connect
    // limit runs out.
    ASSERT_TRUE(viewer.terminateAndWait(10000));
    EXPECT_EQ(viewer.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.process.exitCode(), 0);
}

TEST(StartUpSignals, SigtermEndsAViewerShowingItsStartUpBoxAtOnce) {
    // Skipped when no display could be made.
    XDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    ViewerProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Uses the xcb platform on the private display, so a real modal box is shown.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name);
    viewer.start(std::nullopt, env); // no parameter file: the start-up box
    // The start-up text on standard error shows the check has failed and the box comes next.
    ASSERT_TRUE(viewer.waitForError(QStringLiteral("Esecuzione non consentita:"), 60000));
    // The box is modal from here on: only a signal can end the program without a user.
    QTest::qWait(500);
    ASSERT_EQ(viewer.process.state(), QProcess::Running);
    ASSERT_TRUE(viewer.terminateAndWait(10000));
    EXPECT_EQ(viewer.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.process.exitCode(), 0);
}

TEST(StartUp, FilterBoxesTakeNoMoreThanTheirColumnsHold) {
    RecordingDialogs dialogs;
    Installation inst;
    inst.writeDefaultIni();
    // One photo is added before any form starts.
    inst.addPhotos(QStringLiteral("A"), 1, 1, false);
    const struct {
        const char* alter; // run before the start, or null
        int codice;
        int titolo;
    } cases[] = {{nullptr, 50, 100},
                 // A wider column at an installation is honoured.
                 {"ALTER TABLE ZOLITEMPHOTO ALTER CODICEITEM TYPE VARCHAR(80)", 80, 100}};
    // Each case starts a fresh form, so the second case's widened column is read at its own start.
    // The first case's form is gone by then.
    for (const auto& c : cases) {
        if (c.alter)
            inst.archive().exec(QString::fromUtf8(c.alter));
        TFormMain form(QStringList{});
        form.CheckInit();
        form.show();
        // The lengths are read on the archive's thread.
        ASSERT_TRUE(attendiArchivio(form));
        // For each box, typing five characters past the limit leaves exactly the limit. Pasting
        // 10000 characters leaves no more than the limit.
        for (auto [box, massimo] : {std::pair{form.EditFiltroCodice, c.codice},
                                    std::pair{form.EditFiltroTitolo, c.titolo}}) {
            box->setFocus();
            QTest::keyClicks(box, QString(massimo + 5, u'C'));
            EXPECT_EQ(box->text().size(), massimo);
            // A pasted text beyond the length is refused.
            box->clear();
            QApplication::clipboard()->setText(QString(10000, u'X'));
            box->paste();
            EXPECT_LE(box->text().size(), massimo);
        }
        form.EditFiltroCodice->clear();
        // The 3000 typed characters are cut to the column's length, so applying the filter raises
        // no box at all.
        QTest::keyClicks(form.EditFiltroCodice, QString(3000, u'A'));
        form.ApplicaFiltro();
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
        form.close();
    }
}

TEST(StartUpSignals, SigtermClosesARunningViewerCleanly) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    Installation inst(Access::Server);
    ViewerProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parameter file points at the installation's user database on that server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The viewer's own program folder points at the installation's databases.
    viewer.start(QStringList{QStringLiteral("UTENTE=1"), QStringLiteral("DITTA=01"),
                             QStringLiteral("Nome Server=") + testServerHost(),
                             QStringLiteral("PercorsoDatabase=") + inst.userDb().filePath()},
                 env);
    // Running for sure once it has carried out a phone command addressed to its session.
    QElapsedTimer t;
    // One 60-second budget covers both waits below, because t is never restarted.
    t.start();
    QString sessione;
    while (t.elapsed() < 60000 && viewer.process.state() == QProcess::Running) {
        QTest::qWait(50);
        // Polls until the session generator exists and holds a number above 0, which shows the
        // viewer has drawn its session. GEN_ID with step 0 reads the value without moving it. If
        // the process ends first, the loop stops and the check below prints its standard error.
        if (inst.userDb().scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE "
                                                "RDB$GENERATOR_NAME='IDSESSIONEVIEWER'")) !=
            QStringLiteral("1"))
            continue;
        sessione = inst.userDb().scalar(
            QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER, 0) FROM RDB$DATABASE"));
        if (sessione.toInt() > 0)
            break;
    }
    ASSERT_GT(sessione.toInt(), 0) << viewer.process.readAllStandardError().toStdString();
    // A REFRESHVIEWER command for that session, not yet marked done. The test then waits for the
    // viewer to set the done column to 1.
    inst.userDb().exec(
        QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, COMANDO, "
                       "ESECUZIONECOMANDOAVVENUTA) VALUES (1, CURRENT_TIMESTAMP, %1, "
                       "'REFRESHVIEWER', NULL)")
            .arg(sessione));
    bool eseguito = false;
    while (!eseguito && t.elapsed() < 60000) {
        QTest::qWait(50);
        eseguito = inst.userDb().scalar(
                       QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM COMANDIVIEWER "
                                      "WHERE ID=1")) == QStringLiteral("1");
    }
    ASSERT_TRUE(eseguito);
    // SIGTERM must close the viewer as its close box would: a normal end, code 0, and user 1's
    // page-size choice stored in the archive.
    ASSERT_TRUE(viewer.terminateAndWait(30000));
    EXPECT_EQ(viewer.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.process.exitCode(), 0);
    // Closed as by its close box: the page-size settings were stored.
    EXPECT_EQ(inst.archive().scalar(QStringLiteral("SELECT COUNT(*) FROM TABX WHERE UTENTE=1 AND "
                                                   "NOME='ZOLSCANVIEWER_NUMFOTO'")),
              QStringLiteral("1"));
}
