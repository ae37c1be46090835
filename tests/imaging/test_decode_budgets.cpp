// What a decode may cost: forged progressive headers and scan floods, abandoned decodes, the
// size read from the header alone, and the thumbnail's record of its photo.
#include "imaging/DecodeBudget.h"
#include "imaging/JpegFixtures.h"
#include "support/ForgedJpeg.h"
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
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zsv::imaging;
using namespace imagingtest;

namespace {

using Operation = std::function<void(const QString&, const DecodeStop*)>;

// Every way a photo or thumbnail is decoded.
const std::pair<const char*, Operation> kDecoders[] = {
    {"CreaMiniatura", [](const QString& p, const DecodeStop* s) { CreaMiniatura(p, s); }},
    {"RuotaJpeg", [](const QString& p, const DecodeStop*) { RuotaJpeg(p); }},
    {"LeggiImmagineRidotta",
     [](const QString& p, const DecodeStop* s) {
         QSize size;
         LeggiImmagineRidotta(p, QSize(800, 600), size, s);
     }},
    {"LeggiImmagineInScala",
     [](const QString& p, const DecodeStop* s) {
         QSize size;
         LeggiImmagineInScala(p, 0.5, size, s);
     }},
    {"LeggiAnteprima",
     [](const QString& p, const DecodeStop* s) {
         QSize size;
         LeggiAnteprima(p, size, s);
     }},
    {"LeggiMiniatura", [](const QString& p, const DecodeStop* s) { LeggiMiniatura(p, s); }},
};

using testsupport::withRepeatedScan;

QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const zsv::Error& e) {
        return e.message();
    }
    return {};
}

QByteArray progressive(int w, int h, int subsamp = TJSAMP_420) {
    return makeJpeg(w, h, Kind::Colour, subsamp, TJFLAG_PROGRESSIVE);
}

