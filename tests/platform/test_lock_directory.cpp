// The embedded engine's lock directory: which one a process takes, and that a private one is
// made safely; how a failed attach is told to the user.
#include "platform/AttachFailure.h"
#include "platform/FbDatabase.h"
#include "platform/LockDirectory.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Someone else: folders of another user can only be handed over by root.
constexpr unsigned kOther = 4242;

// ASSERT_TRUE in a void helper returns only from the helper, so a failed open fails the test but
// the caller goes on. The QFile closes when f leaves scope, so the text is on disk before choose()
// reads it.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Uses lstat rather than stat, so a symbolic link reports its own owner and not its target's. An
// lstat failure yields ~0U, so a missing folder fails the comparison with geteuid() instead of
// looking like a real owner.
unsigned ownerOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : ~0U;
}

// Masks with 07777 to keep only the permission, setuid, setgid and sticky bits and drop the
// file-type bits, so a directory made 0700 compares equal to 0700U. A failed lstat gives 0, which
// the expected 0700 never matches.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// One row of the table: how to build the environment under a temporary folder, and the source,
// path and note that choose() must return for it.
struct Choice {
    const char* name;
    QByteArray config;                             // firebird.conf; "-" for none
    std::function<void(const QString& tmp)> setUp; // prepares the temp folder; "%1" is the user
    bool runtimeDir;                               // XDG_RUNTIME_DIR given
    bool needsRoot;                                // hands a folder to another user
    // The source choose() is expected to report for this row.
    fb::LockDirectory::Source source;
    const char* where; // path below the temp folder ("%1": the user), "" for the engine's own
    const char* note;  // part of the note, "" for none
};

// Google Test finds this overload by argument-dependent lookup and prints the row's name in test
// names and failures instead of a byte dump of the struct.
void PrintTo(const Choice& c, std::ostream* os) {
    *os << c.name;
}

// Value-parameterised fixture: each Choice in the table below runs ForAnOrdinaryUser once.
class LockDirectoryChoice : public ::testing::TestWithParam<Choice> {};

// For the user running the test, taken as an ordinary one.
TEST_P(LockDirectoryChoice, ForAnOrdinaryUser) {
    const Choice& c = GetParam();
    // The effective user is both the owner the made folder must have and the number that replaces
    // "%1" in expected paths.
    const unsigned me = ::geteuid();
    // Rows that chown a folder to kOther can only be set up by root, since an ordinary user cannot
    // give files away; elsewhere they are skipped.
    if (c.needsRoot && me != 0)
        GTEST_SKIP() << "folders of another user can only be made by root";
    QTemporaryDir tmp;
    // The runtime folder starts private (0700), so by default it is acceptable. Rows that open it
    // to others or give it away change it later in setUp.
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    // The temporary folder, sticky and open to all as /tmp is.
    const QString temp = tmp.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    // Set by chmod after mkpath because mkpath's mode is reduced by the umask, which would clear
    // the sticky bit and the write rights for others.
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    // The path is passed to choose() even when the row's "-" leaves the file unwritten, so that
    // row sees a configuration that cannot be read.
    const QString conf = tmp.filePath(QStringLiteral("firebird.conf"));
    if (c.config != "-")
        writeFile(conf, c.config);
    // Runs after the folders and firebird.conf exist, so it can change their modes or owners, or
    // add files beside firebird.conf for include lines to find.
    if (c.setUp)
        c.setUp(tmp.path());

    // Only runtimeDir varies with the row. environment and superUser are not set here; the next
    // test covers them.
    fb::LockDirectory::Inputs in;
    in.effectiveUser = me;
    // An empty path stands for no XDG_RUNTIME_DIR, which sends choose() to the temporary folder in
    // the rows that expect "tmp/…-%1".
    in.runtimeDir = c.runtimeDir ? runtime : QString();
    in.tempDir = temp;
    in.engineConfig = conf;
    const fb::LockDirectory d = fb::LockDirectory::choose(in);
    // On a wrong source, describe() and note() are printed to show why choose() decided as it did.
    EXPECT_EQ(d.source(), c.source) << d.describe().toStdString() << d.note().toStdString();
    // Rows naming a path check the folder that choose() made or repaired: owned by the user, mode
    // exactly 0700, and a real directory rather than a link. For example, the row that leaves the
    // folder at 0777 expects it tightened to 0700.
    if (*c.where) {
        // arg(me) fills "%1": for user 1000, "tmp/…-%1" becomes "tmp/…-1000" under the temporary
        // folder.
        const QString expected = tmp.filePath(QString::fromLatin1(c.where).arg(me));
        EXPECT_EQ(d.path(), expected);
        EXPECT_EQ(ownerOf(expected), me);
        EXPECT_EQ(modeOf(expected), 0700U);
        EXPECT_TRUE(QFileInfo(expected).isDir() && !QFileInfo(expected).isSymLink());
    } else {
        // Rows with an empty where expect the engine's own default folder.
        EXPECT_EQ(d.path(), fb::LockDirectory::engineDefault());
    }
    // QString::contains is true for an empty needle, so rows with no note also get the strict
    // check below that the note is empty.
    EXPECT_TRUE(d.note().contains(QString::fromUtf8(c.note))) << d.note().toStdString();
    if (!*c.note) {
        EXPECT_TRUE(d.note().isEmpty()) << d.note().toStdString();
    }
}

