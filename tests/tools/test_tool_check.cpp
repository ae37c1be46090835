// zolscanctl check: a good installation passes, and each broken one fails on the line that
// names its fault.
#include "ToolProcess.h"

#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::execStatement;
using tooltest::runTool;

namespace {

// A complete embedded installation with one photo and a stand-in viewer executable.
QString makeInstallation(const QTemporaryDir& tmp) {
    // The viewer is a script that only exits 0, so demo has an executable to name.
    const QString viewer = tmp.filePath(QStringLiteral("stand-in"));
    tooltest::writeScript(viewer, QStringLiteral("exit 0\n"));
    const QString dir = tmp.filePath(QStringLiteral("inst"));
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value; on failure the folder is still returned and the later checks fail.
    const auto made = runTool({"demo", dir, "--photos", "1", "--viewer", viewer});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return dir;
}

void appendToIni(const QString& dir, const QString& lines) {
    // Text is added after what the file already holds; callers end each line with \r\n.
    QFile ini(dir + QStringLiteral("/ParametriZolScan.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(lines.toUtf8());
}

void replaceInIni(const QString& dir, const QString& from, const QString& to) {
    QFile ini(dir + QStringLiteral("/ParametriZolScan.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    // Asserting the text first keeps a test from running on an unchanged file; replace then
    // changes every occurrence and the file is rewritten whole.
    ASSERT_TRUE(text.contains(from));
    text.replace(from, to);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text.toUtf8());
}

// Each call attaches afresh with the configured credentials and runs one statement.
void execute(const QString& connection, const QString& sql) {
    fb::Database db;
    db.setDatabaseName(connection);
    db.useConfiguredCredentials();
    db.attach();
    execStatement(db, sql);
}

// Drops the index on the command table that a viewer may have made, when there is one.
void dropCommandIndexes(const QString& connection) {
    // LIST joins the names with commas and TRIM strips their padding; names starting RDB$ are left
    // out. With no index, scalar returns "" and SkipEmptyParts makes the loop drop nothing.
    const QString names = tooltest::scalar(
        connection, "SELECT LIST(TRIM(RDB$INDEX_NAME)) FROM RDB$INDICES WHERE "
                    "RDB$RELATION_NAME='COMANDIVIEWER' AND RDB$INDEX_NAME NOT STARTING 'RDB$'");
    for (const QString& name : names.split(u',', Qt::SkipEmptyParts))
        execute(connection, QStringLiteral("DROP INDEX ") + name);
}

// The line of one item, or "" when the output has none.
QString lineOf(const QString& out, const QString& item) {
    // Matches a whole line: a bracketed tag of capitals or dashes, spaces, the item, then a colon.
    // Item "utente" matches "[OK]     utente: 1 (Demo), ditta 01" but not the "utente e ditta"
    // line, because the colon must follow the item directly; captured(0) is "" when nothing
    // matches.
    const QRegularExpression re(
        QStringLiteral("^\\[[A-Z-]+\\]\\s+%1: .*$").arg(QRegularExpression::escape(item)),
        QRegularExpression::MultilineOption);
    return re.match(out).captured(0);
}

TEST(ToolCheck, AGoodInstallationStartsAndNoSecretIsPrinted) {
    // The temporary folder holds both the viewer script and the installation, and is removed with
    // them when the test ends.
    QTemporaryDir tmp;
    const QString dir = makeInstallation(tmp);
    // Credentials come from the environment, so the check can name their source and the output can
    // be searched for the password.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), QStringLiteral("quillbend"));
    const auto run = runTool({"check", "--dir", dir}, env);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QString out = run.out;
    EXPECT_FALSE(out.contains(QStringLiteral("[ERRORE]"))) << out.toStdString();
    // Each value only has to appear somewhere in its line, so the photo folder line, for one, may
    // go on differently after "scrivibile".
    const struct {
        const char* item;
        QString value;
    } expected[] = {
        {"eseguibile", dir + QStringLiteral("/zolscanviewer")},
        {"file dei parametri", dir + QStringLiteral("/ParametriZolScan.ini")},
        {"utente e ditta", QStringLiteral("UTENTE=1, DITTA=01")},
        {"credenziali dei database", QStringLiteral("ISC_USER e ISC_PASSWORD dall'ambiente")},
        {"database utente", dir + QStringLiteral("/user/user.fdb (motore embedded)")},
        {"utente", QStringLiteral("1 (Demo), ditta 01")},
        {"password per eliminare le foto", QStringLiteral("parametro PasswordEliminaFotoSuViewer")},
        {"parametro archivio", QStringLiteral("Archivio=") + dir + QStringLiteral("/archivio.fdb")},
        {"tabelle dell'archivio",
         QStringLiteral("ZOLITEMPHOTO, ZOLVIEWERCALL, ZOLSCANCONTROL, TABX")},
        {"foto in archivio", QStringLiteral("1")},
        {"ricerca articoli", QStringLiteral("1/DEMO: ARTICOLI.DESCRIZIONE -> CODICE")},
        {"cartella foto", dir + QStringLiteral("/scan/ (leggibile, scrivibile")},
    };
    for (const auto& e : expected) {
        const QString line = lineOf(out, QLatin1String(e.item));
        EXPECT_TRUE(line.startsWith(QStringLiteral("[OK]")))
            << e.item << ": " << line.toStdString();
        EXPECT_TRUE(line.contains(e.value)) << line.toStdString();
    }
    // What opened it, by the database's own answer.
    EXPECT_TRUE(lineOf(out, QStringLiteral("versione Firebird"))
                    .contains(QRegularExpression("motore embedded Firebird \\d+\\.\\d+\\.\\d+ "
                                                 "\\(Engine1\\d\\)")))
        << out.toStdString();
    // lineOf needs the colon right after the item, so this is the line named exactly "motore
    // embedded", not the version line that also contains those words.
    EXPECT_TRUE(lineOf(out, QStringLiteral("motore embedded")).startsWith(QStringLiteral("[OK]")));
    // The viewer makes its command objects at its first start: a warning, not a fault.
    EXPECT_TRUE(
        lineOf(out, QStringLiteral("canale dei comandi")).startsWith(QStringLiteral("[AVVISO]")));
    // The one warning counted here is the command channel line expected just above.
    EXPECT_TRUE(out.trimmed().endsWith(QStringLiteral("Il viewer può partire (avvisi: 1).")))
        << out.toStdString();
    // Neither the database password nor the user's delete password ("demo").
    EXPECT_FALSE(out.contains(QStringLiteral("quillbend")));
    // The pattern is case-sensitive, so "(Demo)" on the user line does not match, and \b keeps
    // longer words that contain demo from matching.
    EXPECT_FALSE(out.contains(QRegularExpression(QStringLiteral("\\bdemo\\b"))));
    // Only reading: no session was drawn, nothing was created.
    EXPECT_EQ(tooltest::scalar(
                  dir + QStringLiteral("/user/user.fdb"),
                  "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='COMANDIVIEWER'"),
              QStringLiteral("0"));
}

TEST(ToolCheck, CommandObjectsAndTheirIndexOnceTheyExist) {
    QTemporaryDir tmp;
    const QString dir = makeInstallation(tmp);
    const QString user = dir + QStringLiteral("/user/user.fdb");
    // send makes the table and generators as the viewer does.
    ASSERT_EQ(runTool({"send", "--dir", dir, "--session", "1", "--command", "APRIVIEWER"}).exitCode,
              1);
    // Any index on the command table is dropped, so the next check sees the table without one and
    // warns.
    dropCommandIndexes(user);
    auto run = runTool({"check", "--dir", dir});
    EXPECT_TRUE(
        lineOf(run.out, QStringLiteral("canale dei comandi")).startsWith(QStringLiteral("[OK]")))
        << run.out.toStdString();
    EXPECT_TRUE(lineOf(run.out, QStringLiteral("indice dei comandi"))
                    .startsWith(QStringLiteral("[AVVISO]")))
        << run.out.toStdString();
    // With an index over both columns the warning turns to OK, and the line names the index and
    // its columns.
    execute(user, QStringLiteral("CREATE INDEX COMANDIVIEWER_PROVA ON COMANDIVIEWER "
                                 "(IDSESSIONEDESTINAZIONE, DATAORA)"));
    run = runTool({"check", "--dir", dir});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(
        lineOf(run.out, QStringLiteral("indice dei comandi")),
        QStringLiteral(
            "[OK]     indice dei comandi: COMANDIVIEWER_PROVA (IDSESSIONEDESTINAZIONE, DATAORA)"));
}

// One row of the table: name labels the case, breakIt damages a fresh installation, item is the
// line to look for and fault the text it must hold.
struct Broken {
    const char* name;
    std::function<void(const QString& dir, const QTemporaryDir& tmp)> breakIt;
    const char* item; // the line that names the fault
    QString fault;    // what it says; "@" stands for the installation folder
};

// gtest calls this to label each parameter with its name.
void PrintTo(const Broken& b, std::ostream* os) {
    *os << b.name;
}

class ToolCheckBroken : public ::testing::TestWithParam<Broken> {};

TEST_P(ToolCheckBroken, FailsOnTheLineThatNamesTheFault) {
    QTemporaryDir tmp;
    const QString dir = makeInstallation(tmp);
    // The damage comes after the demo and before the check.
    GetParam().breakIt(dir, tmp);
    const auto run = runTool({"check", "--dir", dir});
    // Exit code 1 marks an installation with an error.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QString line = lineOf(run.out, QLatin1String(GetParam().item));
    EXPECT_TRUE(line.startsWith(QStringLiteral("[ERRORE]"))) << run.out.toStdString();
    QString fault = GetParam().fault;
    // Example: "@/user/user.fdb" with dir /t/inst becomes "/t/inst/user/user.fdb".
    fault.replace(u'@', dir);
    EXPECT_TRUE(line.contains(fault)) << line.toStdString();
    // Every fault line must also carry a remedy after " -> ".
    EXPECT_TRUE(line.contains(QStringLiteral(" -> "))) << "no remedy: " << line.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Il viewer non parte")));
}

// Root may write into any folder whatever its mode, so a chmod'ed folder would not be
// read-only for it: then a folder of /proc, where nobody can create a file, stands in.
QString readOnlyFolder(const QString& dir) {
    if (::geteuid() == 0)
        return QStringLiteral("/proc/self/");
    // Others get a folder with only read and search for its owner, so the tool, running as that
    // same user, can list it but not create files in it.
    const QString folder = dir + QStringLiteral("/sola-lettura/");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return folder;
}

// Each row makes one fresh installation, breaks one thing in it and expects check to fail on that
// item.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolCheckBroken,
    ::testing::Values(
        Broken{"no parameter file",
               [](const QString& dir, const QTemporaryDir&) {
                   QFile::remove(dir + QStringLiteral("/ParametriZolScan.ini"));
               },
               "file dei parametri",
               QStringLiteral("File ParametriZolScan.ini non trovato (@/ParametriZolScan.ini)")},
        Broken{"wrong user",
               [](const QString& dir, const QTemporaryDir&) {
                   // User 7 is not in the demo's user database.
                   replaceInIni(dir, QStringLiteral("UTENTE=1"), QStringLiteral("UTENTE=7"));
               },
               "utente",
               QStringLiteral("Utente 7 non trovato nello USER.FDB (\"@/user/user.fdb\")")},
        Broken{"user that is no number",
               [](const QString& dir, const QTemporaryDir&) {
                   // A user that is not a number is reported on the "utente e ditta" line, not on
                   // the "utente" line.
                   replaceInIni(dir, QStringLiteral("UTENTE=1"), QStringLiteral("UTENTE=uno"));
               },
               "utente e ditta",
               QStringLiteral("Parametro \"UTENTE\" con valore \"uno\" non valido")},
        Broken{"unreachable server",
               [](const QString& dir, const QTemporaryDir&) {
                   // Port 1 of the loopback: nothing listens there.
                   appendToIni(
                       dir, QStringLiteral(
                                "Nome Server=127.0.0.1/1\r\nPercorsoDatabase=%1/user/user.fdb\r\n")
                                .arg(dir));
               },
               "server 127.0.0.1/1", QStringLiteral("non raggiungibile sulla porta 1")},
        Broken{"no user database",
               [](const QString& dir, const QTemporaryDir&) {
                   // With the user database gone, the embedded engine finds no file.
                   QFile::remove(dir + QStringLiteral("/user/user.fdb"));
               },
               "database utente",
               QStringLiteral("@/user/user.fdb (motore embedded): file non trovato")},
        Broken{
            "company without parameters",
            [](const QString& dir, const QTemporaryDir&) {
                // For company 99 the user's settings give no Archivio value.
                replaceInIni(dir, QStringLiteral("DITTA=01"), QStringLiteral("DITTA=99"));
            },
            "parametro archivio",
            QStringLiteral(
                "Parametro \"Archivio\" non trovato o non valorizzato nel XelvamoIni dell'utente")},
        Broken{"missing table",
               [](const QString& dir, const QTemporaryDir&) {
                   // Dropping a whole table makes the table line list it as missing.
                   execute(dir + QStringLiteral("/archivio.fdb"),
                           QStringLiteral("DROP TABLE ZOLVIEWERCALL"));
               },
               "tabelle dell'archivio", QStringLiteral("mancano ZOLVIEWERCALL")},
        Broken{"missing column",
               [](const QString& dir, const QTemporaryDir&) {
                   // A dropped column is named as table.column in the same line.
                   execute(dir + QStringLiteral("/archivio.fdb"),
                           QStringLiteral("ALTER TABLE ZOLITEMPHOTO DROP NOTE"));
               },
               "tabelle dell'archivio", QStringLiteral("mancano ZOLITEMPHOTO.NOTE")},
        Broken{"photo folder that does not exist",
               [](const QString& dir, const QTemporaryDir&) {
                   // IMAGEPATH then points the photos at a folder that is never made.
                   appendToIni(dir, QStringLiteral("IMAGEPATH=%1/altrove/\r\n").arg(dir));
               },
               "cartella foto",
               QStringLiteral("Directory @/altrove/ non trovata (Parametro \"IMAGEPATH\")")},
        Broken{"read-only photo folder",
               [](const QString& dir, const QTemporaryDir&) {
                   // readOnlyFolder chooses the folder by whether the test runs as root.
                   appendToIni(dir, QStringLiteral("IMAGEPATH=%1\r\n").arg(readOnlyFolder(dir)));
               },
               "cartella foto", QStringLiteral("non scrivibile")},
        Broken{"no viewer executable",
               [](const QString& dir, const QTemporaryDir&) {
                   QFile::remove(dir + QStringLiteral("/zolscanviewer"));
               },
               "eseguibile", QStringLiteral("@/zolscanviewer non trovato o non eseguibile")}));

TEST(ToolCheck, WithoutDirChecksTheToolsOwnFolder) {
    // With no --dir the tool checks the folder holding its own executable, here the build folder.
    const auto run = runTool({QStringLiteral("check")});
    const QString folder = QFileInfo(QStringLiteral(ZSV_TOOL)).absolutePath();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Controllo dell'installazione %1").arg(folder)))
        << run.out.toStdString();
    // The build folder holds no parameter file.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(lineOf(run.out, QStringLiteral("file dei parametri"))
                    .startsWith(QStringLiteral("[ERRORE]")));
}

// Through the loopback server that the test script starts (ZSV_TEST_SERVER).
TEST(ToolCheck, AServerInstallationNamesTheServerAndItsVersion) {
    // Skipped unless the script started a server.
    const QString host = qEnvironmentVariable("ZSV_TEST_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER is not set";
    QTemporaryDir tmp;
    // Mode 0707 lets a process of any other user enter the folder and create files there.
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString dir = tmp.filePath(QStringLiteral("d"));
    const QString viewer = tmp.filePath(QStringLiteral("stand-in"));
    tooltest::writeScript(viewer, QStringLiteral("exit 0\n"));
    ASSERT_EQ(
        runTool({"demo", dir, "--photos", "1", "--server", host, "--viewer", viewer}).exitCode, 0);
    const auto run = runTool({"check", "--dir", dir});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(
        lineOf(run.out, QStringLiteral("server %1").arg(host)).startsWith(QStringLiteral("[OK]")))
        << run.out.toStdString();
    EXPECT_TRUE(lineOf(run.out, QStringLiteral("database utente"))
                    .contains(QStringLiteral("tramite server")));
    // The version line names the server engine and the TCPv4 or TCPv6 protocol it was reached by.
    EXPECT_TRUE(lineOf(run.out, QStringLiteral("versione Firebird"))
                    .contains(QRegularExpression("server Firebird \\d+\\.\\d+\\.\\d+ \\(TCPv[46]\\)")))
        << run.out.toStdString();
    // Databases made through the server are dropped through it, as host:path.
    for (const char* file : {"/user/user.fdb", "/archivio.fdb"})
        tooltest::dropDatabase(host + u':' + dir + QLatin1String(file));
}

// A client that cannot load its embedded engine (here the client's root, FIREBIRD, holds a
// plugins.conf that points both engines at a module that is not there, as when the package is
// missing) cannot open a local path at all: check and the other commands say which engine and
// which package, and never reach the server that may listen on this machine instead.
TEST(ToolCheck, WithoutTheEmbeddedEngineALocalPathIsNeverHandedToAServer) {
    QTemporaryDir tmp;
    const QString dir = makeInstallation(tmp);
    // A client root of its own for FIREBIRD, holding only this plugins.conf.
    const QString root = tmp.filePath(QStringLiteral("client-senza-motore"));
    ASSERT_TRUE(QDir().mkpath(root));
    QFile plugins(root + QStringLiteral("/plugins.conf"));
    ASSERT_TRUE(plugins.open(QIODevice::WriteOnly));
    // Both Engine12 and Engine13 point at a module that does not exist, so neither embedded engine
    // loads, whichever one the client would pick.
    for (const char* engine : {"Engine12", "Engine13"})
        plugins.write(QByteArray("Plugin = ") + engine +
                      " {\n\tModule = $(dir_plugins)/libMotoreAssente\n}\n");
    plugins.close();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    // Either wording is accepted, and the version and engine digits may vary.
    const QRegularExpression missing(
        QStringLiteral("Il motore embedded di Firebird \\d+\\.\\d+ \\(Engine1\\d\\), che apre i "
                       "database locali, (non è installato|non si può caricare)"));
    const QRegularExpression package(QStringLiteral("firebird\\d+\\.\\d+-server-core"));

    const auto check = runTool({"check", "--dir", dir}, env);
    EXPECT_EQ(check.exitCode, 1);
    const QString line = lineOf(check.out, QStringLiteral("motore embedded"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("[ERRORE]"))) << check.out.toStdString();
    EXPECT_TRUE(line.contains(missing)) << line.toStdString();
    EXPECT_TRUE(line.contains(package)) << line.toStdString();
    // With no engine, the user database line gets the [--] tag rather than [ERRORE].
    EXPECT_TRUE(lineOf(check.out, QStringLiteral("database utente"))
                    .startsWith(QStringLiteral("[--]")))
        << check.out.toStdString();

    // The attach itself, as every command makes it.
    const auto session = runTool({"current-session", "--dir", dir}, env);
    // current-session needs an attach too, and must fail with the same engine and package message
    // on standard error.
    EXPECT_NE(session.exitCode, 0);
    EXPECT_TRUE(session.err.contains(missing)) << session.err.toStdString();
    EXPECT_TRUE(session.err.contains(package)) << session.err.toStdString();
}

} // namespace
