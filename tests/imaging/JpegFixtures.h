#pragma once
// Generated JPEGs for the imaging tests, and ways to read results back.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace imagingtest {

// ---- Generated photos ------------------------------------------------------------------------
// A test picture: a red top-left quadrant, a blue band over the bottom quarter, white elsewhere.
// Its position tells every one of the eight orientations apart.

enum class Ink { Red, Blue, White };

inline Ink inkAt(int x, int y, int w, int h) {
    if (y >= h * 3 / 4)
        return Ink::Blue;
    return x < w / 2 && y < h / 2 ? Ink::Red : Ink::White;
}

enum class Kind { Colour, Grey, Cmyk };

inline int channelsOf(Kind k) {
    return k == Kind::Grey ? 1 : k == Kind::Cmyk ? 4 : 3;
}

inline int pixelFormatOf(Kind k) {
    return k == Kind::Grey ? TJPF_GRAY : k == Kind::Cmyk ? TJPF_CMYK : TJPF_RGB;
}

// The bytes of an ink in each layout.  CMYK is stored inverted, as Adobe's encoders do.
inline std::vector<int> inkBytes(Ink ink, Kind k) {
    switch (k) {
    case Kind::Grey:
        return {ink == Ink::Red ? 76 : ink == Ink::Blue ? 29 : 255};
    case Kind::Cmyk:
        return ink == Ink::Red    ? std::vector{255, 0, 0, 255}
               : ink == Ink::Blue ? std::vector{0, 0, 255, 255}
                                  : std::vector{255, 255, 255, 255};
    case Kind::Colour:
        break;
    }
    return ink == Ink::Red    ? std::vector{255, 0, 0}
           : ink == Ink::Blue ? std::vector{0, 0, 255}
                              : std::vector{255, 255, 255};
}

inline QByteArray makeJpeg(int w, int h, Kind kind = Kind::Colour, int subsamp = TJSAMP_420,
                           int flags = 0) {
    const int ch = channelsOf(kind);
    std::vector<unsigned char> pixels(std::size_t(w) * h * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::vector<int> b = inkBytes(inkAt(x, y, w, h), kind);
            for (int c = 0; c < ch; ++c)
                pixels[(std::size_t(y) * w + x) * ch + c] = static_cast<unsigned char>(b[c]);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), w, 0, h, pixelFormatOf(kind), &out, &size,
                               kind == Kind::Grey ? TJSAMP_GRAY : subsamp, 92, flags);
    QByteArray jpeg(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(tj);
    EXPECT_EQ(rc, 0) << tjGetErrorStr2(nullptr);
    return jpeg;
}

// An EXIF segment right after SOI, as cameras write one.
inline QByteArray withExif(QByteArray jpeg) {
    const QByteArray payload = QByteArrayLiteral("Exif\0\0MM\0*\0\0\0\x08\0\0");
    QByteArray segment = QByteArrayLiteral("\xFF\xE1");
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    segment.append(payload);
    return jpeg.insert(2, segment);
}

// The same JPEG with the size in its frame header replaced.
inline QByteArray withClaimedSize(QByteArray jpeg, int w, int h) {
    const qsizetype sof = jpeg.indexOf(QByteArrayLiteral("\xFF\xC0"));
    EXPECT_GT(sof, 0);
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

// The same JPEG with a few bytes of rubbish before its start-of-scan marker.
inline QByteArray withStrayBytes(QByteArray jpeg) {
    const qsizetype sos = jpeg.indexOf(QByteArrayLiteral("\xFF\xDA"));
    EXPECT_GT(sos, 0);
    return jpeg.insert(sos, QByteArrayLiteral("\x12\x34\x56\x78"));
}

// The same JPEG with a stretch of its entropy-coded data overwritten.
inline QByteArray withDamagedScan(QByteArray jpeg) {
    const qsizetype sos = jpeg.indexOf(QByteArrayLiteral("\xFF\xDA"));
    EXPECT_GT(sos, 0);
    std::srand(7);
    for (qsizetype i = sos + 40; i < jpeg.size() - 40; i += 3)
        jpeg[i] = char(std::rand() & 0xFF);
    return jpeg;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// ---- Reading results back ----------------------------------------------------------------------

struct Decoded {
    int width = 0;
    int height = 0;
    int subsamp = -1;
    int colorspace = -1;
    int channels = 0;
    std::vector<unsigned char> pixels;
    const unsigned char* at(int x, int y) const {
        return &pixels[(std::size_t(y) * width + x) * channels];
    }
};

inline Decoded decodeJpeg(const QByteArray& jpeg, Kind kind) {
    Decoded d;
    tjhandle tj = tjInitDecompress();
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (tjDecompressHeader3(tj, data, jpeg.size(), &d.width, &d.height, &d.subsamp,
                            &d.colorspace) == 0) {
        d.channels = channelsOf(kind);
        d.pixels.resize(std::size_t(d.width) * d.height * d.channels);
        EXPECT_EQ(tjDecompress2(tj, data, jpeg.size(), d.pixels.data(), d.width, 0, d.height,
                                pixelFormatOf(kind), 0),
                  0);
    } else {
        ADD_FAILURE() << "not a JPEG: " << tjGetErrorStr2(tj);
    }
    tjDestroy(tj);
    return d;
}

// The first entry of the first quantisation table: 3 at libjpeg's quality 90, 1 at quality 100.
inline int firstQuantStep(const QByteArray& jpeg) {
    const qsizetype dqt = jpeg.indexOf(QByteArrayLiteral("\xFF\xDB"));
    return dqt < 0 ? -1 : static_cast<unsigned char>(jpeg[dqt + 5]);
}

// Checks the ink at the centres of a 4 x 4 grid of cells, mapping each point back through
// `turns` clockwise quarter turns to the source picture of srcW x srcH.
inline void expectPattern(const Decoded& d, Kind kind, int srcW, int srcH, int turns,
                          const std::string& what) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            int x = d.width * (2 * i + 1) / 8;
            int y = d.height * (2 * j + 1) / 8;
            int w = d.width, h = d.height;
            for (int t = 0; t < turns; ++t) {
                // Undo one turn: (x, y) of the turned picture came from (y, w - 1 - x) of a
                // picture h wide and w high.
                const int sx = y, sy = w - 1 - x;
                std::swap(w, h);
                x = sx;
                y = sy;
            }
            ASSERT_EQ(w, srcW);
            ASSERT_EQ(h, srcH);
            const std::vector<int> want = inkBytes(inkAt(x, y, srcW, srcH), kind);
            const unsigned char* got = d.at(d.width * (2 * i + 1) / 8, d.height * (2 * j + 1) / 8);
            for (int c = 0; c < d.channels; ++c)
                EXPECT_NEAR(got[c], want[c], 60)
                    << what << " cell " << i << "," << j << " ch " << c;
        }
}

// The JPEG cut in the middle of its entropy-coded data.
inline QByteArray truncated(const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf(QByteArrayLiteral("\xFF\xDA"));
    EXPECT_GT(sos, 0);
    return jpeg.left(sos + (jpeg.size() - sos) / 2);
}

} // namespace imagingtest