// The ServerMode line is commented out, so no mode is set. The rows using this text expect a
// Private folder, which shows that a commented Classic line is ignored and an unset mode is taken
// as Super.
const QByteArray kSuper = "# ServerMode = Classic\nDefaultDbCachePages = 2048\n";

// "%1" in a set-up's path stands for the user.
QByteArray mine(const QString& tmp, const char* rest) {
    // Returns the path in the filesystem encoding for the POSIX calls in the set-up lambdas. rest
    // is appended directly, so it must begin with "/".
    return QFile::encodeName(tmp + QString::fromLatin1(rest).arg(::geteuid()));
}

// The rows run from private folders (runtime, then temporary), through unsafe existing ones that
// are closed or refused, to configurations whose ServerMode, set directly or through include,
// sends choose() to the engine's shared folder. An unreadable file or include, or an include loop,
// also leaves the mode unknown and falls back to Engine with a note.
INSTANTIATE_TEST_SUITE_P(
    Table, LockDirectoryChoice,
    ::testing::Values(
        Choice{"Super by default: the runtime folder", kSuper, nullptr, true, false,
               fb::LockDirectory::Source::Private, "run/zolscanviewer-firebird", ""},
        Choice{"Super named: the runtime folder", "ServerMode = super\n", nullptr, true, false,
               fb::LockDirectory::Source::Private, "run/zolscanviewer-firebird", ""},
        Choice{"no runtime folder: the temporary one", kSuper, nullptr, false, false,
               fb::LockDirectory::Source::Private, "tmp/zolscanviewer-firebird-%1", ""},
        Choice{"a runtime folder open to others is passed over", kSuper,
               [](const QString& tmp) { ::chmod(mine(tmp, "/run").constData(), 0755); }, true,
               false, fb::LockDirectory::Source::Private, "tmp/zolscanviewer-firebird-%1", ""},
        Choice{"a runtime folder of another user is passed over", kSuper,
               [](const QString& tmp) { ::chown(mine(tmp, "/run").constData(), kOther, kOther); },
               true, true, fb::LockDirectory::Source::Private, "tmp/zolscanviewer-firebird-%1", ""},
        Choice{"a folder of the user's left open is closed", kSuper,
               [](const QString& tmp) {
                   // chmod follows mkdir because mkdir's 0777 is reduced by the umask. The row
                   // expects Private with mode 0700, so a folder the user already owns is
                   // tightened rather than refused.
                   const QByteArray d = mine(tmp, "/tmp/zolscanviewer-firebird-%1");
                   ::mkdir(d.constData(), 0777);
                   ::chmod(d.constData(), 0777);
               },
               false, false, fb::LockDirectory::Source::Private, "tmp/zolscanviewer-firebird-%1",
               ""},
        Choice{"a link planted in its place is refused", kSuper,
               [](const QString& tmp) {
                   // A symbolic link named like the private folder, pointing to a real directory.
                   // The row expects Engine with a note, so the link is not followed even though
                   // its target is a folder.
                   QDir().mkpath(tmp + "/elsewhere");
                   ::symlink(QFile::encodeName(tmp + "/elsewhere").constData(),
                             mine(tmp, "/tmp/zolscanviewer-firebird-%1").constData());
               },
               false, false, fb::LockDirectory::Source::Engine, "", "non è una cartella"},
        Choice{"a folder of another user in its place is refused", kSuper,
               [](const QString& tmp) {
                   // Made 0700 but owned by kOther, so only the owner differs from an acceptable
                   // folder; the chown needs root, hence needsRoot.
                   const QByteArray d = mine(tmp, "/tmp/zolscanviewer-firebird-%1");
                   ::mkdir(d.constData(), 0700);
                   ::chown(d.constData(), kOther, kOther);
               },
               false, true, fb::LockDirectory::Source::Engine, "", "appartiene a un altro utente"},
        Choice{"Classic mode shares databases: the common one", "ServerMode = Classic\n", nullptr,
               true, false, fb::LockDirectory::Source::Engine, "", "ServerMode=Classic"},
        Choice{"SuperClassic as well", "ServerMode=SuperClassic # shared\n", nullptr, true, false,
               fb::LockDirectory::Source::Engine, "", "ServerMode=SuperClassic"},
        Choice{"an included file that cannot be read leaves the mode unknown",
               "include /nonexistent/other.conf\n", nullptr, true, false,
               fb::LockDirectory::Source::Engine, "", "/nonexistent/other.conf non leggibile"},
        // Debian 13's firebird.conf: an include of the port's file, relative to its folder.
        Choice{"an included file read beside the including one",
               "include service-port.conf\n",
               [](const QString& tmp) {
                   // The include names a relative file that exists only beside firebird.conf in
                   // the temporary folder. Expecting Private shows it is found there and, setting
                   // no ServerMode, keeps the Super default.
                   writeFile(tmp + "/service-port.conf", "RemoteServicePort = 3051\n");
               },
               true, false, fb::LockDirectory::Source::Private, "run/zolscanviewer-firebird", ""},
        Choice{"Classic set in an included file",
               "ServerMode = Super\ninclude conf.d/*.conf\n",
               [](const QString& tmp) {
                   // The glob include comes after "ServerMode = Super", so the Classic line read
                   // from conf.d/mode.conf is the later one and wins, giving Engine.
                   QDir().mkpath(tmp + "/conf.d");
                   writeFile(tmp + "/conf.d/mode.conf", "ServerMode = Classic\n");
               },
               true, false, fb::LockDirectory::Source::Engine, "", "ServerMode=Classic"},
        Choice{"a later line overrides an included one",
               "include mode.conf\nServerMode = Super\n",
               [](const QString& tmp) { writeFile(tmp + "/mode.conf", "ServerMode=Classic\n"); },
               true, false, fb::LockDirectory::Source::Private, "run/zolscanviewer-firebird", ""},
        Choice{"a file that includes itself",
               "include firebird.conf\n", nullptr, true, false,
               fb::LockDirectory::Source::Engine, "", "troppi include"},
        Choice{"no configuration to read", "-", nullptr, true, false,
               fb::LockDirectory::Source::Engine, "", "non leggibile"}));

