// Photos under faults: recoverable damage, files that are no photos, forged headers, and the
// temporaries that interrupted writes leave.
#include "imaging/JpegFixtures.h"
#include "imaging/PhotoDamage.h"
#include "imaging/PhotoFile.h"
#include "imaging/Rotation.h"
#include "imaging/ScaledDecode.h"
#include "imaging/Thumbnail.h"
#include "imaging/TurboJpeg.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zsv::imaging;
using namespace imagingtest;

namespace {

using Operation = std::function<void(const QString&)>;

// The operations that open a photo file.
const std::pair<const char*, Operation> kOpeners[] = {
    {"CreaMiniatura", [](const QString& p) { CreaMiniatura(p); }},
    {"RuotaJpeg", [](const QString& p) { RuotaJpeg(p); }},
    {"LeggiImmagineRidotta",
     [](const QString& p) {
         QSize s;
         LeggiImmagineRidotta(p, QSize(800, 600), s);
     }},
    {"LeggiAnteprima",
     [](const QString& p) {
         QSize s;
         LeggiAnteprima(p, s);
     }},
};

// Sets the modification time of the entry itself (a link, not what it points to).
void setModified(const QString& path, const QDateTime& when) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// The message of the zsv::Error the call throws; empty when it throws none.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const zsv::Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

// ---- Recoverable damage
// --------------------------------------------------------------------------

TEST(DamagedPhoto, WarningOnlyJpegGetsItsThumbnailAndIsShownButNeverTurned) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool bottomGrey; // the data stops before the bottom rows
        QString damage;
    } cases[] = {
        {"truncated tail", truncated(makeJpeg(320, 240)), true,
         QStringLiteral("Foto danneggiata: dati incompleti")},
        {"stray bytes before a marker", withStrayBytes(makeJpeg(320, 240)), false,
         QStringLiteral("Foto danneggiata: dati non validi")},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("x.jpg"));
        writeFile(photo, c.bytes);

        // Rotation stays strict, says why, and leaves the file as it was.
        const QString turnError = errorOf([&] { RuotaJpeg(photo); });
        EXPECT_EQ(turnError, c.damage + QStringLiteral(" (") + photo +
                                 QStringLiteral("): non è stata ruotata"))
            << c.name;
        EXPECT_EQ(readFile(photo), c.bytes) << c.name;
        EXPECT_EQ(entries(dir.path()), QStringList{"x.jpg"}) << c.name;

        ASSERT_NO_THROW(CreaMiniatura(photo)) << c.name;
        const Decoded thumb =
            decodeJpeg(readFile(dir.filePath(QStringLiteral("miniature/x.tbn"))), Kind::Colour);
        EXPECT_EQ(QSize(thumb.width, thumb.height), QSize(160, 120)) << c.name;
        // The top of the picture is there: red on the left, white on the right.
        const unsigned char* red = thumb.at(20, 20);
        const unsigned char* white = thumb.at(140, 20);
        EXPECT_GT(red[0], 200) << c.name;
        EXPECT_LT(red[2], 60) << c.name;
        EXPECT_GT(white[2], 200) << c.name;

        QSize size;
        const QImage shown = LeggiImmagineRidotta(photo, QSize(320, 240), size);
        EXPECT_EQ(size, QSize(320, 240)) << c.name;
        // The picture says what is wrong with it, for the window to show.
        EXPECT_EQ(damageOf(shown), c.damage) << c.name;
        EXPECT_EQ(qRed(shown.pixel(40, 40)) > 200 && qBlue(shown.pixel(40, 40)) < 60, true)
            << c.name;
        // Blue band at the bottom, or libjpeg's grey where the data stopped.
        const QRgb bottom = shown.pixel(160, 230);
        if (c.bottomGrey) {
            EXPECT_NEAR(qRed(bottom), 128, 12) << c.name;
            EXPECT_NEAR(qBlue(bottom), 128, 12) << c.name;
        } else {
            EXPECT_GT(qBlue(bottom), 200) << c.name;
            EXPECT_LT(qRed(bottom), 60) << c.name;
        }
    }
}

TEST(DamagedPhoto, CmykJpegIsDecodedForTheScreen) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("cmyk.jpg"));
    writeFile(photo, makeJpeg(320, 240, Kind::Cmyk));
    QSize size;
    const QImage img = LeggiImmagineRidotta(photo, QSize(320, 240), size);
    EXPECT_EQ(size, QSize(320, 240));
    const QRgb red = img.pixel(40, 40), white = img.pixel(280, 40), blue = img.pixel(160, 220);
    EXPECT_TRUE(qRed(red) > 200 && qGreen(red) < 60 && qBlue(red) < 60) << std::hex << red;
    EXPECT_TRUE(qRed(white) > 200 && qGreen(white) > 200 && qBlue(white) > 200)
        << std::hex << white;
    EXPECT_TRUE(qRed(blue) < 60 && qBlue(blue) > 200) << std::hex << blue;
}

// ---- First pictures ------------------------------------------------------------------------------

