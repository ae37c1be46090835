// zolscanctl demo makes an installation the other subcommands (and the viewer) can use; pick
// plays the calling program around a stand-in viewer.
#include "ToolProcess.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tooltest::runTool;
using tooltest::scalar;

namespace {

// The number of photo rows demo is asked for. The rows are checked by ID from 1 to kPhotos.
constexpr int kPhotos = 12;

// One small installation for the whole suite: making it is the slow part.
class DemoInstallation : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The temporary folder is held by pointer so it can
    // be made here and removed in TearDownTestSuite. made_ is not asserted here; each test checks
    // it instead, so a failed demo shows up in every test.
    static void SetUpTestSuite() {
        tmp_ = new QTemporaryDir;
        dir_ = tmp_->filePath(QStringLiteral("demo"));
        viewer_ = tmp_->filePath(QStringLiteral("stand-in"));
        // The viewer script only exits 0, and demo copies it into the installation.
        tooltest::writeScript(viewer_, QStringLiteral("exit 0\n"));
        made_ = runTool({"demo", dir_, "--photos", QString::number(kPhotos), "--viewer", viewer_});
    }
    // Deleting the QTemporaryDir removes the folder and everything demo wrote into it.
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    static QString archive() { return dir_ + QStringLiteral("/archivio.fdb"); }
    static QString user() { return dir_ + QStringLiteral("/user/user.fdb"); }

    // Inline static members need no definition outside the class.
    static inline QTemporaryDir* tmp_ = nullptr;
    static inline QString dir_;
    static inline QString viewer_;
    static inline tooltest::ToolRun made_;
};

TEST_F(DemoInstallation, IniNamesUserCompanyAndLookup) {
    ASSERT_EQ(made_.exitCode, 0) << made_.err.toStdString();
    const zsv::IniFile ini(dir_ + QStringLiteral("/ParametriZolScan.ini"));
    const QString c = QStringLiteral("CONFIG");
    EXPECT_EQ(ini.value(c, "UTENTE"), QStringLiteral("1"));
    EXPECT_EQ(ini.value(c, "DITTA"), QStringLiteral("01"));
    EXPECT_EQ(ini.value(c, "CERCAVIEWER_CODICESITUAZIONE"), QStringLiteral("1"));
    EXPECT_EQ(ini.value(c, "CERCAVIEWER_CONTROLLOCODICE"), QStringLiteral("DEMO"));
    // Without --server, "Nome Server" is absent; DemoServer checks that the key appears when a
    // server is given.
    EXPECT_FALSE(ini.contains(c, "Nome Server")); // embedded
}

TEST_F(DemoInstallation, UserParametersPointAtTheArchive) {
    ASSERT_EQ(made_.exitCode, 0);
    const QString param = QStringLiteral(
        "SELECT VALORE FROM TABXELVAMO WHERE UTENTE=1 AND INTESTAZIONE='01' AND PARAMETRO='%1'");
    // Archivio must be exactly the path of the archive demo made, so the viewer can open it from
    // the user's parameters.
    EXPECT_EQ(scalar(user(), param.arg("Archivio")), archive());
    EXPECT_EQ(scalar(user(), param.arg("PasswordEliminaFotoSuViewer")), QStringLiteral("demo"));
    EXPECT_EQ(scalar(user(), "SELECT NOMEUTENTE||'|'||DITTA FROM UTENTI WHERE CODICE=1"),
              QStringLiteral("Demo|01"));
}