// The same JPEG with the size in its frame header (baseline or progressive) replaced.
QByteArray withFrameSize(QByteArray jpeg, int w, int h) {
    qsizetype sof = jpeg.indexOf(QByteArrayLiteral("\xFF\xC2"));
    if (sof < 0)
        sof = jpeg.indexOf(QByteArrayLiteral("\xFF\xC0"));
    EXPECT_GT(sof, 0);
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

// Grown to `size` bytes with rubbish after its end, so that its byte count passes for the size it
// claims at one bit per block.
QByteArray paddedTo(QByteArray jpeg, qsizetype size) {
    std::mt19937 random(11);
    while (jpeg.size() < size)
        jpeg.append(char(random() & 0x7F));
    return jpeg;
}

// A photo-like picture (smooth shapes with grain) as a progressive JPEG: what a camera or an
// editor saving "progressive" writes, at the bytes per pixel of a real photo.
QByteArray photoLikeProgressive(int w, int h) {
    std::vector<unsigned char> pixels(std::size_t(w) * h * 3);
    std::mt19937 random(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &pixels[(std::size_t(y) * w + x) * 3];
            const int grain = int(random() % 24);
            p[0] = static_cast<unsigned char>((x * 255 / w + grain) & 0xFF);
            p[1] = static_cast<unsigned char>((y * 255 / h + grain) & 0xFF);
            p[2] = static_cast<unsigned char>(((x ^ y) >> 4) + grain);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, pixels.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 85,
                          TJFLAG_PROGRESSIVE),
              0);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

JpegLayout layoutOf(const QByteArray& jpeg) {
    return readLayout(reinterpret_cast<const unsigned char*>(jpeg.constData()),
                      std::size_t(jpeg.size()));
}

// Bytes this process has read through read() so far.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace

// ---- The budget itself -----------------------------------------------------------------------

TEST(DecodeBudget, RealPhotosFitForgedClaimsDoNot) {
    JpegLayout l420;
    l420.found = l420.progressive = l420.multiScan = true;
    l420.components = 3;
    l420.hSamp[0] = l420.vSamp[0] = 2;
    JpegLayout l444 = l420;
    l444.hSamp[0] = l444.vSamp[0] = 1;
    JpegLayout cmyk = l444;
    cmyk.components = 4;
    JpegLayout baseline = l444;
    baseline.progressive = baseline.multiScan = false;

    const auto sized = [](JpegLayout l, int w, int h) {
        l.width = w;
        l.height = h;
        return l;
    };
    const struct {
        const char* name;
        JpegLayout layout;
        std::size_t bytes;
        bool fits;
    } cases[] = {
        // A 50 MP camera photo saved progressive, even at a poor 0.5 bit per pixel.
        {"50 MP 4:2:0 at 3 MB", sized(l420, 8688, 5792), 3u << 20, true},
        {"12 MP 4:4:4 at 1.5 MB", sized(l444, 4000, 3000), 1536u << 10, true},
        // Small photos whatever their size: the floor.
        {"4 MP 4:2:0 in 20 KB", sized(l420, 2304, 1728), 20u << 10, true},
        // The forged files of the report: 16384 x 16384 over one bit per block.
        {"16384^2 4:4:4 in 524 KB", sized(l444, 16384, 16384), 524u << 10, false},
        {"16384^2 CMYK in 524 KB", sized(cmyk, 16384, 16384), 524u << 10, false},
        {"50 MP 4:2:0 in 400 KB", sized(l420, 8688, 5792), 400u << 10, false},
        // Baseline decodes a row of blocks at a time: only the one-bit-per-block rule applies.
        {"baseline 16384^2 in 524 KB", sized(baseline, 16384, 16384), 524u << 10, true},
    };
    for (const auto& c : cases) {
        const QString error =
            errorOf([&] { checkDecodeBudget(c.layout, c.bytes, QStringLiteral("f.jpg")); });
        EXPECT_EQ(error.isEmpty(), c.fits) << c.name << ": " << error.toStdString();
        if (!c.fits) {
            EXPECT_EQ(error, QStringLiteral("File f.jpg non valido come JPEG")) << c.name;
        }
    }
    EXPECT_EQ(coefficientBytes(sized(l444, 16384, 16384)), std::int64_t{16384} * 16384 * 6);
    EXPECT_EQ(coefficientBytes(sized(l420, 16, 16)), 6 * 128);
}

TEST(DecodeBudget, LayoutAndScansAreReadFromTheMarkers) {
    const QByteArray base = makeJpeg(64, 48);
    const QByteArray prog = progressive(64, 48);
    JpegLayout b = layoutOf(withExif(base));
    EXPECT_TRUE(b.found);
    EXPECT_FALSE(b.multiScan);
    EXPECT_EQ(QSize(b.width, b.height), QSize(64, 48));
    EXPECT_EQ(b.hSamp[0], 2);
    const JpegLayout p = layoutOf(prog);
    EXPECT_TRUE(p.progressive && p.multiScan);
    const auto scans = [](const QByteArray& j, int limit = kMaxScans) {
        return countScans(reinterpret_cast<const unsigned char*>(j.constData()),
                          std::size_t(j.size()), limit);
    };
    EXPECT_EQ(scans(base), 1);
    const int own = scans(prog);
    EXPECT_GE(own, 6);
    EXPECT_EQ(scans(withRepeatedScan(prog, 20)), own + 20);
    // Counting stops past the limit.
    EXPECT_EQ(scans(withRepeatedScan(prog, 3000)), kMaxScans + 1);
}

// ---- Forged files on every decode path ----------------------------------------------------------

TEST(DecodeBudget, ForgedProgressiveFilesAreRefusedOnEveryPath) {
    const QByteArray small = progressive(64, 64, TJSAMP_444);
    const struct {
        const char* name;
        QByteArray bytes;
    } forged[] = {
        // 16384 x 16384 claimed over 4 M blocks' worth of bits: passes the one-bit rule, would
        // need 1.6 GB of coefficients.
        {"large claimed size in few bytes",
         paddedTo(withFrameSize(small, 16384, 16384), (16384 / 8) * (16384 / 8) / 8 + 64)},
        {"8192 x 8192 in 1 MB", paddedTo(withFrameSize(small, 8192, 8192), 1 << 20)},
        {"thousands of scans", withRepeatedScan(progressive(640, 480), 3000)},
    };
    for (const auto& f : forged) {
        for (const auto& [name, op] : kDecoders) {
            QTemporaryDir dir;
            const QString photo = dir.filePath(QStringLiteral("f.jpg"));
            writeFile(photo, f.bytes);
            const QString error = errorOf([&] { op(photo, nullptr); });
            EXPECT_EQ(error, QStringLiteral("File %1 non valido come JPEG").arg(photo))
                << f.name << " / " << name;
            // Nothing written: the photo as it was, no thumbnail folder.
            EXPECT_EQ(readFile(photo), f.bytes) << f.name << " / " << name;
            EXPECT_EQ(entries(dir.path()), QStringList{"f.jpg"}) << f.name << " / " << name;
        }
    }
}

TEST(DecodeBudget, HonestProgressivePhotosDecodeOnEveryPath) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool warns; // libjpeg reads it with a warning, which a turn never accepts
    } honest[] = {
        {"a dozen extra scans", withRepeatedScan(progressive(640, 480), 12), true},
        {"photo-like 24 MP", photoLikeProgressive(6000, 4000), false},
    };
    for (const auto& h : honest) {
        for (const auto& [name, op] : kDecoders) {
            if (h.warns && std::string(name) == "RuotaJpeg")
                continue;
            QTemporaryDir dir;
            const QString photo = dir.filePath(QStringLiteral("p.jpg"));
            writeFile(photo, h.bytes);
            EXPECT_EQ(errorOf([&] { op(photo, nullptr); }), QString()) << h.name << " / " << name;
        }
    }
}