TEST(FirstPicture, ProgressivePhotoFromItsFirstScanBaselineAtOneEighth) {
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
    };
    const QByteArray progressive = makeJpeg(640, 480, Kind::Colour, TJSAMP_420, TJFLAG_PROGRESSIVE);
    // The first scan (DC of all components) ends where the second start-of-scan begins.
    const qsizetype secondScan =
        progressive.indexOf(QByteArrayLiteral("\xFF\xDA"), progressive.indexOf("\xFF\xDA") + 2);
    ASSERT_GT(secondScan, 0);
    const Case cases[] = {
        {"baseline", makeJpeg(640, 480), Kind::Colour},
        {"progressive", progressive, Kind::Colour},
        {"progressive, only its first scan", progressive.left(secondScan + 40), Kind::Colour},
        {"progressive grey", makeJpeg(640, 480, Kind::Grey, TJSAMP_GRAY, TJFLAG_PROGRESSIVE),
         Kind::Grey},
        {"progressive CMYK", makeJpeg(640, 480, Kind::Cmyk, TJSAMP_444, TJFLAG_PROGRESSIVE),
         Kind::Cmyk},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        writeFile(photo, c.bytes);
        QSize size;
        const QImage first = LeggiAnteprima(photo, size);
        EXPECT_EQ(size, QSize(640, 480)) << c.name;
        ASSERT_EQ(first.size(), QSize(80, 60)) << c.name;
        const QRgb topLeft = first.pixel(20, 15), topRight = first.pixel(60, 15),
                   bottom = first.pixel(40, 55);
        if (c.kind == Kind::Grey) {
            EXPECT_NEAR(qGray(topLeft), 76, 20) << c.name;
            EXPECT_NEAR(qGray(bottom), 29, 20) << c.name;
        } else {
            EXPECT_TRUE(qRed(topLeft) > 200 && qBlue(topLeft) < 60) << c.name;
            EXPECT_TRUE(qBlue(bottom) > 200 && qRed(bottom) < 60) << c.name;
        }
        EXPECT_GT(qGray(topRight), 220) << c.name;
    }
}

// ---- Anything but a regular file ---------------------------------------------------------------

TEST(NotAFile, FifoNamedLikeAPhotoFailsAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const auto& [name, op] : kOpeners) {
        auto result =
            std::async(std::launch::async, [&, op = op] { return errorOf([&] { op(fifo); }); });
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << " blocks on the FIFO";
            // Lets the blocked open go on, so the test can end.
            const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
        }
        EXPECT_EQ(result.get(), QStringLiteral("Impossibile leggere il file %1").arg(fifo)) << name;
    }
    EXPECT_EQ(entries(dir.path()), QStringList{"pipe.jpg"});

    // A folder named like a photo is no photo either.
    const QString folder = dir.filePath(QStringLiteral("cartella.jpg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const auto& [name, op] : kOpeners)
        EXPECT_EQ(errorOf([&, op = op] { op(folder); }),
                  QStringLiteral("Impossibile leggere il file %1").arg(folder))
            << name;
}

// ---- Forged headers
// ------------------------------------------------------------------------------

TEST(ForgedHeader, MinimumBytesFollowTheClaimedSize) {
    EXPECT_EQ(minimumJpegBytes(8, 8), 0u);
    EXPECT_EQ(minimumJpegBytes(64, 64), 8u);
    EXPECT_EQ(minimumJpegBytes(40000, 6700), 5000u * 838 / 8);
    // Even flat colour areas, the cheapest thing a camera or encoder makes, weigh well above it.
    EXPECT_GT(makeJpeg(640, 480).size(), qsizetype(8 * minimumJpegBytes(640, 480)));
    EXPECT_GT(makeJpeg(640, 480, Kind::Grey).size(), qsizetype(4 * minimumJpegBytes(640, 480)));
}

// Run in a child process with its address space capped: allocating for the 268 megapixels the
// header claims fails there with std::bad_alloc instead of the expected refusal.
TEST(ForgedHeaderDeathTest, HugeClaimOverFewBytesIsRefusedWithLittleMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("forged.jpg"));
    const QByteArray forged =
        withClaimedSize(makeJpeg(64, 48, Kind::Colour, TJSAMP_444), 40000, 6700);
    ASSERT_LT(forged.size(), 2048);
    writeFile(photo, forged);
    for (const auto& [name, op] : kOpeners) {
        EXPECT_EXIT(
            {
                // 64 MB more than the child has mapped now.
                rlimit cap{};
                getrlimit(RLIMIT_AS, &cap);
                QFile maps(QStringLiteral("/proc/self/statm"));
                maps.open(QIODevice::ReadOnly);
                const rlim_t pages = maps.readAll().split(' ').value(0).toULongLong();
                cap.rlim_cur = pages * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
                setrlimit(RLIMIT_AS, &cap);
                int code = 3;
                try {
                    op(photo);
                } catch (const zsv::Error& e) {
                    code = e.message().contains(QStringLiteral("non valido come JPEG")) ? 0 : 2;
                } catch (const std::bad_alloc&) {
                    code = 1;
                }
                std::_Exit(code);
            },
            ::testing::ExitedWithCode(0), "")
            << name << ": 1 = ran out of the 64 MB, 2 = another error, 3 = no error";
        EXPECT_EQ(readFile(photo), forged) << name;
    }
}