// A FIREBIRD_LOCK value is taken as given and reported with its origin in describe(). For root,
// the engine's folder is kept with no note and no folder is made.
TEST(LockDirectory, TheEnvironmentAndRootKeepTheirs) {
    QTemporaryDir tmp;
    fb::LockDirectory::Inputs in;
    in.tempDir = tmp.path();
    // none.conf is never created. The environment still yields source Environment, so that choice
    // does not depend on reading the configuration.
    in.engineConfig = tmp.filePath(QStringLiteral("none.conf"));
    in.effectiveUser = ::geteuid();
    in.environment = QStringLiteral("/srv/lock");
    const fb::LockDirectory fromEnvironment = fb::LockDirectory::choose(in);
    EXPECT_EQ(fromEnvironment.source(), fb::LockDirectory::Source::Environment);
    EXPECT_EQ(fromEnvironment.path(), QStringLiteral("/srv/lock"));
    EXPECT_EQ(fromEnvironment.describe(), QStringLiteral("/srv/lock (da FIREBIRD_LOCK)"));
    in.environment.clear();
    // The configuration is still unreadable, yet the note stays empty, unlike the "no
    // configuration to read" row, so for root the configuration is not reported.
    in.superUser = true;
    const fb::LockDirectory root = fb::LockDirectory::choose(in);
    EXPECT_EQ(root.source(), fb::LockDirectory::Source::Engine);
    EXPECT_TRUE(root.note().isEmpty());
    // An empty temporary folder shows that no private lock folder was made for root.
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "nothing made for root";
}

// Client errors as the client reports them, for the cases that need a better word.
struct Told {
    const char* name;
    QString connection;
    // The status codes as the client gives them; diagnose matches on these and the test checks
    // they survive unchanged.
    QList<long long> codes;
    QString client;
    // Seconds: the expected reason quotes it as "10 s".
    int timeout;
    // Milliseconds from the attach call to its failure, as QElapsedTimer::elapsed returns in the
    // real-server test.
    qint64 elapsed;
    fb::AttachFailure::Kind kind;
    const char* reason;  // part of it
    int systemError = 0; // errno the client gave
};