TEST(DecodeBudget, ACameraSizedProgressivePhotoGetsItsThumbnail) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("cam.jpg"));
    writeFile(photo, photoLikeProgressive(8688, 5792)); // 50 MP
    ASSERT_NO_THROW(CreaMiniatura(photo));
    const QImage thumb(dir.filePath(QStringLiteral("miniature/cam.tbn")), "jpeg");
    EXPECT_EQ(thumb.size(), QSize(180, 120));
    EXPECT_EQ(LeggiDimensioni(photo), QSize(8688, 5792));
}

// ---- Abandoned decodes -----------------------------------------------------------------------

TEST(DecodeStop, ARaisedFlagAbandonsADecodeInProgressOnEveryPath) {
    const struct {
        const char* name;
        QByteArray bytes;
    } photos[] = {
        {"baseline", makeJpeg(1600, 1200)},
        {"progressive", progressive(1600, 1200)},
    };
    for (const auto& p : photos) {
        for (const auto& [name, op] : kDecoders) {
            if (std::string(name) == "RuotaJpeg")
                continue; // the user's own action on the window thread, never abandoned
            QTemporaryDir dir;
            const QString photo = dir.filePath(QStringLiteral("p.jpg"));
            writeFile(photo, p.bytes);
            DecodeStop stop;
            int checks = 0;
            // Raised from inside the decode, once it has started taking in data.
            stop.onCheck = [&] {
                if (++checks == 2)
                    stop.request();
            };
            const QString error = errorOf([&] { op(photo, &stop); });
            EXPECT_EQ(error, QStringLiteral("Lettura di %1 interrotta").arg(photo))
                << p.name << " / " << name;
            EXPECT_GE(checks, 2) << p.name << " / " << name;
            EXPECT_EQ(entries(dir.path()), QStringList{"p.jpg"}) << p.name << " / " << name;
        }
    }
}

// ---- The size from the header ------------------------------------------------------------------

TEST(LeggiDimensioni, ReadsTheHeaderOnlyNeverTheWholeFile) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray head;
        QSize size;
    } cases[] = {
        {"baseline with EXIF", withExif(makeJpeg(400, 300)), QSize(400, 300)},
        {"progressive", progressive(400, 300), QSize(400, 300)},
        // Claims what a 256 MB file can hold: the file below has that size.
        {"large progressive claim", withFrameSize(progressive(64, 64), 12000, 8000),
         QSize(12000, 8000)},
    };
    for (const auto& c : cases) {
        const QString photo = dir.filePath(QStringLiteral("big.jpg"));
        writeFile(photo, c.head);
        // A 256 MB file (sparse: its tail is a hole) starting with the header.
        ASSERT_EQ(::truncate(QFile::encodeName(photo).constData(), off_t(256) << 20), 0);
        const long long before = bytesRead();
        EXPECT_EQ(LeggiDimensioni(photo), c.size) << c.name;
        const long long read = bytesRead() - before;
        EXPECT_GE(read, c.head.size() > 65536 ? 65536 : 1) << c.name;
        EXPECT_LT(read, 1 << 20) << c.name;
    }
}

