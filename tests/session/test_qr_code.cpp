/*
 * Tests the QR encoder and CreaBitmapQrCode: the pixel size of the session code, the choice of one
 * mode for the whole text, the smallest version that holds it, a light quiet zone, drawing by runs
 * matching a plain one-square-per-module drawing, and an error for text too long for any symbol.
 * decodeQr reads images back with zxing-cpp as an independent decoder and is also used by the form
 * tests.
 */
#include "platform/Error.h"
#include "session/QKSQrCode.h"

#include <ZXing/ReadBarcode.h>

#include <QPainter>

#include <gtest/gtest.h>

namespace sessiontest {

// Reads the QR Code in an image with zxing-cpp, as the phone app would; empty when none.
std::optional<QString> decodeQr(const QImage& image) {
    // Grayscale8 gives one luminance byte per pixel, matching ZXing's Lum format. bytesPerLine is
    // passed as the stride because Qt pads each scanline to 4 bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    // Only QR codes are looked for, so another symbology cannot be reported instead.
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    // zxing-cpp returns UTF-8 text, which fromStdString decodes, so non-ASCII byte-mode texts
    // compare equal.
    return QString::fromStdString(result.text());
}

} // namespace sessiontest

using sessiontest::decodeQr;
using zsv::qr::Mode;

namespace {

const QString kSession1 = QStringLiteral("QKSSESSVIEWER0000000001");

// One square per dark module, drawn independently of the run-based drawing.
QImage perModule(const zsv::qr::Symbol& symbol, int scale) {
    // symbol.size() already includes the quiet zone, so the image covers the whole symbol at
    // `scale` pixels per module.
    QImage img(symbol.size() * scale, symbol.size() * scale, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int r = 0; r < symbol.size(); ++r)
        for (int c = 0; c < symbol.size(); ++c)
            if (symbol.isDark(r, c))
                p.fillRect(c * scale, r * scale, scale, scale, Qt::black);
    return img;
}

} // namespace

// Version 1 is 21 modules, plus a 4-module quiet zone on each side, giving 29; at 10 pixels per
// module that is 290.
TEST(QrCode, SessionOneIs290PixelsSquareAndReadsBack) {
    const QImage bitmap = CreaBitmapQrCode(kSession1);
    EXPECT_EQ(bitmap.size(), QSize(290, 290));
    EXPECT_EQ(decodeQr(bitmap), kSession1);

    const auto symbol = zsv::qr::encode(kSession1);
    EXPECT_EQ(symbol.mode(), Mode::Alphanumeric);
    EXPECT_EQ(symbol.version(), 1);
    EXPECT_EQ(symbol.size(), 21 + 8);
}

TEST(QrCode, RunDrawingEqualsOneSquarePerModule) {
    // The three texts take the alphanumeric, numeric and byte modes, the last with non-ASCII
    // characters. Each is checked at three scales, including 1.
    for (const QString& text : {kSession1, QStringLiteral("12345"), QStringLiteral("città 5€")}) {
        const auto symbol = zsv::qr::encode(text);
        for (int scale : {1, 3, 10}) {
            const QImage bitmap = CreaBitmapQrCode(text, scale);
            EXPECT_EQ(bitmap, perModule(symbol, scale)) << text.toStdString() << " scale " << scale;
        }
    }
}

TEST(QrCode, QuietZoneIsLight) {
    const auto symbol = zsv::qr::encode(kSession1);
    const int n = symbol.size();
    // q counts inwards from each of the four edges, so one pass checks the top, bottom, left and
    // right borders.
    for (int i = 0; i < n; ++i)
        for (int q = 0; q < zsv::qr::kQuietZone; ++q) {
            EXPECT_FALSE(symbol.isDark(q, i));
            EXPECT_FALSE(symbol.isDark(n - 1 - q, i));
            EXPECT_FALSE(symbol.isDark(i, q));
            EXPECT_FALSE(symbol.isDark(i, n - 1 - q));
        }
    // The finder pattern's corner starts right inside the quiet zone.
    EXPECT_TRUE(symbol.isDark(4, 4));
}

// Worked limits: 41 digits fit version 1 and 42 need version 2. kSession1 plus "23" makes 25
// characters and fits; plus "234" makes 26 and does not. In lower case the same text is 23 bytes,
// above 17, so version 2. "12a" and "A_B" fall back to Byte for the whole text. "Città più" and
// "Prezzo 5€" are 11 UTF-8 bytes each. Sizes are 17 + 4v + 8: 29 for version 1, 33 for version 2.
TEST(QrCode, OneModeForTheWholeTextAndTheSmallestVersion) {
    // Level L capacities of version 1: 41 digits, 25 alphanumeric characters, 17 bytes.
    struct Case {
        QString text;
        Mode mode;
        int version;
    };
    // Four repeats of ten digits plus "1" make 41, the version 1 numeric limit.
    const QString digits41 = QString(QStringLiteral("1234567890")).repeated(4) + u'1';
    const Case cases[] = {
        {digits41, Mode::Numeric, 1},
        {digits41 + u'2', Mode::Numeric, 2},
        {QStringLiteral("0"), Mode::Numeric, 1},
        {kSession1, Mode::Alphanumeric, 1},
        {QStringLiteral("A1 $%*+-./:Z"), Mode::Alphanumeric, 1},
        {kSession1 + QStringLiteral("23"), Mode::Alphanumeric, 1},
        {kSession1 + QStringLiteral("234"), Mode::Alphanumeric, 2},
        {QStringLiteral("qkssessviewer0000000001"), Mode::Byte, 2},
        {QStringLiteral("12a"), Mode::Byte, 1},
        {QStringLiteral("A_B"), Mode::Byte, 1},
        {QStringLiteral("Città più"), Mode::Byte, 1},
        {QStringLiteral("Prezzo 5€"), Mode::Byte, 1},
    };
    for (const auto& c : cases) {
        const std::string name = c.text.toStdString();
        EXPECT_EQ(zsv::qr::chooseMode(c.text), c.mode) << name;
        const auto symbol = zsv::qr::encode(c.text);
        EXPECT_EQ(symbol.mode(), c.mode) << name;
        EXPECT_EQ(symbol.version(), c.version) << name;
        EXPECT_EQ(symbol.size(), 17 + 4 * c.version + 8) << name;
        const QImage bitmap = CreaBitmapQrCode(c.text, 4);
        EXPECT_EQ(bitmap.width(), symbol.size() * 4) << name;
        EXPECT_EQ(decodeQr(bitmap), c.text) << name;
    }
}

TEST(QrCode, TextTooLongForAnySymbolIsAnError) {
    // 3000 bytes is more than the 2953 bytes that version 40 holds at level L, so no symbol can
    // carry the text.
    EXPECT_THROW(CreaBitmapQrCode(QString(3000, u'x')), zsv::Error);
}
