/*
 * Exercises the imaging calls on real files in temporary folders, checking each result by decoding
 * what they write rather than by trusting their return. GetFileMiniatura and thumbnailSize are
 * driven by tables of inputs and expected outputs. CreaMiniatura and RuotaJpeg are fed JPEGs built
 * by the imagingtest fixtures, which then read the thumbnail or turned photo back. A photo turned
 * once must show the pattern turned once, and after four turns the original pattern. RuotaBitmap
 * is compared with a pixel-by-pixel quarter-turn rule. The failure tests require a zsv::Error
 * naming the photo, with the folder left exactly as it was.
 */
#include "imaging/JpegFixtures.h"
#include "imaging/Rotation.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

using namespace zsv::imaging;
using namespace imagingtest;

// Readable failure output for the folder listings compared below.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Joins the entries with ", " inside brackets, so a failing comparison of entries() prints as
// [a.tbn, x].
void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}


// ---- Thumbnail path and size -------------------------------------------------------------------

TEST(GetFileMiniatura, FolderMiniatureAndTbnName) {
    // Each pair is a photo path and its expected thumbnail path. A miniature folder goes beside
    // the photo, with the separator that precedes the file name (C:\foto/sub/a.jpg gives
    // C:\foto/sub/miniature/a.tbn). Only the last extension of the file name becomes .tbn, so
    // a.b.jpg keeps a.b. A dot in a folder such as foto.d is ignored, and a name with no extension
    // gets .tbn appended.
    const std::pair<const char*, const char*> cases[] = {
        {R"(\\nas\foto\2024\IMG_0001.jpg)", R"(\\nas\foto\2024\miniature\IMG_0001.tbn)"},
        {R"(D:\foto\scan)", R"(D:\foto\miniature\scan.tbn)"},
        {R"(D:\foto\a.b.jpg)", R"(D:\foto\miniature\a.b.tbn)"},
        {R"(D:scan.jpg)", R"(D:miniature\scan.tbn)"},
        {R"(C:\foto/sub/a.jpg)", R"(C:\foto/sub/miniature/a.tbn)"},
        {"/srv/foto/a.jpg", "/srv/foto/miniature/a.tbn"},
        {"/srv/foto/scan", "/srv/foto/miniature/scan.tbn"},
        {"/srv/foto.d/a.b.JPG", "/srv/foto.d/miniature/a.b.tbn"},
        {"/srv/foto/12:30.jpg", "/srv/foto/miniature/12:30.tbn"},
        {"a.jpg", "miniature/a.tbn"},
    };
    for (const auto& [photo, thumb] : cases)
        EXPECT_EQ(GetFileMiniatura(QString::fromUtf8(photo)), QString::fromUtf8(thumb)) << photo;
}

TEST(ThumbnailSize, FitsWithinBoxHalvesToEven) {
    // Expected sizes fit a 180 x 120 box, keep the proportions and never enlarge: 100 x 80 stays
    // as it is. 4000 x 3000 is limited by height, 120/3000 giving 160 x 120, while 1920 x 1080 is
    // limited by width, giving 101.25 rows kept as 101. A half rounds to even, so 360 x 101 gives
    // 180 x 50.5 and then 50. 1000 x 2 shrinks to 0.36 of a row yet keeps one.
    const std::pair<QSize, QSize> cases[] = {
        {{4000, 3000}, {160, 120}}, {{3000, 4000}, {90, 120}}, {{1920, 1080}, {180, 101}},
        {{200, 50}, {180, 45}},     {{179, 500}, {43, 120}},   {{100, 80}, {100, 80}},
        {{360, 101}, {180, 50}},    {{180, 120}, {180, 120}},  {{1000, 2}, {180, 1}},
    };
    for (const auto& [photo, thumb] : cases)
        EXPECT_EQ(thumbnailSize(photo), thumb) << photo.width() << "x" << photo.height();
}

// ---- CreaMiniatura -----------------------------------------------------------------------------