// ---- Temporaries of ours
// -------------------------------------------------------------------------

TEST(Temporaries, OurNameForm) {
    const std::pair<const char*, bool> cases[] = {
        {"IMG_1.jpg.zsv-Ab3dE9.tmp", true},
        {"a.tbn.zsv-000000.tmp", true},
        {"x.zsv-ABCDEF.tmp", true},
        {".zsv-ABCDEF.tmp", false},
        {"IMG_1.jpg.zsv-Ab3dE.tmp", false},
        {"IMG_1.jpg.zsv-Ab3dE97.tmp", false},
        {"IMG_1.jpg.zsv-Ab_dE9.tmp", false},
        {"IMG_1.jpg.Ab3dE9", false},
        {"IMG_1.jpg.zsv-Ab3dE9.TMP", false},
        {"IMG_1.jpg.zsv-Ab3dE9.tmp~", false},
        {"IMG_1.jpg.tmp", false},
        {"IMG_1.jpg", false},
    };
    for (const auto& [name, ours] : cases)
        EXPECT_EQ(isTemporaryName(QString::fromUtf8(name)), ours) << name;
}

TEST(Temporaries, StaleOnesOfOursGoWhenTheFolderIsNextWrittenForeignOnesStay) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("x.jpg"));
    writeFile(photo, makeJpeg(256, 192));
    const QByteArray jpegHead = makeJpeg(64, 48).left(700);
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    // Left by interrupted writes of ours: a whole turned copy, a part of one, an empty one.
    const QStringList stale{"x.jpg.zsv-Ab3dE9.tmp", "y.jpg.zsv-QWERTY.tmp", "z.jpg.zsv-000000.tmp"};
    writeFile(dir.filePath(stale[0]), makeJpeg(192, 256));
    writeFile(dir.filePath(stale[1]), jpegHead);
    writeFile(dir.filePath(stale[2]), QByteArray());
    // Not ours, or not abandoned.
    const QStringList kept{
        "x.jpg.Ab3dE9",         // another program's temporary
        "x.jpg.zsv-Ab3dE.tmp",  // one character short
        "notes.zsv-ABCDEF.tmp", // our name, but text: not something we write
        "w.jpg.zsv-RECENT.tmp", // ours, but being written right now by another viewer
        "d.jpg.zsv-FOLDER.tmp", // a folder
        "l.jpg.zsv-LINKED.tmp", // a link to a JPEG
    };
    writeFile(dir.filePath(kept[0]), jpegHead);
    writeFile(dir.filePath(kept[1]), jpegHead);
    writeFile(dir.filePath(kept[2]), "someone's notes");
    writeFile(dir.filePath(kept[3]), jpegHead);
    ASSERT_TRUE(QDir(dir.path()).mkdir(kept[4]));
    ASSERT_TRUE(
        QFile::link(dir.filePath(stale[0]) + QStringLiteral(".target"), dir.filePath(kept[5])));
    writeFile(dir.filePath(stale[0]) + QStringLiteral(".target"), jpegHead);
    for (const QString& name : stale + kept)
        if (name != kept[3])
            setModified(dir.filePath(name), hourAgo);

    RuotaJpeg(photo);

    QStringList want = kept;
    want << "x.jpg" << stale[0] + ".target";
    want.sort();
    EXPECT_EQ(entries(dir.path()), want);
    EXPECT_EQ(readFile(dir.filePath(kept[2])), QByteArray("someone's notes"));

    // Thumbnails are written likewise: their folder is tidied when one is made.
    const QString thumbs = dir.filePath(QStringLiteral("miniature"));
    ASSERT_TRUE(QDir().mkdir(thumbs));
    const QString staleThumb = thumbs + QStringLiteral("/x.tbn.zsv-a1B2c3.tmp");
    writeFile(staleThumb, jpegHead);
    setModified(staleThumb, hourAgo);
    CreaMiniatura(photo);
    EXPECT_EQ(entries(thumbs), QStringList{"x.tbn"});
}

TEST(Temporaries, FailedReplaceLeavesNoTemporary) {
    // The target is a folder with something in it: the final rename fails.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("t.jpg"));
    ASSERT_TRUE(QDir().mkdir(target));
    writeFile(target + QStringLiteral("/inside"), "x");
    const QByteArray bytes = makeJpeg(32, 32);
    EXPECT_EQ(errorOf([&] { replaceFile(target, bytes.constData(), std::size_t(bytes.size())); }),
              QStringLiteral("Impossibile scrivere il file %1").arg(target));
    EXPECT_EQ(entries(dir.path()), QStringList{"t.jpg"});
}

TEST(Temporaries, ReplacedFileKeepsItsPermissions) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("p.jpg"));
    writeFile(target, makeJpeg(64, 48));
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup));
    const QFileDevice::Permissions before = QFile::permissions(target);
    RuotaJpeg(target);
    EXPECT_EQ(QFile::permissions(target), before);
    EXPECT_EQ(decodeJpeg(readFile(target), Kind::Colour).width, 48);
}
