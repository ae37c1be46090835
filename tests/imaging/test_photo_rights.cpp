// Turning a photo as an ordinary user: what he may not change is refused with the reason, and a
// turned file keeps its owner, group and mode as far as he may give them.
#include "imaging/JpegFixtures.h"
#include "imaging/Rotation.h"
#include "platform/Error.h"
#include "support/OrdinaryRights.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zsv::imaging;
using namespace imagingtest;
using testsupport::ChildOutcome;
using testsupport::OrdinaryRights;

namespace {

// true picks the ordinary user's uid or gid; false picks 0, that of root.
struct Owner {
    bool user;      // the ordinary user, or root
    bool userGroup; // the user's group, or root's
};

// chown needs root, so this runs only when the user can be switched. A failed ASSERT here ends
// only this helper, not the calling test.
void setOwner(const OrdinaryRights& u, const QString& path, Owner o, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chown(native.constData(), o.user ? u.uid() : 0, o.userGroup ? u.gid() : 0), 0);
    ASSERT_EQ(::chmod(native.constData(), mode), 0);
}

// The struct is zero-initialised, so if stat fails the caller sees uid, gid and mode all 0.
struct stat statOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

// Each case sets ownership and mode so that the user may not replace the photo, then turns it as
// that user. The refusal text must be exact, and the photo's bytes and the folder listing must be
// unchanged.
TEST(PhotoRights, AFileTheUserMayNotChangeIsNotTurned) {
    const OrdinaryRights user;
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const struct {
        const char* name;
        Owner file;
        mode_t fileMode;
        Owner folder;
        mode_t folderMode;
        const char* reason; // %1 the photo, %2 its folder
        bool needsAnotherUser;
    } cases[] = {
        {"read-only file of the user's own",
         {true, true},
         0444,
         {true, true},
         0755,
         "Il file %1 è in sola lettura: non si hanno i permessi per modificarlo",
         false},
        {"another user's file in the user's folder",
         {false, false},
         0644,
         {true, true},
         0755,
         "Il file %1 è dell'utente root, che non ne permette la modifica ad altri",
         true},
        {"the user's file in another user's folder",
         {true, true},
         0644,
         {false, false},
         0755,
         "Non si hanno i permessi per scrivere nella cartella %2",
         true},
        {"a file the user's group may write, in a shared folder with the sticky bit",
         {false, true},
         0664,
         {false, false},
         01777,
         "Il file %1 è dell'utente root e la cartella %2 permette a ciascuno di sostituire solo i "
         "propri file",
         true},
    };
    // Cases with files or folders owned by root run only when the test can switch users.
    for (const auto& c : cases) {
        if (c.needsAnotherUser && !user.switching())
            continue; // only root makes files of another user
        // The temporary folder is opened to 0755 on the next line, so the ordinary user can reach
        // the foto folder inside it.
        QTemporaryDir tmp;
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        const QString folder = tmp.filePath(QStringLiteral("foto"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString photo = folder + QStringLiteral("/p.jpg");
        const QByteArray bytes = makeJpeg(176, 128);
        writeFile(photo, bytes);
        // Without switching, only the mode can be set, so only the read-only case runs, on a file
        // the user already owns.
        if (user.switching()) {
            setOwner(user, photo, c.file, c.fileMode);
            setOwner(user, folder, c.folder, c.folderMode);
        } else {
            ::chmod(QFile::encodeName(photo).constData(), c.fileMode);
        }
        // RuotaJpeg runs as the ordinary user. out tells whether that run finished, whether it
        // threw, and the message text compared below.
        const ChildOutcome out = user.run([&] {
            RuotaJpeg(photo);
            return QString();
        });
        ASSERT_TRUE(out.finished) << c.name;
        EXPECT_TRUE(out.threw) << c.name;
        // %2 is expected as the folder path followed by a slash.
        EXPECT_EQ(out.text.toStdString(), QString::fromUtf8(c.reason)
                                              .replace(QStringLiteral("%1"), photo)
                                              .replace(QStringLiteral("%2"), folder + u'/')
                                              .toStdString())
            << c.name;
        EXPECT_EQ(readFile(photo), bytes) << c.name;
        EXPECT_EQ(entries(folder), QStringList{"p.jpg"}) << c.name;
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
}

// Turns photos the user may write, then checks that the turned file kept its permission bits.
// Where the test can switch users, it also checks owner and group.
TEST(PhotoRights, ATurnedFileKeepsOwnerGroupAndModeAsFarAsTheUserMayGiveThem) {
    const OrdinaryRights user;
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const struct {
        const char* name;
        bool byRoot; // turned by the test itself (root), not by the ordinary user
        Owner file;
        mode_t mode;
        Owner expected;
        bool needsAnotherUser;
    } cases[] = {
        {"the user's own file, unusual mode", false, {true, true}, 0604, {true, true}, false},
        // Only root gives a file away: the user becomes its owner, the group and mode stay.
        {"root's file that the user's group may write",
         false,
         {false, true},
         0664,
         {true, true},
         true},
        {"the user's file turned by root", true, {true, true}, 0640, {true, true}, true},
    };
    for (const auto& c : cases) {
        if (c.needsAnotherUser && !user.switching())
            continue;
        QTemporaryDir tmp;
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        const QString folder = tmp.filePath(QStringLiteral("foto"));
        ASSERT_TRUE(QDir().mkdir(folder));
        user.own(folder, 0755);
        const QString photo = folder + QStringLiteral("/p.jpg");
        writeFile(photo, makeJpeg(176, 128));
        if (user.switching())
            setOwner(user, photo, c.file, c.mode);
        else
            ::chmod(QFile::encodeName(photo).constData(), c.mode);
        // The root-run case requires that a turn by root leaves the user's file owned by the user
        // and not by root.
        if (c.byRoot) {
            ASSERT_NO_THROW(RuotaJpeg(photo)) << c.name;
        } else {
            const ChildOutcome out = user.run([&] {
                RuotaJpeg(photo);
                return QString();
            });
            ASSERT_TRUE(out.finished) << c.name;
            EXPECT_FALSE(out.threw) << c.name << ": " << out.text.toStdString();
        }
        const Decoded d = decodeJpeg(readFile(photo), Kind::Colour);
        EXPECT_EQ(QSize(d.width, d.height), QSize(128, 176)) << c.name;
        const struct stat st = statOf(photo);
        // All permission bits are compared with the mode set before the turn, setuid, setgid and
        // sticky included. The 0604 case shows that an uncommon mode survives.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        if (user.switching()) {
            EXPECT_EQ(st.st_uid, c.expected.user ? user.uid() : 0u) << c.name;
            EXPECT_EQ(st.st_gid, c.expected.userGroup ? user.gid() : 0u) << c.name;
        } else {
            // Without switching, the test and the turn run as the same user, so only that owner is
            // checked.
            EXPECT_EQ(st.st_uid, user.uid()) << c.name;
        }
        EXPECT_EQ(entries(folder), QStringList{"p.jpg"}) << c.name;
    }
}
