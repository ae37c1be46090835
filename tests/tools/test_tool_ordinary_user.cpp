// The programs as an ordinary user runs them on embedded databases: not root, in no group of
// Firebird's, with no step of root's.  A second process on a database the viewer holds is
// refused whatever lock directory it uses, and the database verifies clean afterwards.
#include "OrdinaryUser.h"
#include "ToolProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using tooltest::OrdinaryUser;
using tooltest::runTool;
using tooltest::scalar;

namespace {

const QString kViewer = QStringLiteral(ZSV_BUILD_DIR "/bin/zolscanviewer");

// The programs in a folder of their own, where the user can run them (a build folder may lie
// where the user cannot enter).
void copyPrograms(const QString& dir) {
    QDir().mkpath(dir);
    for (const QString& program : {QStringLiteral(ZSV_TOOL), kViewer}) {
        const QString target = QDir(dir).filePath(QFileInfo(program).fileName());
        ASSERT_TRUE(QFile::copy(program, target)) << target.toStdString();
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
}

QString lineOf(const QString& out, const QString& item) {
    const QRegularExpression re(
        QStringLiteral("^\\[[A-Z-]+\\]\\s+%1: .*$").arg(QRegularExpression::escape(item)),
        QRegularExpression::MultilineOption);
    return re.match(out).captured(0);
}

// The child the process started (the viewer that zolscanctl pick runs), 0 when there is none.
qint64 childOf(qint64 parent) {
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold blanks, the last ')' ends it.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            return pid.toLongLong();
    }
    return 0;
}

// gfix's full validation: empty output and exit code 0 for a sound database.
void expectVerifiedClean(const QString& database) {
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    ASSERT_FALSE(gfix.isEmpty()) << "gfix (firebird*-utils) is needed";
    const auto v = tooltest::runProgram(gfix, {"-v", "-full", "-user", "SYSDBA", database}, {},
                                        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(v.exitCode, 0) << database.toStdString() << ": " << v.out.toStdString()
                             << v.err.toStdString();
    EXPECT_EQ(v.out.trimmed() + v.err.trimmed(), QString()) << database.toStdString();
}

TEST(OrdinaryUser, DemoCheckAndViewerOnEmbeddedDatabasesAndASecondProcessRefused) {
    QTemporaryDir tmp;
    const OrdinaryUser user(tmp.path());
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    copyPrograms(bin);
    user.own(bin);
    const QString ctl = bin + QStringLiteral("/zolscanctl");
    const QString demo = tmp.filePath(QStringLiteral("demo"));

    const auto made = user.run(
        ctl, {"demo", demo, "--photos", "12", "--viewer", bin + QStringLiteral("/zolscanviewer")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const auto checked = user.run(ctl, {"check", "--dir", demo});
    EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString();
    const QString lock = lineOf(checked.out, QStringLiteral("cartella dei lock"));
    EXPECT_TRUE(lock.startsWith(QStringLiteral("[OK]"))) << checked.out.toStdString();
    EXPECT_TRUE(lock.contains(QStringLiteral("(propria dell'utente)"))) << lock.toStdString();

    const QString archive = demo + QStringLiteral("/archivio.fdb");
    const QString userDb = demo + QStringLiteral("/user/user.fdb");
    const QString item = scalar(archive, QStringLiteral("SELECT FIRST 1 CODICEITEM FROM "
                                                        "ZOLITEMPHOTO WHERE STATUS='ATTIVO' "
                                                        "ORDER BY ID"));
    // The viewer started as a calling program starts it: its page of photos shows, and with it
    // the thumbnails it makes.
    QProcess pick;
    pick.setProcessEnvironment(user.environment());
    pick.start(user.program(ctl), user.arguments(ctl, {"pick", "--dir", demo, "--item", item}));
    ASSERT_TRUE(pick.waitForStarted(30000));
    const QDir thumbnails(demo + QStringLiteral("/scan/miniature"));
    QElapsedTimer waited;
    waited.start();
    while (thumbnails.entryList({QStringLiteral("*.tbn")}, QDir::Files).isEmpty() &&
           waited.elapsed() < 120000 && pick.state() == QProcess::Running)
        pick.waitForFinished(100);
    ASSERT_EQ(pick.state(), QProcess::Running) << pick.readAllStandardError().toStdString();
    ASSERT_FALSE(thumbnails.entryList({QStringLiteral("*.tbn")}, QDir::Files).isEmpty());

    // Another process with the engine's common lock directory, as the second process.
    const auto second = runTool({"current-session", "--dir", demo});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_TRUE(second.err.contains(QStringLiteral("è già aperto da un altro processo")))
        << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("chiudere l'altro programma")));
    // The same user, through its own lock directory: check says what to do.
    const auto again = user.run(ctl, {"check", "--dir", demo});
    EXPECT_EQ(again.exitCode, 1);
    const QString refused = lineOf(again.out, QStringLiteral("database utente"));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("[ERRORE]"))) << again.out.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("è già aperto da un altro processo")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral(" -> chiudere l'altro programma")))
        << refused.toStdString();

    // The viewer closes as by its close box.
    const qint64 viewer = childOf(pick.processId());
    ASSERT_GT(viewer, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(viewer), SIGTERM), 0);
    ASSERT_TRUE(pick.waitForFinished(60000));
    EXPECT_EQ(pick.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scalar(archive, QStringLiteral("SELECT COUNT(*) FROM TABX WHERE UTENTE=1 AND "
                                             "NOME='ZOLSCANVIEWER_NUMFOTO'")),
              QStringLiteral("1"));
    EXPECT_EQ(scalar(userDb, QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER, 0) FROM "
                                            "RDB$DATABASE")),
              QStringLiteral("1"));
    expectVerifiedClean(userDb);
    expectVerifiedClean(archive);
}

