// Quarter turns that keep what the photo is: its size and quality where blocks cannot simply be
// moved, and the segments that describe it (EXIF, GPS, colour profile, XMP, comments).
#include "imaging/ExifTurn.h"
#include "imaging/JpegFixtures.h"
#include "imaging/Rotation.h"
#include "imaging/TurboJpeg.h"
#include "imaging/TurnFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace zsv::imaging;
using namespace imagingtest;

namespace {

std::string nameOf(int w, int h, int subsamp, bool progressive) {
    static const char* names[] = {"444", "422", "420", "gray", "440", "411"};
    return std::to_string(w) + "x" + std::to_string(h) + " " + names[subsamp] +
           (progressive ? " progressive" : " baseline");
}

// ---- A minimal EXIF reader, to look at results without the code under test -----------------

struct Tag {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    QByteArray value; // the value's bytes, as stored
};
using Ifd = std::map<std::uint16_t, Tag>;

struct Exif {
    Ifd ifd0, exif, gps;
    std::uint32_t ifd1 = 0; // IFD0's link to the thumbnail's IFD
    bool found = false;
};

std::uint32_t be(const QByteArray& b, qsizetype at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

Ifd readIfd(const QByteArray& tiff, std::uint32_t at, std::uint32_t* next = nullptr) {
    Ifd out;
    if (at + 2 > std::uint32_t(tiff.size()))
        return out;
    const int n = int(be(tiff, at, 2));
    for (int i = 0; i < n; ++i) {
        const qsizetype e = at + 2 + 12 * i;
        Tag t;
        t.type = std::uint16_t(be(tiff, e + 2, 2));
        t.count = be(tiff, e + 4, 4);
        const int unit = t.type == 3 ? 2 : t.type == 4 ? 4 : t.type == 5 ? 8 : 1;
        const qsizetype bytes = qsizetype(unit) * t.count;
        t.value = bytes <= 4 ? tiff.mid(e + 8, bytes) : tiff.mid(be(tiff, e + 8, 4), bytes);
        out[std::uint16_t(be(tiff, e, 2))] = t;
    }
    if (next)
        *next = be(tiff, at + 2 + 12 * n, 4);
    return out;
}

// Big-endian EXIF only: the fixtures below write it so.
Exif readExif(const QByteArray& jpeg) {
    Exif x;
    const qsizetype app1 = jpeg.indexOf(QByteArrayLiteral("\xFF\xE1\0"));
    const qsizetype at = jpeg.indexOf(QByteArrayLiteral("Exif\0\0MM"));
    if (app1 < 0 || at != app1 + 4)
        return x;
    const QByteArray tiff = jpeg.mid(at + 6, qsizetype(be(jpeg, app1 + 2, 2)) - 8);
    x.ifd0 = readIfd(tiff, be(tiff, 4, 4), &x.ifd1);
    if (x.ifd0.count(0x8769))
        x.exif = readIfd(tiff, be(x.ifd0[0x8769].value, 0, 4));
    if (x.ifd0.count(0x8825))
        x.gps = readIfd(tiff, be(x.ifd0[0x8825].value, 0, 4));
    x.found = true;
    return x;
}

std::optional<std::uint32_t> number(const Ifd& ifd, std::uint16_t tag) {
    const auto it = ifd.find(tag);
    if (it == ifd.end())
        return std::nullopt;
    return be(it->second.value, 0, it->second.type == 3 ? 2 : 4);
}

// The payload of every segment with this marker and identifier, in order.
QList<QByteArray> payloadsOf(const QByteArray& jpeg, unsigned char marker, const QByteArray& id) {
    QList<QByteArray> out;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const auto m = static_cast<unsigned char>(jpeg[pos + 1]);
        if (m == 0xDA)
            break;
        const qsizetype len = be(jpeg, pos + 2, 2);
        const QByteArray payload = jpeg.mid(pos + 4, len - 2);
        if (m == marker && payload.startsWith(id))
            out.append(payload);
        pos += 2 + len;
    }
    return out;
}

// ---- A camera's segments ----------------------------------------------------------------------

const QByteArray kDate = QByteArrayLiteral("2026:05:04 10:11:12");

// EXIF as a phone writes it: orientation 6 (turn clockwise to show), the picture's size, a date
// taken, GPS, and a thumbnail JPEG at the end.  Big-endian.
QByteArray cameraExif(int w, int h, const QByteArray& thumbnail) {
    using T = TiffWriter;
    // Layout: header (8), IFD0, EXIF IFD, GPS IFD, IFD1, thumbnail.  Sizes are computed by
    // building each part once with placeholder offsets.
    const auto ifd0Of = [&](std::uint32_t exifAt, std::uint32_t gpsAt, std::uint32_t ifd1At) {
        return T::ifd({T::ascii(0x010F, "ZolPhone"), T::shortField(0x0112, 6),
                       T::longField(0x8769, exifAt), T::longField(0x8825, gpsAt)},
                      8, ifd1At);
    };
    const std::uint32_t exifAt = 8 + std::uint32_t(ifd0Of(0, 0, 0).size());
    const auto exifOf = [&](std::uint32_t at) {
        return T::ifd({T::ascii(0x9003, kDate), T::longField(0xA002, std::uint32_t(w)),
                       T::longField(0xA003, std::uint32_t(h))},
                      at, 0);
    };
    const std::uint32_t gpsAt = exifAt + std::uint32_t(exifOf(exifAt).size());
    const auto gpsOf = [&](std::uint32_t at) {
        return T::ifd({T::ascii(0x0001, "N"), T::rationals(0x0002, {45, 1, 27, 1, 3012, 100}),
                       T::ascii(0x0003, "E"), T::rationals(0x0004, {9, 1, 11, 1, 1550, 100})},
                      at, 0);
    };
    const std::uint32_t ifd1At = gpsAt + std::uint32_t(gpsOf(gpsAt).size());
    const auto ifd1Of = [&](std::uint32_t at, std::uint32_t thumbAt) {
        return T::ifd(
            {T::longField(0x0201, thumbAt), T::longField(0x0202, std::uint32_t(thumbnail.size()))},
            at, 0);
    };
    const std::uint32_t thumbAt = ifd1At + std::uint32_t(ifd1Of(ifd1At, 0).size());
    return QByteArrayLiteral("Exif\0\0MM\0*\0\0\0\x08") + ifd0Of(exifAt, gpsAt, ifd1At) +
           exifOf(exifAt) + gpsOf(gpsAt) + ifd1Of(ifd1At, thumbAt) + thumbnail;
}

QByteArray iccSegment(const QByteArray& profile) {
    return segment(0xE2, QByteArrayLiteral("ICC_PROFILE\0\x01\x01") + profile);
}

const QByteArray kXmp = QByteArrayLiteral(
    "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
    "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/></rdf:RDF></x:xmpmeta>");

} // namespace