TEST_F(DemoInstallation, ArchiveHoldsPhotosLookupAndSituation) {
    ASSERT_EQ(made_.exitCode, 0);
    // Combined with the orphan check below, the equal counts mean every ARTICOLI code has at least
    // one photo row.
    EXPECT_EQ(scalar(archive(), "SELECT COUNT(*) FROM ZOLITEMPHOTO"), QString::number(kPhotos));
    EXPECT_EQ(scalar(archive(), "SELECT COUNT(DISTINCT CODICEITEM) FROM ZOLITEMPHOTO"),
              scalar(archive(), "SELECT COUNT(*) FROM ARTICOLI"));
    EXPECT_EQ(scalar(archive(), "SELECT COUNT(*) FROM ZOLITEMPHOTO P WHERE NOT EXISTS "
                                "(SELECT 1 FROM ARTICOLI A WHERE A.CODICE=P.CODICEITEM)"),
              QStringLiteral("0"));
    // The ZOLSCANCONTROL row is looked up by the same CODICESITUAZIONE and CONTROLLOCODICE values
    // the ini carries.
    EXPECT_EQ(scalar(archive(), "SELECT TABELLARICERCA||'|'||CAMPORICERCA||'|'||CAMPORITORNO||'|'||"
                                "IMAGEPATH FROM ZOLSCANCONTROL WHERE CODICESITUAZIONE=1 AND "
                                "CONTROLLOCODICE='DEMO'"),
              QStringLiteral("ARTICOLI|DESCRIZIONE|CODICE|") + dir_ + QStringLiteral("/scan/"));
}

// Each row's file is resolved the way the test expects the viewer to resolve it. An empty
// PERCORSOFOTO falls back to the scan folder, and a NOMEFILE without a dot gets ".jpg". A null
// QImage means the file is absent or cannot be decoded.
TEST_F(DemoInstallation, EveryRowHasItsJpegButTheMissingOne) {
    ASSERT_EQ(made_.exitCode, 0);
    int present = 0;
    QStringList missing;
    for (int id = 1; id <= kPhotos; ++id) {
        const QString row =
            QStringLiteral("SELECT %1 FROM ZOLITEMPHOTO WHERE ID=") + QString::number(id);
        QString folder = scalar(archive(), row.arg("PERCORSOFOTO"));
        if (folder.isEmpty())
            folder = dir_ + QStringLiteral("/scan/");
        QString name = scalar(archive(), row.arg("NOMEFILE"));
        if (!name.contains(u'.'))
            name += QStringLiteral(".jpg");
        const QImage image(QDir(folder).filePath(name));
        if (image.isNull())
            missing << name;
        else
            ++present;
    }
    EXPECT_EQ(missing, QStringList{QStringLiteral("IMG_0009.jpg")});
    EXPECT_EQ(present, kPhotos - 1);
    // These two checks expect one landscape picture at 4032x3024 and one portrait picture at
    // 1200x1600.
    EXPECT_EQ(QImage(dir_ + QStringLiteral("/scan/IMG_0003.jpg")).size(), QSize(4032, 3024));
    EXPECT_EQ(QImage(dir_ + QStringLiteral("/scan/IMG_0008.jpg")).size(), QSize(1200, 1600));
}