// A bare installation, as the package leaves it: check is run, and every command it suggests
// is run as printed, until the viewer can start.
TEST(OrdinaryUser, EveryCheckSuggestionRunsAsPrintedOnABareInstallation) {
    QTemporaryDir tmp;
    const OrdinaryUser user(tmp.path());
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const QString inst = tmp.filePath(QStringLiteral("zolscanviewer"));
    copyPrograms(inst);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZSV_EXAMPLE_INI),
                            inst + QStringLiteral("/ParametriZolScan.ini.esempio")));
    user.own(tmp.path());
    QProcessEnvironment path;
    path.insert(QStringLiteral("PATH"), inst + u':' + qEnvironmentVariable("PATH"));
    const QString ctl = inst + QStringLiteral("/zolscanctl");
    // A suggested command ends its line, after ": ".
    const QRegularExpression suggestion(
        QStringLiteral("^\\[(?:ERRORE|AVVISO)\\] .* -> .*: ((?:zolscanctl|cp|mkdir) .+)$"),
        QRegularExpression::MultilineOption);
    QStringList done;
    tooltest::ToolRun check;
    for (int round = 0; round < 12; ++round) {
        check = user.run(ctl, {"check"}, {}, path);
        const auto m = suggestion.match(check.out);
        if (!m.hasMatch())
            break;
        const QString command = m.captured(1);
        ASSERT_FALSE(done.contains(command)) << "suggested again: " << command.toStdString() << "\n"
                                             << check.out.toStdString();
        done << command;
        // The delete password is read from standard input.
        const auto ran = user.run(QStringLiteral("/bin/sh"), {"-c", command}, "segreta\n", path);
        ASSERT_EQ(ran.exitCode, 0) << command.toStdString() << "\n"
                                   << ran.err.toStdString() << "\n"
                                   << check.out.toStdString();
    }
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_FALSE(check.out.contains(QStringLiteral("[ERRORE]"))) << check.out.toStdString();
    const QString all = done.join(u'\n');
    for (const char* step :
         {"cp ", "zolscanctl create-user ", "zolscanctl add-user ", "zolscanctl create-archive ",
          "zolscanctl delete-password ", "mkdir -p "})
        EXPECT_TRUE(all.contains(QLatin1String(step))) << step << " not suggested:\n"
                                                       << all.toStdString();
    EXPECT_EQ(scalar(inst + QStringLiteral("/user/user.fdb"),
                     QStringLiteral("SELECT VALORE FROM TABXELVAMO WHERE UTENTE=1 AND "
                                    "INTESTAZIONE='01' AND "
                                    "PARAMETRO='PasswordEliminaFotoSuViewer'")),
              QStringLiteral("segreta"));
    EXPECT_TRUE(lineOf(check.out, QStringLiteral("password per eliminare le foto"))
                    .startsWith(QStringLiteral("[OK]")));
}