// ---- Size and quality
// ----------------------------------------------------------------------------

// Small pictures of the camera geometries: 400 x 296 leaves half an MCU row of 4:2:0 at the
// bottom, as 4000 x 3000 does; 296 x 400 and 336 x 240 do not, as 3000 x 4000 and 4032 x 3024.
// The bench holds the same table at full size.
TEST(TurnQuality, OneTurnKeepsTheSizeFourGiveBackThePictureWithinOneReencode) {
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{400, 296}, Size{296, 400}, Size{336, 240}})
        for (const int subsamp : {TJSAMP_420, TJSAMP_422, TJSAMP_444})
            for (const bool progressive : {false, true}) {
                const std::string what = nameOf(s.w, s.h, subsamp, progressive);
                const std::vector<unsigned char> pixels = photoLikePixels(s.w, s.h);
                const QByteArray original = encodeRgb(pixels, s.w, s.h, subsamp, 92, progressive);
                const Rgb shot = decodeRgb(original);
                // What one decode and encode at the photo's own quality costs.
                const double reencode = psnr(
                    shot, decodeRgb(encodeRgb(shot.pixels, s.w, s.h, subsamp, 92, progressive)));
                QTemporaryDir dir;
                const QString photo = dir.filePath(QStringLiteral("p.jpg"));
                writeFile(photo, original);

                RuotaJpeg(photo);
                const QByteArray once = readFile(photo);
                const Rgb turned = decodeRgb(once);
                EXPECT_EQ(turned.width, s.h) << what;
                EXPECT_EQ(turned.height, s.w) << what;
                EXPECT_LE(double(once.size()), 1.10 * double(original.size()))
                    << what << ": " << original.size() << " -> " << once.size();

                for (int t = 1; t < 4; ++t)
                    RuotaJpeg(photo);
                const Rgb back = decodeRgb(readFile(photo));
                // Nothing trimmed, nothing lost beyond one re-encode at the photo's quality.
                ASSERT_EQ(back.width, s.w) << what;
                ASSERT_EQ(back.height, s.h) << what;
                EXPECT_GE(psnr(shot, back), reencode) << what;
            }
}

// ---- Metadata
// ------------------------------------------------------------------------------------