TEST(CreaMiniatura, WritesWholePhotoShrunkAtQuality90) {
    // One photo to thumbnail, and whether the miniature folder exists beforehand or must be
    // created by CreaMiniatura.
    struct Case {
        int w, h;
        Kind kind;
        bool folderExists;
    };
    const Case cases[] = {
        {640, 480, Kind::Colour, false},  {300, 200, Kind::Grey, true},
        {640, 480, Kind::Cmyk, false},    {100, 80, Kind::Colour, false},
        {2000, 3000, Kind::Colour, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " kind " +
                                 std::to_string(int(c.kind));
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("IMG.jpg"));
        writeFile(photo, makeJpeg(c.w, c.h, c.kind));
        if (c.folderExists) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("miniature")));
        }

        CreaMiniatura(photo);

        const QString thumb = dir.filePath(QStringLiteral("miniature/IMG.tbn"));
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("miniature"))), QStringList{"IMG.tbn"});
        const QByteArray bytes = readFile(thumb);
        // A first quantisation step of 3 is what these tests take as quality 90; the pixel turn
        // below expects 1, for quality 100.
        EXPECT_EQ(firstQuantStep(bytes), 3) << what;
        // CMYK photos must come out as YCbCr colour thumbnails; only grey photos stay grey.
        const Kind thumbKind = c.kind == Kind::Grey ? Kind::Grey : Kind::Colour;
        const Decoded d = decodeJpeg(bytes, thumbKind);
        EXPECT_EQ(QSize(d.width, d.height), thumbnailSize({c.w, c.h})) << what;
        EXPECT_EQ(d.colorspace, c.kind == Kind::Grey ? TJCS_GRAY : TJCS_YCbCr) << what;
        // The pattern is checked over the thumbnail's own size with no turn, so the whole picture
        // must be there, shrunk and not cropped.
        expectPattern(d, thumbKind, d.width, d.height, 0, what);
    }
}

// Photo and thumbnail get the same modification time. A thumbnail not older than its photo must be
// kept as is, even when its bytes are no JPEG, and its time must stay the same too.
TEST(CreaMiniatura, ThumbnailNotOlderThanThePhotoIsLeftUntouched) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    const QString thumb = dir.filePath(QStringLiteral("miniature/a.tbn"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("miniature")));
    writeFile(photo, makeJpeg(400, 300));
    const QByteArray old = QByteArrayLiteral("an old thumbnail, not even a JPEG");
    writeFile(thumb, old);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000);
    for (const QString& f : {photo, thumb}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    CreaMiniatura(photo);

    EXPECT_EQ(readFile(thumb), old);
    EXPECT_EQ(QFileInfo(thumb).lastModified(), when);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("miniature"))), QStringList{"a.tbn"});
}

TEST(CreaMiniatura, ThumbnailOlderThanThePhotoIsMadeAgain) {
    // As an interrupted rotation leaves it: the photo turned, the thumbnail not yet.
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    const QString thumb = dir.filePath(QStringLiteral("miniature/a.tbn"));
    writeFile(photo, makeJpeg(300, 400));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("miniature")));
    writeFile(thumb, makeJpeg(160, 120));
    {
        QFile file(thumb);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Setting the time two seconds before the photo's makes the thumbnail older, so
        // CreaMiniatura must replace it.
        ASSERT_TRUE(file.setFileTime(QFileInfo(photo).lastModified().addSecs(-2),
                                     QFileDevice::FileModificationTime));
    }

    CreaMiniatura(photo);

    const Decoded d = decodeJpeg(readFile(thumb), Kind::Colour);
    // A 300 x 400 portrait fits the box as 90 x 120, so the stale 160 x 120 thumbnail cannot pass.
    EXPECT_EQ(QSize(d.width, d.height), QSize(90, 120));
    expectPattern(d, Kind::Colour, 90, 120, 0, "made again");
    // If the new thumbnail were older than the photo, the next call would make it again.
    EXPECT_GE(QFileInfo(thumb).lastModified(), QFileInfo(photo).lastModified());
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("miniature"))), QStringList{"a.tbn"});
}

// ---- RuotaBitmap -------------------------------------------------------------------------------

