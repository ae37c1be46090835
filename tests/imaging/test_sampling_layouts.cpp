// Photos in sampling layouts that TurboJPEG has no name for, though libjpeg decodes them: each is
// shown, thumbnailed and turned like any other.
#include "imaging/SamplingFixtures.h"

#include "imaging/Rotation.h"
#include "imaging/ScaledDecode.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using namespace zsv::imaging;
using namespace imagingtest;

namespace {

// One sampling layout: how the components are coded, each component's sampling factors, and
// whether the scan is progressive.
struct Layout {
    const char* name;
    Coding coding;
    Factors factors;
    bool progressive;
    int turnedSubsamp; // the named layout of the turned file
};

// Factors are listed per component. 1x4 samples luma four times as often down as across, relative
// to chroma. Once turned it is expected as 4:1:1, which samples luma four times as often across.
// The last two entries put K below, or above, the other three components.
const Layout kLayouts[] = {
    {"3x2", Coding::Colour, {{3, 2}, {1, 1}, {1, 1}}, false, TJSAMP_420},
    {"1x4", Coding::Colour, {{1, 4}, {1, 1}, {1, 1}}, false, TJSAMP_411},
    {"2x4", Coding::Colour, {{2, 4}, {1, 1}, {1, 1}}, false, TJSAMP_420},
    {"4x2", Coding::Colour, {{4, 2}, {1, 1}, {1, 1}}, false, TJSAMP_420},
    {"3x2 progressive", Coding::Colour, {{3, 2}, {1, 1}, {1, 1}}, true, TJSAMP_420},
    {"YCCK, K 1x1 under Y 2x2", Coding::Ycck, {{2, 2}, {1, 1}, {1, 1}, {1, 1}}, false, TJSAMP_420},
    {"CMYK, K 2x2 over C, M, Y 1x1",
     Coding::Cmyk,
     {{1, 1}, {1, 1}, {1, 1}, {2, 2}},
     false,
     TJSAMP_420},
};

// Sizes that are no whole number of MCUs, as photos' often are not.
constexpr int kW = 197;
// With 16-pixel MCUs, 197 = 12 × 16 + 5 and 131 = 8 × 16 + 3 leave partial blocks on the right and
// at the bottom.
constexpr int kH = 131;

// YCCK and CMYK fixtures are both decoded as Kind::Cmyk; the rest as colour.
Kind kindOf(const Layout& l) {
    return l.coding == Coding::Colour ? Kind::Colour : Kind::Cmyk;
}

} // namespace

// If TurboJPEG named a fixture's layout, the other tests would not reach the unnamed-layout path
// at all.
TEST(SamplingLayouts, TheFixturesAreLayoutsTurboJpegRefuses) {
    for (const Layout& l : kLayouts) {
        const QByteArray jpeg = makeSampledJpeg(kW, kH, l.coding, l.factors, l.progressive);
        ASSERT_FALSE(jpeg.isEmpty()) << l.name;
        EXPECT_FALSE(turboJpegNamesIt(jpeg)) << l.name;
    }
}

TEST(SamplingLayouts, EveryLayoutIsShownAtFullSizeAndScaled) {
    for (const Layout& l : kLayouts) {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        writeFile(photo, makeSampledJpeg(kW, kH, l.coding, l.factors, l.progressive));
        QSize original;
        // An empty size asks for the picture unscaled, and original receives the stored size.
        const QImage full = LeggiImmagineRidotta(photo, QSize(), original);
        EXPECT_EQ(original, QSize(kW, kH)) << l.name;
        ASSERT_EQ(full.size(), QSize(kW, kH)) << l.name;
        expectPattern(fromImage(full), Kind::Colour, kW, kH, 0, std::string(l.name) + " full");
        const QImage half = LeggiImmagineInScala(photo, 0.5, original);
        // Halving rounds up: 197 gives 99 and 131 gives 66.
        EXPECT_EQ(half.size(), QSize((kW + 1) / 2, (kH + 1) / 2)) << l.name;
        expectPattern(fromImage(half), Kind::Colour, half.width(), half.height(), 0,
                      std::string(l.name) + " half");
        EXPECT_EQ(LeggiDimensioni(photo), QSize(kW, kH)) << l.name;
    }
}

TEST(SamplingLayouts, EveryLayoutGetsItsThumbnail) {
    for (const Layout& l : kLayouts) {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        writeFile(photo, makeSampledJpeg(kW, kH, l.coding, l.factors, l.progressive));
        ASSERT_NO_THROW(CreaMiniatura(photo)) << l.name;
        // The thumbnail is read back from the path GetFileMiniatura gives, so CreaMiniatura must
        // have written it there.
        const QByteArray thumb = readFile(GetFileMiniatura(photo));
        const Decoded d = decodeJpeg(thumb, Kind::Colour);
        EXPECT_EQ(QSize(d.width, d.height), thumbnailSize({kW, kH})) << l.name;
        expectPattern(d, Kind::Colour, d.width, d.height, 0, std::string(l.name) + " thumbnail");
        const QImage painted = LeggiMiniatura(GetFileMiniatura(photo));
        EXPECT_EQ(painted.size(), thumbnailSize({kW, kH})) << l.name;
    }
}

TEST(SamplingLayouts, EveryLayoutIsTurnedThroughThePixelsKeepingEveryChromaSample) {
    for (const Layout& l : kLayouts) {
        const std::string what = l.name;
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        writeFile(photo, makeSampledJpeg(kW, kH, l.coding, l.factors, l.progressive));
        ASSERT_NO_THROW(RuotaJpeg(photo)) << what;
        const QByteArray once = readFile(photo);
        // Turned into a layout that TurboJPEG names, at quality 100.
        const Decoded d = decodeJpeg(once, kindOf(l));
        // After one clockwise turn, 197 x 131 becomes 131 x 197.
        EXPECT_EQ(QSize(d.width, d.height), QSize(kH, kW)) << what;
        EXPECT_EQ(d.subsamp, l.turnedSubsamp) << what;
        // A first step of 1 marks the re-encode at quality 100.
        EXPECT_EQ(firstQuantStep(once), 1) << what;
        expectPattern(d, kindOf(l), kW, kH, 1, what + " once");
        for (int t = 1; t < 4; ++t)
            ASSERT_NO_THROW(RuotaJpeg(photo)) << what << " turn " << t + 1;
        expectPattern(decodeJpeg(readFile(photo), kindOf(l)), kindOf(l), kW, kH, 0,
                      what + " four times");
        EXPECT_EQ(entries(dir.path()), QStringList{"p.jpg"}) << what;
    }
}