TEST_F(DemoInstallation, ViewerIsACopyNotALink) {
    ASSERT_EQ(made_.exitCode, 0);
    // The copy must be a regular, executable, non-link file with the same bytes as the script
    // passed with --viewer.
    const QFileInfo copy(dir_ + QStringLiteral("/zolscanviewer"));
    EXPECT_TRUE(copy.isFile());
    EXPECT_FALSE(copy.isSymLink());
    EXPECT_TRUE(copy.isExecutable());
    QFile a(copy.filePath()), b(viewer_);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(DemoInstallation, SecondRunNeedsForce) {
    ASSERT_EQ(made_.exitCode, 0);
    // Without --force, demo refuses an existing folder with exit 2, and the photo count stays at
    // kPhotos.
    const auto refused = runTool({"demo", dir_, "--photos", "3"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--force")));
    EXPECT_EQ(scalar(archive(), "SELECT COUNT(*) FROM ZOLITEMPHOTO"), QString::number(kPhotos));
}

// With --dir, send and current-session find the user database through the ini.
TEST_F(DemoInstallation, SendAndCurrentSessionReadTheIni) {
    ASSERT_EQ(made_.exitCode, 0);
    const QStringList send{"send",      "--dir",      dir_,     "--session", "9",
                           "--command", "APRIVIEWER", "--wait", "0"};
    // No viewer ever started here: session 9 was never drawn.
    const auto refused = runTool(send);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("nessun viewer ha la sessione 9")))
        << refused.err.toStdString();
    // The refused send made the generator. Adding 9 to its value of 0 makes 9 the latest drawn
    // session, so the second send is accepted.
    ASSERT_EQ(scalar(user(), "SELECT GEN_ID(IDSESSIONEVIEWER, 9) FROM RDB$DATABASE"),
              QStringLiteral("9"));
    const auto sent = runTool(send);
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // With --wait 0, send prints only the new command id, which is used here to find its row.
    EXPECT_EQ(scalar(user(),
                     QStringLiteral("SELECT IDSESSIONEDESTINAZIONE FROM COMANDIVIEWER WHERE ID=%1")
                         .arg(sent.out.trimmed())),
              QStringLiteral("9"));
    const auto current = runTool({"current-session", "--dir", dir_});
    EXPECT_EQ(current.exitCode, 0);
    EXPECT_EQ(current.out, QStringLiteral("9\n"));
}

struct PickCase {
    int viewerExit;     // -1: the stand-in is killed by a signal
    const char* choice; // what the stand-in writes into IDFOTOSCELTA; "" nothing
    bool viewOnly;
    const char* viewerSays; // what the stand-in prints on standard error; "" nothing
    int exitCode;           // pick's
    const char* printed;    // pick's standard output, one line; "" nothing
    const char* said;       // in pick's standard error; "" nothing expected
    const char* rowChoice;  // IDFOTOSCELTA afterwards, "" for NULL
};

void PrintTo(const PickCase& c, std::ostream* os) {
    *os << "viewer exit " << c.viewerExit << (c.viewOnly ? " view-only" : "") << ": " << c.exitCode
        << " " << c.printed << c.said;
}

// Inherits the fixture so every row shares the one installation; WithParamInterface supplies
// GetParam().
class Pick : public DemoInstallation, public ::testing::WithParamInterface<PickCase> {};

TEST_P(Pick, RegistersRunsTheViewerAndReportsHowTheCallEnded) {
    ASSERT_EQ(made_.exitCode, 0);
    // isql-fb is needed because the viewer script writes the chosen photo into the archive with
    // it.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    ASSERT_FALSE(isql.isEmpty()) << "isql-fb (firebird*-utils) is needed";
    const PickCase& c = GetParam();
    const QString argsFile = tmp_->filePath(QStringLiteral("args.txt"));
    // Removing the file first means a file left by an earlier row cannot satisfy the argument
    // check.
    QFile::remove(argsFile);
    // The stand-in can write only if the tool let go of the embedded archive.
    QString body = QStringLiteral("echo \"$@\" > '%1'\n").arg(argsFile);
    // The viewer's third argument is "ZOLVIEWERCALL=<id>", and sed strips the prefix to leave the
    // id. If isql fails, the script exits 9, which no row expects.
    if (*c.choice)
        body += QStringLiteral(
                    "id=$(echo \"$3\" | sed 's/ZOLVIEWERCALL=//')\n"
                    "echo \"UPDATE ZOLVIEWERCALL SET IDFOTOSCELTA=%1 WHERE ID=$id; COMMIT;\" | "
                    "'%2' -q -user SYSDBA '%3' || exit 9\n")
                    .arg(QLatin1String(c.choice), isql, archive());
    // As the viewer prints a refused start-up: the box's text, CR LF and all.
    if (*c.viewerSays)
        body += QStringLiteral("printf '%1\\n' >&2\n").arg(QString::fromUtf8(c.viewerSays));
    // "kill -9 $$" kills the script's own shell, so the viewer ends by a signal instead of an exit
    // code.
    body += c.viewerExit < 0 ? QStringLiteral("kill -9 $$\n")
                             : QStringLiteral("exit %1\n").arg(c.viewerExit);
    const QString standIn = tmp_->filePath(QStringLiteral("pick-viewer"));
    tooltest::writeScript(standIn, body);

    QStringList args{"pick",  "--dir", dir_,       "--item", "ART-1001",
                     "--ext", "A",     "--viewer", standIn};
    if (c.viewOnly)
        args << QStringLiteral("--view-only");
    const auto run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // A non-empty printed value is expected as exactly one line; an empty one means nothing on
    // standard output.
    EXPECT_EQ(run.out, *c.printed ? QString::fromUtf8(c.printed) + u'\n' : QString());
    if (*c.said) {
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
    }
    // What the viewer printed passes through.
    if (*c.viewerSays) {
        EXPECT_TRUE(run.err.contains(QStringLiteral("Esecuzione non consentita:\r\n")))
            << run.err.toStdString();
    }

    // MAX(ID) is the call pick registered in this row, since rows run one after another on the
    // shared archive.
    const QString id = scalar(archive(), "SELECT MAX(ID) FROM ZOLVIEWERCALL");
    QFile recorded(argsFile);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The viewer is started with user, company and call id. The user and company match the ini's
    // UTENTE and DITTA.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()).trimmed(),
              QStringLiteral("UTENTE=1 DITTA=01 ZOLVIEWERCALL=") + id);
    const QString row = QStringLiteral("SELECT %1 FROM ZOLVIEWERCALL WHERE ID=") + id;
    EXPECT_EQ(scalar(archive(), row.arg("OPERATORE||'|'||CODICEITEM||'|'||ESTENSIONECODICE")),
              QStringLiteral("1|ART-1001|A"));
    // In view-only rows IDFOTOSCELTA holds -1 even though the viewer wrote nothing. In other rows
    // without a choice it stays NULL, shown as "".
    EXPECT_EQ(scalar(archive(), row.arg("IDFOTOSCELTA")), QString::fromUtf8(c.rowChoice));
}