namespace {

// The documented rule, one quarter turn: column x, row y of a source H high goes to column
// H - 1 - y, row x.
QImage quarterTurnByRule(const QImage& src) {
    // Width and height are swapped. For the 37 x 21 source, pixel (0, 0) lands in column 20 of row
    // 0 and pixel (0, 20) in column 0 of row 0, which is a clockwise turn.
    QImage out(src.height(), src.width(), src.format());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            out.setPixel(src.height() - 1 - y, x, src.pixel(x, y));
    return out;
}

} // namespace

TEST(RuotaBitmap, WholeQuarterTurnsFollowThePixelRule) {
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_RGB16,
          QImage::Format_RGBA64, QImage::Format_Grayscale8, QImage::Format_RGBX8888}) {
        // Big enough for whole 16 x 16 tiles and ragged edges; every pixel its own value.
        QImage src(37, 21, format);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                const int v = (x * 7 + y * 11) % 256;
                src.setPixel(x, y, qRgb(v, 255 - v, (x * y) % 256));
            }
        // Each angle is paired with the clockwise quarter turns it must equal. These show the
        // angle taken modulo 360: 360 is no turn, 450 is one and -90 is three.
        const std::pair<double, int> angles[] = {{0, 0},   {90, 1},  {180, 2}, {270, 3},
                                                 {360, 0}, {450, 1}, {-90, 3}};
        for (const auto& [angle, turns] : angles) {
            QImage expected = src;
            for (int t = 0; t < turns; ++t)
                expected = quarterTurnByRule(expected);
            QImage img = src;
            RuotaBitmap(img, angle);
            EXPECT_EQ(img.format(), format);
            EXPECT_EQ(img, expected) << "format " << format << " angle " << angle;
        }
    }
}