TEST(LeggiDimensioni, RefusesWhatTheFileCannotHoldAndWhatIsNoRegularFile) {
    QTemporaryDir dir;
    const QString forged = dir.filePath(QStringLiteral("forged.jpg"));
    writeFile(forged, paddedTo(withFrameSize(progressive(64, 64, TJSAMP_444), 16384, 16384),
                               (16384 / 8) * (16384 / 8) / 8 + 64));
    EXPECT_EQ(errorOf([&] { LeggiDimensioni(forged); }),
              QStringLiteral("File %1 non valido come JPEG").arg(forged));
    const QString fifo = dir.filePath(QStringLiteral("fifo.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(errorOf([&] { LeggiDimensioni(fifo); }),
              QStringLiteral("Impossibile leggere il file %1").arg(fifo));
    const QString png = dir.filePath(QStringLiteral("x.png"));
    QImage(33, 21, QImage::Format_RGB32).save(png, "png");
    EXPECT_EQ(LeggiDimensioni(png), QSize(33, 21));
}

// ---- What a thumbnail was made from ----------------------------------------------------------

// Sets a file's modification time to `when` (seconds from now, may be negative).
void touchBy(const QString& path, int seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(CreaMiniatura, APhotoReplacedByAnOlderFileGetsANewThumbnail) {
    const struct {
        const char* name;
        QSize replacement;
        int age; // seconds the replacement's time lies before the thumbnail's
    } cases[] = {
        {"cp -p of an older, different photo", QSize(300, 400), 3600},
        {"same size in bytes, older time", QSize(400, 300), 60},
        {"a newer file", QSize(300, 400), -60},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        const QString thumb = dir.filePath(QStringLiteral("miniature/p.tbn"));
        writeFile(photo, makeJpeg(400, 300));
        ASSERT_NO_THROW(CreaMiniatura(photo));
        ASSERT_EQ(QImage(thumb, "jpeg").size(), QSize(160, 120)) << c.name;
        EXPECT_EQ(MiniaturaFattaDa(thumb), fileStateOf(photo)) << c.name;

        // Replaced behind the program's back, with a time older than the thumbnail's.
        QByteArray other = makeJpeg(c.replacement.width(), c.replacement.height(), Kind::Grey);
        if (c.replacement == QSize(400, 300)) {
            other = paddedTo(other, QFileInfo(photo).size()); // same byte count as the old one
            ASSERT_EQ(other.size(), QFileInfo(photo).size()) << c.name;
        }
        const QString staged = dir.filePath(QStringLiteral("staged"));
        writeFile(staged, other);
        touchBy(staged, -c.age);
        ASSERT_TRUE(QFile::remove(photo));
        ASSERT_TRUE(QFile::rename(staged, photo));

        ASSERT_NO_THROW(CreaMiniatura(photo));
        QImageReader reader(thumb, "jpeg");
        const QImage made = reader.read();
        EXPECT_EQ(made.size(), thumbnailSize(c.replacement)) << c.name;
        EXPECT_TRUE(made.allGray()) << c.name;
        EXPECT_EQ(MiniaturaFattaDa(thumb), fileStateOf(photo)) << c.name;
        // Kept as it is while the photo stays that file.
        const QByteArray kept = readFile(thumb);
        ASSERT_NO_THROW(CreaMiniatura(photo));
        EXPECT_EQ(readFile(thumb), kept) << c.name;
    }
}

TEST(CreaMiniatura, ThumbnailWithoutARecordFollowsTheTimeRule) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    const QString thumb = dir.filePath(QStringLiteral("miniature/p.tbn"));
    writeFile(photo, makeJpeg(400, 300));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("miniature")));
    // Made by an earlier version: no record, newer than the photo.
    const QByteArray legacy = makeJpeg(160, 120, Kind::Grey);
    writeFile(thumb, legacy);
    touchBy(photo, -60);
    ASSERT_NO_THROW(CreaMiniatura(photo));
    EXPECT_EQ(readFile(thumb), legacy);
    // Older than the photo: made again, now with a record.
    touchBy(photo, 60);
    ASSERT_NO_THROW(CreaMiniatura(photo));
    EXPECT_NE(readFile(thumb), legacy);
    EXPECT_EQ(MiniaturaFattaDa(thumb), fileStateOf(photo));
}

// ---- Writes ----------------------------------------------------------------------------------