// kNotStarted repeats the viewer's message on one line, with its CR LF replaced by a single space.
const char* const kRefused = "Esecuzione non consentita:\\r\\nUtente 1 non trovato";
const char* const kNotStarted =
    "zolscanctl pick: il viewer non è partito: Esecuzione non consentita: Utente 1 non trovato";

// A choice written with exit 0 gives exit 0. Exit 1 gives 1 ("Chiamata annullata"). Any other
// ending without a choice gives 4, including exit 0, exit 3 and a signal. View-only with exit 0
// gives 0. A refused start-up gives 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Pick,
    ::testing::Values(
        PickCase{0, "7", false, "", 0, "Foto scelta: 7", "", "7"},
        PickCase{1, "", false, "", 1, "Chiamata annullata", "", ""},
        PickCase{0, "", false, "", 4,
                 "Nessuna foto scelta: il viewer è stato chiuso senza scriverne una", "", ""},
        PickCase{0, "", true, "", 0, "Consultazione terminata", "", "-1"},
        PickCase{3, "", false, "", 4, "Nessuna foto scelta: il viewer è terminato con il codice 3",
                 "", ""},
        PickCase{-1, "", false, "", 4, "Nessuna foto scelta: il viewer è terminato in modo anomalo",
                 "", ""},
        // A refused start-up ends the viewer with 0, as a close does: its words tell them apart.
        PickCase{0, "", false, kRefused, 3, "", kNotStarted, ""},
        PickCase{0, "", true, kRefused, 3, "", kNotStarted, "-1"}));