// The programs in `inst`, a parameter file naming user 1 of company 01, all of it the user's,
// and the user database made by the user with zolscanctl.  False when a step failed.
bool installaConUtente(const OrdinaryUser& user, const QTemporaryDir& tmp, const QString& inst) {
    copyPrograms(inst);
    QFile ini(inst + QStringLiteral("/ParametriZolScan.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[CONFIG]\r\nUTENTE=1\r\nDITTA=01\r\n");
    ini.close();
    user.own(tmp.path());
    return user.run(inst + QStringLiteral("/zolscanctl"),
                    {"create-user", inst + QStringLiteral("/user/user.fdb")})
               .exitCode == 0;
}

// A lock directory the engine cannot use: the start-up text keeps its first lines and then
// names the directory and what to do; check says the same.
TEST(OrdinaryUser, ALockDirectoryThatCannotBeUsedIsNamedWithWhatToDo) {
    QTemporaryDir tmp;
    const OrdinaryUser user(tmp.path());
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const QString inst = tmp.filePath(QStringLiteral("inst"));
    ASSERT_TRUE(installaConUtente(user, tmp, inst));
    const QString ctl = inst + QStringLiteral("/zolscanctl");
    // Root's, or closed to its own user.
    const QString closed = tmp.filePath(QStringLiteral("chiusa"));
    QDir().mkpath(closed);
    QFile::setPermissions(closed, ::geteuid() == 0
                                      ? QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner
                                      : QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcessEnvironment lock;
    lock.insert(QStringLiteral("FIREBIRD_LOCK"), closed);

    const auto viewer = user.run(inst + QStringLiteral("/zolscanviewer"), {}, {}, lock);
    EXPECT_EQ(viewer.exitCode, 0);
    const QString expected =
        QStringLiteral("Esecuzione non consentita:\r\nErrore nei parametri di "
                       "ParametriZolScan.ini\r\nFallita connessione USER.FDB\r\nIl motore "
                       "embedded non può usare la cartella dei lock %1 (da FIREBIRD_LOCK): "
                       "FIREBIRD_LOCK deve indicare una cartella dell'utente")
            .arg(closed);
    EXPECT_TRUE(viewer.err.contains(expected)) << viewer.err.toStdString();

    const auto check = user.run(ctl, {"check", "--dir", inst}, {}, lock);
    EXPECT_EQ(check.exitCode, 1);
    const QString line = lineOf(check.out, QStringLiteral("cartella dei lock"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("[ERRORE]"))) << check.out.toStdString();
    EXPECT_TRUE(line.contains(closed) &&
                line.contains(QStringLiteral(" -> FIREBIRD_LOCK deve indicare")))
        << line.toStdString();
    EXPECT_TRUE(lineOf(check.out, QStringLiteral("database utente"))
                    .contains(QStringLiteral("non può usare la cartella dei lock")))
        << check.out.toStdString();
}

// A database file the user may not open is told apart from one that is not there, by check and
// by the viewer's start-up.
TEST(OrdinaryUser, AForbiddenDatabaseIsToldFromAMissingOne) {
    QTemporaryDir tmp;
    const OrdinaryUser user(tmp.path());
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const QString inst = tmp.filePath(QStringLiteral("inst"));
    ASSERT_TRUE(installaConUtente(user, tmp, inst));
    const QString ctl = inst + QStringLiteral("/zolscanctl");
    const QString db = inst + QStringLiteral("/user/user.fdb");

    const struct {
        const char* name;
        std::function<void()> breakIt;
        const char* check;  // in check's line of the user database
        const char* viewer; // the viewer's reason line starts so; "": the missing file's
    } cases[] = {
        {"no rights on the file", [&] { QFile::setPermissions(db, QFileDevice::Permissions()); },
         "l'utente non ha il permesso di aprirlo",
         "L'utente non ha il permesso di aprire il database"},
        {"no file",
         [&] {
             QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             ASSERT_TRUE(QFile::rename(db, db + QStringLiteral(".altrove")));
         },
         "file non trovato", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        const auto check = user.run(ctl, {"check", "--dir", inst});
        EXPECT_EQ(check.exitCode, 1);
        const QString line = lineOf(check.out, QStringLiteral("database utente"));
        EXPECT_TRUE(line.startsWith(QStringLiteral("[ERRORE]"))) << check.out.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.check))) << line.toStdString();
        const auto viewer = user.run(inst + QStringLiteral("/zolscanviewer"), {});
        const QString reason = *c.viewer ? QString::fromUtf8(c.viewer)
                                         : QStringLiteral("Il database %1 non esiste").arg(db);
        EXPECT_TRUE(viewer.err.contains(QStringLiteral("Fallita connessione USER.FDB\r\n") + reason))
            << viewer.err.toStdString();
    }
}

} // namespace