// Prints the row's name in test names and failures, found by argument-dependent lookup like the
// one for Choice.
void PrintTo(const Told& t, std::ostream* os) {
    *os << t.name;
}

// Value-parameterised fixture: each Told row runs ReasonFirstThenTheClientsText once.
class AttachFailureTold : public ::testing::TestWithParam<Told> {};

TEST_P(AttachFailureTold, ReasonFirstThenTheClientsText) {
    const Told& t = GetParam();
    fb::Error client(t.client, t.codes);
    // A systemError of 0 means the client gave no errno. The NotFound and Permission rows share
    // the same codes and differ only by ENOENT against EACCES.
    client.setSystemError(t.systemError);
    const fb::AttachFailure f =
        fb::AttachFailure::diagnose(client, t.connection, t.timeout, t.elapsed);
    EXPECT_EQ(f.kind(), t.kind);
    const QString message = f.message();
    // An Other kind adds nothing: the message is exactly the client's text.
    if (t.kind == fb::AttachFailure::Kind::Other) {
        EXPECT_EQ(message, t.client);
        return;
    }
    // The reason and, after ": ", its remedy take the first line. The client's text follows and
    // may itself span lines (kLocked has two), so the rest is rejoined with the same CRLF before
    // comparing.
    const QStringList lines = message.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.first().contains(QString::fromUtf8(t.reason))) << message.toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral(": "))) << "no remedy";
    EXPECT_EQ(lines.mid(1).join(QStringLiteral("\r\n")), t.client);
    EXPECT_EQ(f.error().codes(), t.codes);
}

// Two lines joined by CRLF, as the client reports a lock held by another engine instance.
const QString kLocked = QStringLiteral("I/O error during \"lock\" operation for file "
                                       "\"/d/user.fdb\"\r\nDatabase already opened with engine "
                                       "instance, incompatible with current");
const QString kRejected = QStringLiteral("connection rejected by remote interface");

// isc_connect_reject appears twice: with a 10 s limit, an attach that failed after 10020 ms is
// taken as a silent server, while one refused after 40 ms stays the server's own word (Other).
INSTANTIATE_TEST_SUITE_P(
    Table, AttachFailureTold,
    ::testing::Values(
        Told{"a server silent until the limit",
             QStringLiteral("127.0.0.1/3051:/d/user.fdb"),
             {isc_connect_reject},
             kRejected,
             10,
             10020,
             fb::AttachFailure::Kind::ServerSilent,
             "Il server 127.0.0.1/3051 non ha risposto entro 10 s"},
        Told{"a quick rejection is the server's own word",
             QStringLiteral("srv:/d/user.fdb"),
             {isc_connect_reject},
             kRejected,
             10,
             40,
             fb::AttachFailure::Kind::Other,
             ""},
        Told{"a database another process holds",
             QStringLiteral("/d/user.fdb"),
             {isc_io_error, isc_already_opened},
             kLocked,
             10,
             30,
             fb::AttachFailure::Kind::InUse,
             "Il database /d/user.fdb è già aperto da un altro processo"},
        Told{"the lock directory refused",
             QStringLiteral("/d/user.fdb"),
             {isc_sys_request},
             QStringLiteral("operating system directive access failed\r\nPermission "
                            "denied\r\n%1/")
                 .arg(fb::LockDirectory::current().path()),
             10,
             5,
             fb::AttachFailure::Kind::LockDirectory,
             "Il motore embedded non può usare la cartella dei lock"},
        Told{"a missing file is a wrong path",
             QStringLiteral("/d/none.fdb"),
             {isc_io_error, isc_io_open_err},
             QStringLiteral("I/O error during \"open\" operation for file \"/d/none.fdb\"\r\n"
                            "Error while trying to open file\r\nNo such file or directory"),
             10,
             5,
             fb::AttachFailure::Kind::NotFound,
             "Il database /d/none.fdb non esiste",
             ENOENT},
        Told{"a file the user may not open is a matter of rights",
             QStringLiteral("/d/user.fdb"),
             {isc_io_error, isc_io_open_err},
             QStringLiteral("I/O error during \"open\" operation for file \"/d/user.fdb\"\r\n"
                            "Error while trying to open file\r\nPermission denied"),
             10,
             5,
             fb::AttachFailure::Kind::Permission,
             "L'utente non ha il permesso di aprire il database /d/user.fdb",
             EACCES},
        Told{"no engine for a local path",
             QStringLiteral("/d/user.fdb"),
             {isc_unavailable},
             QStringLiteral("unavailable database"),
             10,
             5,
             fb::AttachFailure::Kind::EngineMissing,
             "Il motore embedded di Firebird"},
        Told{"a server that refuses the credentials",
             QStringLiteral("srv:/d/user.fdb"),
             {isc_login},
             QStringLiteral("Your user name and password are not defined."),
             10,
             30,
             fb::AttachFailure::Kind::LoginRefused,
             "Il server srv ha rifiutato utente e password"},
        Told{"nothing listening on the server's port",
             QStringLiteral("[::1]/3051:/d/user.fdb"),
             {isc_network_error, isc_net_connect_err},
             QStringLiteral("Unable to complete network request to host \"::1\".\r\n"
                            "Failed to establish a connection."),
             10,
             3,
             fb::AttachFailure::Kind::ServerRefused,
             "Il server [::1]/3051 non accetta connessioni"},
        Told{"a privilege the database user lacks",
             QStringLiteral("srv:/d/archivio.fdb"),
             {isc_no_priv},
             QStringLiteral("no permission for ALTER access to TABLE FOTO"),
             10,
             3,
             fb::AttachFailure::Kind::NoPrivilege,
             "L'utente del database non ha il permesso"},
        Told{"a lock conflict stays the client's",
             QStringLiteral("/d/user.fdb"),
             {isc_lock_conflict},
             QStringLiteral("lock conflict on no wait transaction"),
             10,
             5,
             fb::AttachFailure::Kind::Other,
             ""}));