TEST(ReplaceFile, WritesIntoAFolderListItOnceNotPerWrite) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("miniature"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // An abandoned temporary of ours, and one that is not ours.
    const QString stale = folder + QStringLiteral("/a.tbn.zsv-AbC123.tmp");
    const QString foreign = folder + QStringLiteral("/a.tbn.zsv-AbC123.tmp.keep");
    writeFile(stale, QByteArray());
    writeFile(foreign, QByteArray());
    touchBy(stale, -3600);
    touchBy(foreign, -3600);

    const long long before = temporarySweepListings();
    const QByteArray bytes = makeJpeg(32, 32);
    for (int i = 0; i < 25; ++i)
        replaceFile(folder + QStringLiteral("/t%1.tbn").arg(i), bytes.constData(),
                    std::size_t(bytes.size()));
    EXPECT_EQ(temporarySweepListings() - before, 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(foreign));

    // A thumbnail per photo of a folder: the photo folder is listed once (a visit), and so is
    // miniature/, once it is there.
    const QString photos = dir.filePath(QStringLiteral("foto"));
    ASSERT_TRUE(QDir().mkpath(photos));
    for (int i = 0; i < 10; ++i)
        writeFile(photos + QStringLiteral("/p%1.jpg").arg(i), makeJpeg(200, 150));
    const long long start = temporarySweepListings();
    for (int i = 0; i < 10; ++i)
        CreaMiniatura(photos + QStringLiteral("/p%1.jpg").arg(i));
    EXPECT_EQ(temporarySweepListings() - start, 2);
    // Turning photos lists nothing more: their folder was visited already.
    for (int i = 0; i < 3; ++i)
        RuotaJpeg(photos + QStringLiteral("/p%1.jpg").arg(i));
    EXPECT_EQ(temporarySweepListings() - start, 2);
}

TEST(ReplaceFile, APhotoGoneDuringTheWriteLeavesNoThumbnail) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    const QString target = dir.filePath(QStringLiteral("p.tbn"));
    writeFile(photo, makeJpeg(64, 48));
    const QByteArray bytes = makeJpeg(32, 24);
    int asked = 0;
    // The photo is deleted right after the check before the rename says yes.
    replaceFile(target, bytes.constData(), std::size_t(bytes.size()), [&] {
        ++asked;
        if (asked == 1) {
            QFile::remove(photo);
            return true;
        }
        return QFileInfo::exists(photo);
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(entries(dir.path()), QStringList());

    // Another writer's file that took the place meanwhile stays.
    writeFile(photo, makeJpeg(64, 48));
    const QByteArray theirs = makeJpeg(16, 16);
    replaceFile(target, bytes.constData(), std::size_t(bytes.size()), [&] {
        if (QFileInfo::exists(photo)) {
            QFile::remove(photo);
            return true;
        }
        writeFile(dir.filePath(QStringLiteral("theirs")), theirs);
        ::rename(QFile::encodeName(dir.filePath(QStringLiteral("theirs"))).constData(),
                 QFile::encodeName(target).constData());
        return false;
    });
    EXPECT_EQ(readFile(target), theirs);
}

// ---- Visits sweep what killed writes left --------------------------------------------------------

TEST(StaleTemporaries, AVisitThatWritesNothingSweepsTheFoldersItReads) {
    const struct {
        const char* name;
        std::function<void(const QString& photo)> visit;
        bool photoFolder; // the photo's folder is visited, not only miniature/
    } visits[] = {
        {"CreaMiniatura, thumbnail kept", [](const QString& p) { CreaMiniatura(p); }, true},
        {"LeggiMiniatura", [](const QString& p) { LeggiMiniatura(GetFileMiniatura(p)); }, false},
    };
    for (const auto& v : visits) {
        // A folder of its own: each folder is swept once per process.
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        const QString thumb = GetFileMiniatura(photo);
        writeFile(photo, makeJpeg(400, 300));
        touchBy(photo, -60);
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("miniature")));
        // A thumbnail newer than its photo: kept as it is, nothing is written.
        const QByteArray kept = makeJpeg(160, 120);
        writeFile(thumb, kept);
        // Left by writes killed an hour ago, in both folders; one of a write going on now, and a
        // file of somebody else's with a name like ours.
        const QString stalePhoto = photo + QStringLiteral(".zsv-AbC123.tmp");
        const QString staleThumb = thumb + QStringLiteral(".zsv-XyZ789.tmp");
        const QString current = dir.filePath(QStringLiteral("q.jpg.zsv-Fresh1.tmp"));
        const QString foreign = photo + QStringLiteral(".zsv-AbC123.tmp.keep");
        writeFile(stalePhoto, makeJpeg(400, 300).left(1000));
        writeFile(staleThumb, QByteArray());
        writeFile(current, QByteArray());
        writeFile(foreign, QByteArray());
        for (const QString& f : {stalePhoto, staleThumb, foreign})
            touchBy(f, -3600);

        ASSERT_NO_THROW(v.visit(photo)) << v.name;
        EXPECT_EQ(readFile(thumb), kept) << v.name;
        EXPECT_FALSE(QFileInfo::exists(staleThumb)) << v.name;
        EXPECT_EQ(QFileInfo::exists(stalePhoto), !v.photoFolder) << v.name;
        EXPECT_TRUE(QFileInfo::exists(current)) << v.name;
        EXPECT_TRUE(QFileInfo::exists(foreign)) << v.name;
    }
}