TEST(TurnMetadata, DateGpsProfileXmpAndCommentSurviveFourTurns) {
    // 400 x 296 at 4:2:0: turns alternate between re-encoding and moving blocks.
    const int w = 400, h = 296;
    const QByteArray thumbnail = makeJpeg(64, 48);
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    ASSERT_FALSE(icc.isEmpty());
    const QByteArray comment = QByteArrayLiteral("Scatto di prova");
    const QByteArray original =
        withSegments(photoLikeJpeg(w, h, TJSAMP_420, false),
                     segment(0xE1, cameraExif(w, h, thumbnail)) + segment(0xE1, kXmp) +
                         iccSegment(icc) + segment(0xFE, comment));
    {
        QBuffer buffer;
        buffer.setData(original);
        QImageReader r(&buffer, "jpeg");
        ASSERT_EQ(r.transformation(), QImageIOHandler::TransformationRotate90);
    }
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    writeFile(photo, original);

    for (int t = 1; t <= 4; ++t) {
        RuotaJpeg(photo);
        const QByteArray now = readFile(photo);
        const std::string what = "turn " + std::to_string(t);
        const Exif x = readExif(now);
        ASSERT_TRUE(x.found) << what;
        // The orientation says normal: the pixels are turned already.
        EXPECT_EQ(number(x.ifd0, 0x0112), 1u) << what;
        QImageReader reader(photo);
        EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone) << what;
        // The picture's size as the turned picture has it.
        const bool across = t % 2 == 1;
        EXPECT_EQ(number(x.exif, 0xA002), std::uint32_t(across ? h : w)) << what;
        EXPECT_EQ(number(x.exif, 0xA003), std::uint32_t(across ? w : h)) << what;
        // Date, camera and GPS as they were.
        EXPECT_EQ(x.exif.at(0x9003).value, kDate + QByteArray(1, '\0')) << what;
        EXPECT_EQ(x.ifd0.at(0x010F).value, QByteArrayLiteral("ZolPhone\0")) << what;
        ASSERT_EQ(x.gps.size(), 4u) << what;
        EXPECT_EQ(x.gps.at(0x0001).value, QByteArrayLiteral("N\0")) << what;
        EXPECT_EQ(be(x.gps.at(0x0002).value, 16, 4), 3012u) << what;
        EXPECT_EQ(be(x.gps.at(0x0004).value, 0, 4), 9u) << what;
        // The thumbnail would show the old orientation: gone, link and bytes.
        EXPECT_EQ(x.ifd1, 0u) << what;
        EXPECT_EQ(now.indexOf(thumbnail.left(64)), -1) << what;
        // Profile, XMP (orientation normal) and comment, once each.
        const auto profiles = payloadsOf(now, 0xE2, QByteArrayLiteral("ICC_PROFILE"));
        ASSERT_EQ(profiles.size(), 1) << what;
        EXPECT_EQ(profiles[0].mid(14), icc) << what;
        EXPECT_TRUE(QImage::fromData(now).colorSpace() == QColorSpace(QColorSpace::DisplayP3))
            << what;
        const auto xmp = payloadsOf(now, 0xE1, QByteArrayLiteral("http://ns.adobe.com/xap/1.0/"));
        ASSERT_EQ(xmp.size(), 1) << what;
        EXPECT_TRUE(xmp[0].contains("tiff:Orientation='1'")) << what;
        EXPECT_EQ(payloadsOf(now, 0xFE, comment), QList<QByteArray>{comment}) << what;
        // One JFIF segment: the encoder's, not a second one.
        EXPECT_LE(payloadsOf(now, 0xE0, QByteArrayLiteral("JFIF")).size(), 1) << what;
    }
}

TEST(ExifAfterTurn, OrientationSizesAndThumbnailInBothByteOrdersAndBrokenBlocks) {
    // Little-endian: IFD0 with orientation 8 (SHORT), width and length (SHORT / LONG), a link to
    // an IFD1 with a thumbnail at the end.
    const QByteArray le =
        QByteArrayLiteral("Exif\0\0II*\0\x08\0\0\0"
                          "\x03\0"                               // three entries at 8
                          "\x12\x01\x03\0\x01\0\0\0\x08\0\0\0"   // orientation 8
                          "\0\x01\x03\0\x01\0\0\0\x20\x03\0\0"   // width 800 (SHORT)
                          "\x01\x01\x04\0\x01\0\0\0\x58\x02\0\0" // length 600 (LONG)
                          "\x32\0\0\0"                           // IFD1 at 50
                          "\x01\0"                               // IFD1: one entry
                          "\x01\x02\x04\0\x01\0\0\0\x44\0\0\0"   // thumbnail at 68
                          "\0\0\0\0"
                          "\xFF\xD8\xFF\xD9");
    const QByteArray turned = exifAfterQuarterTurn(le);
    ASSERT_EQ(turned.size(), 6 + 50) << "thumbnail's IFD and bytes cut off";
    EXPECT_EQ(turned.mid(6 + 8 + 2 + 8, 2), QByteArrayLiteral("\x01\0")) << "orientation 1";
    EXPECT_EQ(turned.mid(6 + 8 + 14 + 8, 4), QByteArrayLiteral("\x58\x02\0\0")) << "width 600";
    EXPECT_EQ(turned.mid(6 + 8 + 26 + 8, 4), QByteArrayLiteral("\x20\x03\0\0")) << "length 800";
    EXPECT_EQ(turned.mid(6 + 46, 4), QByteArray(4, '\0')) << "no link to IFD1";

    // Blocks that are not EXIF or do not hold together come back unchanged, never read beyond.
    const QByteArray broken[] = {
        QByteArrayLiteral("Exif\0\0MM\0*\0\0\0\x08\0\0"),     // IFD0 without its link
        QByteArrayLiteral("Exif\0\0MM\0*\0\0\xFF\xFF\0\x01"), // IFD0 beyond the end
        QByteArrayLiteral("Exif\0\0XX\0*\0\0\0\x08"),         // no byte order
        le.left(30),                                          // cut inside IFD0
        QByteArrayLiteral("http://ns.adobe.com/xap/1.0/\0<x/>"),
    };
    for (const QByteArray& b : broken)
        EXPECT_EQ(exifAfterQuarterTurn(b), b) << b.toHex().toStdString();
}