// A failure after the attach: the connection the error carries names the server, and the box's
// text (messageOf) puts the reason between the caller's lines and the client's text.
TEST(AttachFailure, ALaterFailureIsToldInTheBox) {
    fb::Error lost(QStringLiteral("Error writing data to the connection."),
                   QList<long long>{isc_net_write_err});
    // diagnose gets only the error here, so the server named in the reason must come from the
    // connection stored on the error.
    lost.setConnection(QStringLiteral("archivio/3051:/srv/a.fdb"));
    const fb::AttachFailure f = fb::AttachFailure::diagnose(lost);
    EXPECT_EQ(f.kind(), fb::AttachFailure::Kind::ConnectionLost);
    // withContext puts the caller's line first. messageOf supplies the reason followed by the
    // client's text, so the box has three lines.
    const QString box = zsv::Error::withContext(QStringLiteral("Operazione fallita"),
                                                zsv::messageOf(lost))
                            .message();
    const QStringList lines = box.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << box.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Operazione fallita"));
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("La connessione con il server archivio/3051 si è interrotta: ")))
        << box.toStdString();
    EXPECT_EQ(lines[2], lost.message());
    // Told once: an error already explained keeps its text.
    EXPECT_EQ(zsv::messageOf(f.error()), f.message());
    // Nothing to add: the client's text alone.
    const fb::Error conflict(QStringLiteral("lock conflict on no wait transaction"),
                             QList<long long>{isc_lock_conflict});
    EXPECT_EQ(zsv::messageOf(conflict), conflict.message());
}

// The real client against a port that takes the connection and never says a word.
TEST(AttachFailure, ARealServerThatNeverAnswers) {
    // The port is left at 0 so the kernel picks a free one, and getsockname reads it back.
    // Listening without ever accepting lets the connection complete while nothing is ever sent.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The client's "host/port:path" form, naming the port chosen above.
    const QString connection = QStringLiteral("127.0.0.1/%1:/none.fdb").arg(ntohs(addr.sin_port));
    fb::Database db;
    db.setDatabaseName(connection);
    db.useConfiguredCredentials();
    // A 2 s limit keeps the test short. The same value is handed to diagnose and appears in the
    // expected reason.
    db.setConnectTimeout(2);
    QElapsedTimer took;
    took.start();
    try {
        db.attach();
        // Reached only if attach somehow succeeds against a port that never speaks.
        FAIL() << "nobody answers there";
    } catch (const fb::Error& e) {
        const fb::AttachFailure f =
            fb::AttachFailure::diagnose(e, connection, db.connectTimeout(), took.elapsed());
        EXPECT_EQ(f.kind(), fb::AttachFailure::Kind::ServerSilent) << e.message().toStdString();
        EXPECT_TRUE(f.message().startsWith(
            QStringLiteral("Il server 127.0.0.1/%1 non ha risposto entro 2 s: ")
                .arg(ntohs(addr.sin_port))))
            << f.message().toStdString();
    }
    ::close(fd);
}

} // namespace