// A viewer path that does not exist gives exit 3 and one error line. The unchanged call count
// shows that no ZOLVIEWERCALL row was added.
TEST_F(DemoInstallation, PickWithAViewerThatCannotRunSaysSoAndRegistersNothing) {
    ASSERT_EQ(made_.exitCode, 0);
    const QString before = scalar(archive(), "SELECT COUNT(*) FROM ZOLVIEWERCALL");
    const QString missing = tmp_->filePath(QStringLiteral("nessun-viewer"));
    const auto run = runTool({"pick", "--dir", dir_, "--item", "ART-1001", "--viewer", missing});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err.trimmed(),
              QStringLiteral("zolscanctl pick: il viewer non è partito: %1 non trovato o non "
                             "eseguibile")
                  .arg(missing));
    EXPECT_EQ(scalar(archive(), "SELECT COUNT(*) FROM ZOLVIEWERCALL"), before);
}

// Uses its own folder so that --force does not rebuild the suite's shared installation. After the
// rerun, the archive holds 2 rows, and IMG_0004.jpg from the first run is gone.
TEST(DemoForce, RemakesTheInstallation) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("d"));
    ASSERT_EQ(runTool({"demo", dir, "--photos", "4"}).exitCode, 0);
    const auto again = runTool({"demo", dir, "--photos", "2", "--force"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(scalar(dir + QStringLiteral("/archivio.fdb"), "SELECT COUNT(*) FROM ZOLITEMPHOTO"),
              QStringLiteral("2"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/scan/IMG_0004.jpg")));
}

// Through the loopback server that the test script starts (ZSV_TEST_SERVER).
TEST(DemoServer, IniAndParametersUseTheServer) {
    const QString host = qEnvironmentVariable("ZSV_TEST_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER is not set";
    QTemporaryDir tmp;
    // The folder is opened to other users so the server, which creates the database files itself,
    // can write in it.
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString dir = tmp.filePath(QStringLiteral("d"));
    const auto made = runTool({"demo", dir, "--photos", "3", "--server", host});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const zsv::IniFile ini(dir + QStringLiteral("/ParametriZolScan.ini"));
    EXPECT_EQ(ini.value("CONFIG", "Nome Server"), host);
    EXPECT_EQ(ini.value("CONFIG", "PercorsoDatabase"), dir + QStringLiteral("/user/user.fdb"));
    // host:path is the connection string that reaches the database through the server.
    const QString userDb = host + u':' + dir + QStringLiteral("/user/user.fdb");
    EXPECT_EQ(scalar(userDb, "SELECT VALORE FROM TABXELVAMO WHERE PARAMETRO='Archivio'"),
              host + u':' + dir + QStringLiteral("/archivio.fdb"));
    // A first send makes the command objects and finds no session 2 yet.
    EXPECT_EQ(
        runTool({"send", "--dir", dir, "--session", "2", "--command", "REFRESHVIEWER"}).exitCode,
        1);
    ASSERT_EQ(scalar(userDb, "SELECT GEN_ID(IDSESSIONEVIEWER, 2) FROM RDB$DATABASE"),
              QStringLiteral("2"));
    const auto sent = runTool(
        {"send", "--dir", dir, "--session", "2", "--command", "REFRESHVIEWER", "--wait", "0"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(scalar(userDb, "SELECT COMANDO FROM COMANDIVIEWER WHERE ID=" + sent.out.trimmed()),
              QStringLiteral("REFRESHVIEWER"));
    // The delete password reaches the same database through the server.
    const auto password = tooltest::runToolWithInput({"delete-password", "--dir", dir}, "nuova\n");
    ASSERT_EQ(password.exitCode, 0) << password.err.toStdString();
    EXPECT_EQ(scalar(userDb, "SELECT VALORE FROM TABXELVAMO WHERE "
                             "PARAMETRO='PasswordEliminaFotoSuViewer'"),
              QStringLiteral("nuova"));
    // The server made these files: let it remove them too.
    for (const char* file : {"/user/user.fdb", "/archivio.fdb"})
        tooltest::dropDatabase(host + u':' + dir + QLatin1String(file));
}

} // namespace