// ---- Single-scan files: turns and full-size pictures ------------------------------------------

TEST(DecodeBudget, TurnsAndFullSizePicturesHaveABudgetForSingleScanFilesToo) {
    JpegHeader h;
    h.width = h.height = 16384;
    const std::int64_t mp50 = std::int64_t{8688} * 5792;
    const struct {
        const char* name;
        std::int64_t bytes; // what the work allocates
        std::size_t fileBytes;
        bool fits;
    } cases[] = {
        // Any photo up to the floor, whatever its size on disk.
        {"12 MP at 1:1 in 100 KB", std::int64_t{4000} * 3000 * 4, 100u << 10, true},
        {"21 MP turned through the blocks of 4:4:4 in 100 KB", std::int64_t{5600} * 3744 * 12,
         100u << 10, true},
        // A camera's photo even at a poor 0.5 bit per pixel.
        {"50 MP at 1:1 in 3 MB", mp50 * 4, 3u << 20, true},
        {"50 MP 4:2:0 turned in 3 MB", mp50 * 6, 3u << 20, true},
        // The forged single-scan file of the report: 16384 x 16384 over 1.5 MB.
        {"16384^2 at 1:1 in 1.5 MB", std::int64_t{16384} * 16384 * 4, 1536u << 10, false},
        {"16384^2 4:2:0 turned in 1.5 MB", std::int64_t{16384} * 16384 * 6, 1536u << 10, false},
    };
    for (const auto& c : cases) {
        const QString error =
            errorOf([&] { checkWorkBudget(c.bytes, h, c.fileBytes, QStringLiteral("f.jpg")); });
        EXPECT_EQ(error.isEmpty(), c.fits) << c.name << ": " << error.toStdString();
        if (!c.fits) {
            EXPECT_EQ(error, QStringLiteral("Immagine f.jpg troppo grande (16384 x 16384 pixel)"))
                << c.name;
        }
    }
}

TEST(DecodeBudget, AForgedSingleScanFileIsNeitherTurnedNorShownAtFullSize) {
    // 16384 x 16384 claimed by a baseline file of 1.5 MB: the one-bit-per-block rule passes it.
    const QByteArray forged =
        paddedTo(withFrameSize(makeJpeg(64, 64), 16384, 16384), qsizetype(1536) << 10);
    const std::pair<const char*, std::function<void(const QString&)>> ops[] = {
        {"RuotaJpeg", [](const QString& p) { RuotaJpeg(p); }},
        {"LeggiImmagineInScala 1:1",
         [](const QString& p) {
             QSize size;
             LeggiImmagineInScala(p, 1.0, size);
         }},
        {"LeggiImmagineRidotta, own size",
         [](const QString& p) {
             QSize size;
             LeggiImmagineRidotta(p, QSize(), size);
         }},
    };
    for (const auto& [name, op] : ops) {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("f.jpg"));
        writeFile(photo, forged);
        EXPECT_EQ(errorOf([&] { op(photo); }),
                  QStringLiteral("Immagine %1 troppo grande (16384 x 16384 pixel)").arg(photo))
            << name;
        EXPECT_EQ(readFile(photo), forged) << name;
        EXPECT_EQ(entries(dir.path()), QStringList{"f.jpg"}) << name;
    }
}

TEST(DecodeBudget, AComponentCountBeyondFourIsRefusedWhereItIsRead) {
    JpegLayout l;
    l.found = l.progressive = l.multiScan = true;
    l.width = l.height = 64;
    for (const int n : {0, 5, 255}) {
        l.components = n;
        EXPECT_EQ(coefficientBytes(l), std::numeric_limits<std::int64_t>::max()) << n;
        EXPECT_EQ(errorOf([&] { checkDecodeBudget(l, 1 << 20, QStringLiteral("f.jpg")); }),
                  QStringLiteral("File f.jpg non valido come JPEG"))
            << n;
    }
    // A frame header that claims five components is no frame: the count is not kept.
    QByteArray five = makeJpeg(16, 16);
    const qsizetype sof = five.indexOf(QByteArrayLiteral("\xFF\xC0"));
    ASSERT_GT(sof, 0);
    five[sof + 9] = char(5);
    const JpegLayout read = layoutOf(five);
    EXPECT_FALSE(read.found);
    EXPECT_EQ(read.components, 0);
}
