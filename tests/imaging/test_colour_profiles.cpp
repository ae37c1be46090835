// Photos with a colour profile are shown in sRGB, as shot; photos without one as decoded.
#include "imaging/JpegFixtures.h"
#include "imaging/ScaledDecode.h"
#include "imaging/Thumbnail.h"
#include "imaging/TurnFixtures.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zsv::imaging;
using namespace imagingtest;

namespace {

// A flat picture of one colour, at 4:4:4 and a high quality so that it decodes to within a
// level or two of what was encoded.
QByteArray flatJpeg(QRgb colour, int w = 64, int h = 48) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<unsigned char>(qRed(colour));
        rgb[i + 1] = static_cast<unsigned char>(qGreen(colour));
        rgb[i + 2] = static_cast<unsigned char>(qBlue(colour));
    }
    return encodeRgb(rgb, w, h, TJSAMP_444, 98, false);
}

// The profile written as cameras and editors write it: APP2 "ICC_PROFILE", chunk 1 of 1.
QByteArray withProfile(const QByteArray& jpeg, const QByteArray& icc) {
    return withSegments(jpeg, segment(0xE2, QByteArrayLiteral("ICC_PROFILE\0\x01\x01") + icc));
}

void expectNear(QRgb got, QRgb want, int tolerance, const std::string& what) {
    EXPECT_NEAR(qRed(got), qRed(want), tolerance) << what;
    EXPECT_NEAR(qGreen(got), qGreen(want), tolerance) << what;
    EXPECT_NEAR(qBlue(got), qBlue(want), tolerance) << what;
}

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

TEST(ColourProfiles, WideGamutPhotosAndTheirThumbnailsAreShownInSrgb) {
    // A saturated orange and a muted green: both well inside sRGB once converted, so no clipping
    // hides a missing conversion.
    const QRgb colours[] = {qRgb(200, 110, 60), qRgb(90, 150, 100)};
    const struct {
        const char* name;
        QColorSpace space; // invalid: no profile in the file
    } cases[] = {
        {"Display P3", QColorSpace(QColorSpace::DisplayP3)},
        {"Adobe RGB", QColorSpace(QColorSpace::AdobeRgb)},
        {"sRGB profile", QColorSpace(QColorSpace::SRgb)},
        {"no profile", QColorSpace()},
    };
    for (const auto& c : cases)
        for (const QRgb colour : colours) {
            const std::string what =
                std::string(c.name) + " " + QColor(colour).name().toStdString();
            QTemporaryDir dir;
            const QString photo = dir.filePath(QStringLiteral("p.jpg"));
            const QByteArray plain = flatJpeg(colour);
            writeFile(photo, c.space.isValid() ? withProfile(plain, c.space.iccProfile()) : plain);
            // What the file's pixels are, read as they are stored.
            const QRgb stored = QImage::fromData(plain).pixel(32, 24);
            const QRgb want =
                c.space.isValid()
                    ? c.space.transformationToColorSpace(QColorSpace::SRgb).map(stored)
                    : stored;
            if (c.space.isValid() && c.space != QColorSpace(QColorSpace::SRgb)) {
                // The conversion matters for this colour: more than a rounding apart.
                ASSERT_GT(distance(want, stored), 6) << what;
            }

            QSize size;
            const QImage shown = LeggiImmagineRidotta(photo, QSize(64, 48), size);
            expectNear(shown.pixel(32, 24), want, 2, what + " shown");

            const ThumbnailPass pass = thumbnailPass(photo);
            ASSERT_FALSE(pass.thumbnail.isNull()) << what;
            expectNear(
                pass.thumbnail.pixel(pass.thumbnail.width() / 2, pass.thumbnail.height() / 2), want,
                3, what + " thumbnail");
            // And the thumbnail file, read again later, has the converted colour in its pixels.
            const QImage again = LeggiMiniatura(GetFileMiniatura(photo));
            expectNear(again.pixel(again.width() / 2, again.height() / 2), want, 4,
                       what + " thumbnail file");
        }
}