TEST(RuotaBitmap, OtherAnglesThrowAndLeaveTheImage) {
    QImage src(3, 2, QImage::Format_RGB32);
    src.fill(Qt::red);
    src.setPixel(0, 0, qRgb(1, 2, 3));
    // Anything not a whole multiple of 90 must throw, even half a degree off, NaN or infinity. The
    // image must come back exactly as it was passed.
    for (const double angle : {45.0, 90.5, -0.25, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        QImage img = src;
        EXPECT_THROW(RuotaBitmap(img, angle), zsv::Error) << angle;
        EXPECT_EQ(img, src) << angle;
    }
}

// ---- RuotaJpeg
// -----------------------------------------------------------------------------------

TEST(RuotaJpeg, TurnsClockwiseOnEveryPathKeepingTheLayout) {
    // One layout case: the path turnPathFor must choose for it, and the subsampling that the
    // turned file must report.
    struct Case {
        int w, h;
        Kind kind;
        int subsamp;
        TurnPath path;
        int turnedSubsamp; // chroma samples are moved, never resampled, where the path allows
    };
    // Block moves go with heights that are whole MCU rows: 128 rows for the 8-row MCUs of 4:4:4,
    // 4:2:2 and grey. Planes go with heights that are not, such as 120 for 16-row 4:2:0. Turned
    // 4:2:2 reports 4:4:0, because its halved columns become halved rows.
    const Case cases[] = {
        {176, 128, Kind::Colour, TJSAMP_444, TurnPath::BlockMove, TJSAMP_444},
        {172, 128, Kind::Colour, TJSAMP_422, TurnPath::BlockMove, TJSAMP_440},
        {175, 120, Kind::Colour, TJSAMP_420, TurnPath::Planes, TJSAMP_420},
        {172, 124, Kind::Colour, TJSAMP_422, TurnPath::Planes, TJSAMP_440},
        {176, 136, Kind::Colour, TJSAMP_440, TurnPath::Planes, TJSAMP_422},
        {176, 121, Kind::Colour, TJSAMP_420, TurnPath::Pixels, TJSAMP_420},
        {192, 120, Kind::Colour, TJSAMP_411, TurnPath::Pixels, TJSAMP_411},
        {161, 121, Kind::Grey, TJSAMP_GRAY, TurnPath::Planes, TJSAMP_GRAY},
        {161, 128, Kind::Grey, TJSAMP_GRAY, TurnPath::BlockMove, TJSAMP_GRAY},
        {176, 120, Kind::Cmyk, TJSAMP_420, TurnPath::Pixels, TJSAMP_420},
        {176, 128, Kind::Cmyk, TJSAMP_444, TurnPath::BlockMove, TJSAMP_444},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " kind " +
                                 std::to_string(int(c.kind)) + " subsamp " +
                                 std::to_string(c.subsamp);
        const int colorspace = c.kind == Kind::Grey   ? TJCS_GRAY
                               : c.kind == Kind::Cmyk ? TJCS_YCCK
                                                      : TJCS_YCbCr;
        EXPECT_EQ(turnPathFor(c.h, c.subsamp, colorspace), c.path) << what;
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        // withExif adds an EXIF segment, so the check below can require that exactly one comes
        // through the turn.
        const QByteArray original = withExif(makeJpeg(c.w, c.h, c.kind, c.subsamp));
        writeFile(photo, original);

        RuotaJpeg(photo);
        const QByteArray once = readFile(photo);
        const Decoded d = decodeJpeg(once, c.kind);
        EXPECT_EQ(d.width, c.h) << what;
        EXPECT_EQ(d.height, c.w) << what;
        EXPECT_EQ(d.subsamp, c.turnedSubsamp) << what;
        // The EXIF segment goes along (exifAfterQuarterTurn has the details).
        EXPECT_EQ(once.count("Exif"), 1) << what;
        // Blocks moved or re-encoded with the photo's own tables; only the pixel way (layouts
        // whose samples cannot be turned as planes) encodes at quality 100.
        EXPECT_EQ(firstQuantStep(once),
                  c.path == TurnPath::Pixels ? 1 : firstQuantStep(original))
            << what;
        expectPattern(d, c.kind, c.w, c.h, 1, what + " once");

        // Three more turns make a full circle. After them the pattern must read as unturned, and
        // the folder must hold only p.jpg, with no work file left behind.
        for (int t = 1; t < 4; ++t)
            RuotaJpeg(photo);
        const Decoded back = decodeJpeg(readFile(photo), c.kind);
        expectPattern(back, c.kind, c.w, c.h, 0, what + " four times");
        EXPECT_EQ(entries(dir.path()), QStringList{"p.jpg"});
    }
}

// Both 12-megapixel photos are 4:2:0. 3024 = 189 × 16 is a whole number of MCU rows, so blocks are
// moved; 3000 = 187.5 × 16 is not, so the photo goes by planes.
TEST(RuotaJpeg, TwelveMegapixelPhotoOnBothPaths) {
    struct Case {
        int w, h;
        TurnPath path;
    };
    for (const Case& c :
         {Case{4032, 3024, TurnPath::BlockMove}, Case{4000, 3000, TurnPath::Planes}}) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        ASSERT_EQ(turnPathFor(c.h, TJSAMP_420, TJCS_YCbCr), c.path) << what;
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("big.jpg"));
        const QByteArray original = makeJpeg(c.w, c.h);
        writeFile(photo, original);

        RuotaJpeg(photo);
        const Decoded once = decodeJpeg(readFile(photo), Kind::Colour);
        EXPECT_EQ(once.width, c.h) << what;
        EXPECT_EQ(once.height, c.w) << what;
        expectPattern(once, Kind::Colour, c.w, c.h, 1, what + " once");

        for (int t = 1; t < 4; ++t)
            RuotaJpeg(photo);
        const Decoded back = decodeJpeg(readFile(photo), Kind::Colour);
        expectPattern(back, Kind::Colour, c.w, c.h, 0, what + " four times");
        // Moving DCT blocks loses nothing: four turns give back the very same pixels.
        if (c.path == TurnPath::BlockMove) {
            EXPECT_TRUE(back.pixels == decodeJpeg(original, Kind::Colour).pixels) << what;
        }
    }
}

// ---- Failures
// ------------------------------------------------------------------------------------

