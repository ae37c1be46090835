#include "imaging/Rotation.h"

#include "imaging/TurboJpeg.h"
#include "platform/Error.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace zsv::imaging {

namespace {

constexpr int kRotatedQuality = 100;

// A w x h plane of N-byte pixels turned clockwise into dst, h wide and w high.  Tiles keep the
// column-wise reads inside the cache.
template <int N>
void quarterTurn(const unsigned char* src, qsizetype srcStride, int w, int h, unsigned char* dst,
                 qsizetype dstStride) {
    constexpr int kTile = N == 1 ? 64 : 32;
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(y0 + kTile, h);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(x0 + kTile, w);
            for (int x = x0; x < x1; ++x) {
                unsigned char* d = dst + x * dstStride + qsizetype(h - 1 - y0) * N;
                const unsigned char* s = src + y0 * srcStride + qsizetype(x) * N;
                for (int y = y0; y < y1; ++y, d -= N, s += srcStride)
                    std::memcpy(d, s, N);
            }
        }
    }
}

void quarterTurn(int bytesPerPixel, const unsigned char* src, qsizetype srcStride, int w, int h,
                 unsigned char* dst, qsizetype dstStride) {
    switch (bytesPerPixel) {
    case 1:
        return quarterTurn<1>(src, srcStride, w, h, dst, dstStride);
    case 2:
        return quarterTurn<2>(src, srcStride, w, h, dst, dstStride);
    case 3:
        return quarterTurn<3>(src, srcStride, w, h, dst, dstStride);
    case 4:
        return quarterTurn<4>(src, srcStride, w, h, dst, dstStride);
    case 8:
        return quarterTurn<8>(src, srcStride, w, h, dst, dstStride);
    }
}

QImage quarterTurn(const QImage& src) {
    const int depth = src.depth();
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32 && depth != 64)
        return src.transformed(QTransform().rotate(90)); // bit-packed and float formats
    QImage out(src.height(), src.width(), src.format());
    if (out.isNull())
        throw std::bad_alloc();
    out.setColorTable(src.colorTable());
    out.setDotsPerMeterX(src.dotsPerMeterY());
    out.setDotsPerMeterY(src.dotsPerMeterX());
    out.setDevicePixelRatio(src.devicePixelRatio());
    quarterTurn(depth / 8, src.constBits(), src.bytesPerLine(), src.width(), src.height(),
                out.bits(), out.bytesPerLine());
    return out;
}

Error notJpeg(const QString& path) {
    return Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
}

TjBuffer turnBlocks(void* handle, const QByteArray& jpeg, const QString& path) {
    tjtransform xform{};
    xform.op = TJXOP_ROT90;
    xform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjTransform(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                               static_cast<unsigned long>(jpeg.size()), 1, &out, &size, &xform,
                               TJFLAG_STOPONWARNING);
    TjBuffer result{std::unique_ptr<unsigned char, TjBufferDeleter>(out), size};
    if (rc != 0)
        throw notJpeg(path);
    return result;
}

TjBuffer turnPlanes(void* handle, const QByteArray& jpeg, const JpegHeader& h,
                    const QString& path) {
    const int planes = h.subsamp == TJSAMP_GRAY ? 1 : 3;
    const int turnedSubsamp = h.subsamp == TJSAMP_422   ? TJSAMP_440
                              : h.subsamp == TJSAMP_440 ? TJSAMP_422
                                                        : h.subsamp;
    int width[3], height[3];
    qsizetype offset[4] = {0};
    for (int i = 0; i < planes; ++i) {
        width[i] = tjPlaneWidth(i, h.width, h.subsamp);
        height[i] = tjPlaneHeight(i, h.height, h.subsamp);
        offset[i + 1] = offset[i] + qsizetype(width[i]) * height[i];
    }
    // Not zeroed: every byte is written before it is read.
    const auto src = std::make_unique_for_overwrite<unsigned char[]>(offset[planes]);
    const auto dst = std::make_unique_for_overwrite<unsigned char[]>(offset[planes]);
    unsigned char* srcPlanes[3] = {};
    const unsigned char* dstPlanes[3] = {};
    for (int i = 0; i < planes; ++i) {
        srcPlanes[i] = src.get() + offset[i];
        dstPlanes[i] = dst.get() + offset[i];
    }
    if (tjDecompressToYUVPlanes(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                static_cast<unsigned long>(jpeg.size()), srcPlanes, h.width, width,
                                h.height, TJFLAG_STOPONWARNING) != 0)
        throw notJpeg(path);
    for (int i = 0; i < planes; ++i)
        quarterTurn(1, srcPlanes[i], width[i], width[i], height[i], dst.get() + offset[i],
                    height[i]);

    unsigned char* out = nullptr;
    unsigned long size = 0;
    // The turned planes are height[i] wide: exactly the plane widths of the turned picture,
    // since the height is a whole number of chroma rows.
    const int rc = tjCompressFromYUVPlanes(handle, dstPlanes, h.height, height, h.width,
                                           turnedSubsamp, &out, &size, kRotatedQuality, 0);
    TjBuffer result{std::unique_ptr<unsigned char, TjBufferDeleter>(out), size};
    if (rc != 0)
        throw Error(QStringLiteral("Impossibile scrivere il file %1").arg(path));
    return result;
}

