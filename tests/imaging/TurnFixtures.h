#pragma once
// Photo-like JPEGs and the segments cameras write into them, for the tests of quarter turns.
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace imagingtest {

// A picture with what makes photos hard to compress: smooth shading, sharp edges and grain,
// the same for the same size (a fixed pseudo-random sequence).
inline std::vector<unsigned char> photoLikePixels(int w, int h) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const double fx = double(x) / w, fy = double(y) / h;
            // Shading, a few sharp-edged discs and stripes of varying pitch.
            double r = 60 + 150 * fx, g = 80 + 120 * fy, b = 200 - 140 * fx * fy;
            const double dx = fx - 0.3, dy = fy - 0.6;
            if (dx * dx + dy * dy < 0.02) {
                r = 230;
                g = 40;
                b = 30;
            }
            if (std::sin(40 * fx * (1 + fy)) > 0.7)
                g = 20;
            auto clamp = [](double v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); };
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = clamp(r + grain);
            p[1] = clamp(g + grain);
            p[2] = clamp(b + grain);
        }
    return rgb;
}

inline QByteArray encodeRgb(const std::vector<unsigned char>& rgb, int w, int h, int subsamp,
                            int quality, bool progressive) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, subsamp, quality,
                               progressive ? TJFLAG_PROGRESSIVE : 0);
    QByteArray jpeg(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(tj);
    EXPECT_EQ(rc, 0);
    return jpeg;
}

inline QByteArray photoLikeJpeg(int w, int h, int subsamp, bool progressive, int quality = 92) {
    return encodeRgb(photoLikePixels(w, h), w, h, subsamp, quality, progressive);
}

// RGB pixels of a JPEG, and its size; empty when it does not decode.
struct Rgb {
    int width = 0, height = 0, subsamp = -1;
    std::vector<unsigned char> pixels;
};

inline Rgb decodeRgb(const QByteArray& jpeg) {
    Rgb d;
    tjhandle tj = tjInitDecompress();
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    int cs = 0;
    if (tjDecompressHeader3(tj, data, jpeg.size(), &d.width, &d.height, &d.subsamp, &cs) == 0) {
        d.pixels.resize(std::size_t(d.width) * d.height * 3);
        if (tjDecompress2(tj, data, jpeg.size(), d.pixels.data(), d.width, 0, d.height, TJPF_RGB,
                          0) != 0)
            d.pixels.clear();
    }
    tjDestroy(tj);
    return d;
}

// Peak signal-to-noise ratio of two pictures of the same size, in dB (99 when identical).
inline double psnr(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() ||
        a.pixels.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    const double mse = sum / double(a.pixels.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// ---- Segments ----------------------------------------------------------------------------------

inline QByteArray segment(unsigned char marker, const QByteArray& payload) {
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    s.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return s + payload;
}

// The JPEG with segments put in right after SOI.
inline QByteArray withSegments(QByteArray jpeg, const QByteArray& segments) {
    return jpeg.insert(2, segments);
}

// A big-endian TIFF builder, enough for the EXIF blocks cameras write.
class TiffWriter {
public:
    struct Field {
        std::uint16_t tag, type;
        std::uint32_t count;
        QByteArray value; // big-endian bytes
    };
    static QByteArray be16(std::uint32_t v) {
        QByteArray b;
        return b.append(char(v >> 8)).append(char(v));
    }
    static QByteArray be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
    static Field shortField(std::uint16_t tag, std::uint16_t v) { return {tag, 3, 1, be16(v)}; }
    static Field longField(std::uint16_t tag, std::uint32_t v) { return {tag, 4, 1, be32(v)}; }
    static Field ascii(std::uint16_t tag, const QByteArray& s) {
        return {tag, 2, std::uint32_t(s.size() + 1), s + QByteArray(1, '\0')};
    }
    static Field rationals(std::uint16_t tag, std::vector<std::uint32_t> nd) {
        QByteArray v;
        for (auto x : nd)
            v += be32(x);
        return {tag, 5, std::uint32_t(nd.size() / 2), v};
    }

    // Lays out an IFD at `at` (its out-of-line values right after it); returns its bytes.
    static QByteArray ifd(std::vector<Field> fields, std::uint32_t at, std::uint32_t next) {
        QByteArray head = be16(std::uint16_t(fields.size())), data;
        const std::uint32_t dataAt = at + 2 + 12 * std::uint32_t(fields.size()) + 4;
        for (const Field& f : fields) {
            head += be16(f.tag) + be16(f.type) + be32(f.count);
            if (f.value.size() <= 4) {
                head += f.value + QByteArray(4 - f.value.size(), '\0');
            } else {
                head += be32(dataAt + std::uint32_t(data.size()));
                data += f.value;
                if (data.size() % 2)
                    data += '\0';
            }
        }
        return head + be32(next) + data;
    }
};

} // namespace imagingtest