TEST(Imaging, BadPhotosThrowAndLeaveNothingBehind) {
    // One broken input: a producer of the file's bytes, text the error message must contain, and
    // whether only the turn refuses it.
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes; // null: no photo file at all
        const char* message;
        bool rotationOnly = false; // decodes with a warning: a thumbnail is made, a turn refused
    };
    // The three truncated photos differ only in height, so RuotaJpeg meets the damage on each
    // path. 192 rows, 12 MCU rows of 4:2:0, move blocks; 200 rows re-encode; 201 go by pixels. The
    // claimed sizes only rewrite the header of a 64 x 48 photo.
    const Case cases[] = {
        {"missing", nullptr, "Impossibile leggere il file"},
        {"empty", [] { return QByteArray(); }, "non valido come JPEG"},
        {"not a JPEG", [] { return QByteArrayLiteral("\x89PNG\r\n\x1a\n not really"); },
         "non valido come JPEG"},
        {"cut before the scan", [] { return makeJpeg(256, 192).left(200); },
         "non valido come JPEG"},
        {"truncated, block move", [] { return truncated(makeJpeg(256, 192)); },
         "Foto danneggiata: dati incompleti", true},
        {"truncated, re-encode", [] { return truncated(makeJpeg(256, 200)); },
         "Foto danneggiata: dati incompleti", true},
        {"truncated, pixels", [] { return truncated(makeJpeg(256, 201)); },
         "Foto danneggiata: dati incompleti", true},
        {"stray bytes before a marker", [] { return withStrayBytes(makeJpeg(256, 192)); },
         "Foto danneggiata: dati non validi", true},
        {"damaged scan", [] { return withDamagedScan(makeJpeg(256, 192)); },
         "Foto danneggiata: dati non validi", true},
        {"claims 65535 x 65535", [] { return withClaimedSize(makeJpeg(64, 48), 65535, 65535); },
         "non valido come JPEG"},
        {"claims 60000 x 60000", [] { return withClaimedSize(makeJpeg(64, 48), 60000, 60000); },
         "troppo grande"},
        {"claims 40000 x 6700", [] { return withClaimedSize(makeJpeg(64, 48), 40000, 6700); },
         "non valido come JPEG"},
    };
    // Every case runs through both operations, except that CreaMiniatura skips the rotationOnly
    // cases, which it thumbnails without error.
    const std::pair<const char*, std::function<void(const QString&)>> ops[] = {
        {"CreaMiniatura", [](const QString& p) { CreaMiniatura(p); }},
        {"RuotaJpeg", [](const QString& p) { RuotaJpeg(p); }},
    };
    for (const auto& [opName, op] : ops)
        for (const Case& c : cases) {
            if (c.rotationOnly && std::string(opName) != "RuotaJpeg")
                continue;
            const std::string what = std::string(opName) + ": " + c.name;
            QTemporaryDir dir;
            // The photo sits in a foto subfolder that the missing case never creates. The
            // operation must not create it either, or the listing of the temporary folder would
            // not be empty.
            QString photo = dir.filePath(QStringLiteral("foto/x.jpg"));
            QByteArray bytes;
            if (c.bytes) {
                ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("foto")));
                bytes = c.bytes();
                writeFile(photo, bytes);
            }
            try {
                op(photo);
                ADD_FAILURE() << what << ": no error";
            } catch (const zsv::Error& e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                    << what << ": " << e.what();
                // Whatever the cause, the message must name the photo's own path.
                EXPECT_TRUE(e.message().contains(photo)) << what << ": " << e.what();
            }
            // After the error, the photo's folder must hold only the original file, with its
            // original bytes.
            if (c.bytes) {
                EXPECT_EQ(entries(dir.filePath(QStringLiteral("foto"))), QStringList{"x.jpg"})
                    << what;
                EXPECT_EQ(readFile(photo), bytes) << what;
            } else {
                EXPECT_EQ(entries(dir.path()), QStringList{}) << what;
            }
        }
}

// The blocking file makes the thumbnail unwritable. The message must be exactly the write error
// for miniature/a.tbn, and both files must be left as they were.
TEST(CreaMiniatura, UnwritableThumbnailThrowsAndLeavesNoFile) {
    // A plain file named "miniature" stands where the folder should be made.
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    writeFile(photo, makeJpeg(400, 300));
    writeFile(dir.filePath(QStringLiteral("miniature")), "in the way");
    try {
        CreaMiniatura(photo);
        ADD_FAILURE() << "no error";
    } catch (const zsv::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Impossibile scrivere il file %1")
                                   .arg(dir.filePath(QStringLiteral("miniature/a.tbn"))));
    }
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.jpg", "miniature"}));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("miniature"))), QByteArray("in the way"));
}