// The pixel layout that keeps every component of the photo: grey as one byte, CMYK as four
// (carried in a 32-bit QImage whose channels mean nothing to Qt, which only moves them), colour
// as RGB.
struct Layout {
    int pixelFormat;
    QImage::Format imageFormat;
};

Layout layoutFor(const JpegHeader& h) {
    if (h.colorspace == TJCS_GRAY)
        return {TJPF_GRAY, QImage::Format_Grayscale8};
    if (h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK)
        return {TJPF_CMYK, QImage::Format_RGBX8888};
    return {TJPF_RGB, QImage::Format_RGB888};
}

TjBuffer turnPixels(void* handle, const QByteArray& jpeg, const JpegHeader& h,
                    const QString& path) {
    const Layout layout = layoutFor(h);
    QImage image(h.width, h.height, layout.imageFormat);
    if (image.isNull())
        throw std::bad_alloc();
    decode(handle, jpeg, image.bits(), h.width, static_cast<int>(image.bytesPerLine()), h.height,
           layout.pixelFormat, 0, path);
    RuotaBitmap(image, 90);
    return encode(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                  image.height(), layout.pixelFormat, h.subsamp, kRotatedQuality, path);
}

} // namespace

TurnPath turnPathFor(int height, int subsamp, int colorspace) {
    if (subsamp < 0 || subsamp >= TJ_NUMSAMP)
        return TurnPath::Pixels;
    // A block move transposes the sampling factors; turned 4:1:1 (1 x 4) has no TurboJPEG name,
    // so our own reader would refuse the result.
    if (subsamp != TJSAMP_411 && height % tjMCUHeight[subsamp] == 0)
        return TurnPath::BlockMove;
    const bool planar = colorspace == TJCS_YCbCr || colorspace == TJCS_GRAY;
    // Under vertical subsampling an odd height would shift the chroma grid by one pixel.
    if (planar && subsamp != TJSAMP_411 && height % (tjMCUHeight[subsamp] / 8) == 0)
        return TurnPath::Planes;
    return TurnPath::Pixels;
}

void RuotaJpeg(const QString& path) {
    const QByteArray jpeg = readWholeFile(path);
    const TjHandle handle = makeTjHandle();
    const JpegHeader h = readHeader(handle.get(), jpeg, path);
    TjBuffer out;
    switch (turnPathFor(h.height, h.subsamp, h.colorspace)) {
    case TurnPath::BlockMove:
        out = turnBlocks(handle.get(), jpeg, path);
        break;
    case TurnPath::Planes:
        out = turnPlanes(handle.get(), jpeg, h, path);
        break;
    case TurnPath::Pixels:
        out = turnPixels(handle.get(), jpeg, h, path);
        break;
    }
    replaceFile(path, out.data.get(), out.size);
}

void RuotaBitmap(QImage& image, double angle) {
    const double quarters = angle / 90.0;
    if (!std::isfinite(quarters) || quarters != std::floor(quarters))
        throw Error(QStringLiteral("Rotazione di %1 gradi non gestita").arg(angle));
    int turns = static_cast<int>(std::fmod(quarters, 4.0));
    if (turns < 0)
        turns += 4;
    if (image.isNull())
        return;
    // Half and three-quarter turns are rare enough to be done as repeated quarter turns.
    for (int t = 0; t < turns; ++t)
        image = quarterTurn(image);
}

} // namespace zsv::imaging
