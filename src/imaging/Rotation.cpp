#include "imaging/Rotation.h"

#include "imaging/JpegDecode.h"
#include "imaging/JpegMarkers.h"
#include "imaging/LargeBuffer.h"
#include "imaging/PhotoDamage.h"
#include "imaging/TurboJpeg.h"
#include "imaging/TurnedEncode.h"
#include "platform/Error.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zsv::imaging {

namespace {

// Only for the pixel way (CMYK, RGB-coded, 4:1:1, odd heights under vertical subsampling).
constexpr int kRotatedQuality = 100;

std::mutex gHookMutex;
std::function<void(const QString&)> gTurnReadyHook;

void turnReady(const QString& path) {
    std::function<void(const QString&)> hook;
    {
        const std::lock_guard lock(gHookMutex);
        hook = gTurnReadyHook;
    }
    if (hook)
        hook(path);
}

// Columns [x0, x1) and rows [y0, y1) of a w x h plane of N-byte pixels, turned clockwise into
// dst (h wide, w high): column x, row y goes to column h - 1 - y, row x.
template <int N>
void quarterTurnPart(const unsigned char* src, qsizetype srcStride, int h, unsigned char* dst,
                     qsizetype dstStride, int x0, int x1, int y0, int y1) {
    for (int x = x0; x < x1; ++x) {
        unsigned char* d = dst + x * dstStride + qsizetype(h - 1 - y0) * N;
        const unsigned char* s = src + y0 * srcStride + qsizetype(x) * N;
        for (int y = y0; y < y1; ++y, d -= N, s += srcStride)
            std::memcpy(d, s, N);
    }
}

#if defined(__SSE2__)
// A 16 x 16 tile of bytes whose top-left is at src, turned clockwise to dst: four rounds of
// interleaving row i with row i + 8 transpose it, and loading the rows bottom-up mirrors it.
void quarterTurnTile16(const unsigned char* src, qsizetype srcStride, unsigned char* dst,
                       qsizetype dstStride) {
    __m128i a[16], b[16];
    for (int k = 0; k < 16; ++k)
        a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (15 - k) * srcStride));
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            b[2 * i] = _mm_unpacklo_epi8(a[i], a[i + 8]);
            b[2 * i + 1] = _mm_unpackhi_epi8(a[i], a[i + 8]);
        }
        std::copy(b, b + 16, a);
    }
    for (int r = 0; r < 16; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + r * dstStride), a[r]);
}
#endif

// A w x h plane turned clockwise into dst, h wide and w high, a block at a time so that the
// column-wise reads stay in the cache.
template <int N>
void quarterTurn(const unsigned char* src, qsizetype srcStride, int w, int h, unsigned char* dst,
                 qsizetype dstStride) {
    constexpr int kBlock = N == 1 ? 64 : 32;
    for (int y0 = 0; y0 < h; y0 += kBlock) {
        const int y1 = std::min(y0 + kBlock, h);
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            const int x1 = std::min(x0 + kBlock, w);
#if defined(__SSE2__)
            if constexpr (N == 1) {
                // Whole 16 x 16 tiles with vector code, the ragged edges of the plane by bytes.
                const int xt = x0 + (x1 - x0) / 16 * 16;
                const int yt = y0 + (y1 - y0) / 16 * 16;
                for (int y = y0; y < yt; y += 16)
                    for (int x = x0; x < xt; x += 16)
                        quarterTurnTile16(src + y * srcStride + x, srcStride,
                                          dst + x * dstStride + (h - 16 - y), dstStride);
                quarterTurnPart<1>(src, srcStride, h, dst, dstStride, xt, x1, y0, y1);
                quarterTurnPart<1>(src, srcStride, h, dst, dstStride, x0, xt, yt, y1);
                continue;
            }
#endif
            quarterTurnPart<N>(src, srcStride, h, dst, dstStride, x0, x1, y0, y1);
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

// Why TurboJPEG gave up on the photo: a warning (stopped at on purpose, since a turn must not
// bake grey patches into the photo) means a damaged photo, anything else no JPEG at all.
Error failureOf(void* handle, const QString& path) {
    if (tjGetErrorCode(handle) == TJERR_WARNING)
        return Error(turnRefusedText(damageOfWarningText(tjGetErrorStr2(handle)), path));
    return notJpeg(path);
}

int componentsOf(const JpegHeader& h) {
    return h.colorspace == TJCS_GRAY                                ? 1
           : h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK ? 4
                                                                    : 3;
}

Bytes turnBlocks(void* handle, const Bytes& jpeg, const JpegHeader& h, const QString& path) {
    // The transform holds the photo's coefficients and the turned ones, whole, whatever the
    // file's number of scans.
    checkWorkBudget(2 * coefficientBytes(h.layout), h, jpeg.size, path);
    tjtransform xform{};
    xform.op = TJXOP_ROT90;
    // The segments are carried by RuotaJpeg itself; a progressive photo stays progressive.
    xform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE |
                    (h.layout.progressive ? TJXOPT_PROGRESSIVE : 0);
    // With NOREALLOC TurboJPEG takes tjBufSize of the source as the room it has.
    Bytes out{outputBufferFor(h.width, h.height, h.subsamp, componentsOf(h)), 0};
    unsigned char* dst = out.buffer.data();
    unsigned long size = out.buffer.size();
    if (tjTransform(handle, jpeg.data(), jpeg.size, 1, &dst, &size, &xform,
                    TJFLAG_STOPONWARNING | TJFLAG_NOREALLOC | TJFLAG_LIMITSCANS) != 0)
        throw failureOf(handle, path);
    out.size = size;
    return out;
}

Bytes turnPlanes(void* handle, const Bytes& jpeg, const JpegHeader& h, const QString& path) {
    const int planes = h.subsamp == TJSAMP_GRAY ? 1 : 3;
    int width[3], height[3];
    qsizetype srcOffset[4] = {0}, dstOffset[4] = {0};
    TurnedPlanes turned;
    turned.count = planes;
    for (int i = 0; i < planes; ++i) {
        width[i] = tjPlaneWidth(i, h.width, h.subsamp);
        height[i] = tjPlaneHeight(i, h.height, h.subsamp);
        srcOffset[i + 1] = srcOffset[i] + qsizetype(width[i]) * height[i];
        // The turned plane, with room for the encoder's whole blocks.
        turned.width[i] = height[i];
        turned.height[i] = width[i];
        turned.stride[i] = blockPadded(height[i]);
        dstOffset[i + 1] = dstOffset[i] + qsizetype(turned.stride[i]) * blockPadded(width[i]);
    }
    checkWorkBudget(std::int64_t{srcOffset[planes]} + dstOffset[planes], h, jpeg.size, path);
    const LargeBuffer src(static_cast<std::size_t>(srcOffset[planes]));
    const LargeBuffer dst(static_cast<std::size_t>(dstOffset[planes]));
    unsigned char* srcPlanes[3] = {};
    for (int i = 0; i < planes; ++i) {
        srcPlanes[i] = src.data() + srcOffset[i];
        turned.data[i] = dst.data() + dstOffset[i];
    }
    if (tjDecompressToYUVPlanes(handle, jpeg.data(), jpeg.size, srcPlanes, h.width, width, h.height,
                                TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        throw failureOf(handle, path);
    for (int i = 0; i < planes; ++i)
        quarterTurn(1, srcPlanes[i], width[i], width[i], height[i], turned.data[i],
                    turned.stride[i]);
    // Encoded as the photo was, not at a quality of our own: the same tables give back nearly the
    // same coefficients, so the file neither grows nor loses more than one decode and encode.
    return encodeTurnedLikeSource(jpeg, h.layout, h.height, h.width, turned, path);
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

// The TurboJPEG subsampling for the turned picture of a photo whose sampling layout TurboJPEG
// has no name for: the coarsest one that still keeps every chroma sample of the turned picture
// (a turn swaps the chroma's horizontal and vertical spacing), 4:4:4 at worst.  K, when there is
// one, is always encoded whole.
int subsampForTurned(const JpegHeader& h) {
    if (h.colorspace == TJCS_GRAY)
        return TJSAMP_GRAY;
    const JpegLayout& l = h.layout;
    int maxH = 1, maxV = 1;
    for (int c = 0; c < l.components && c < 4; ++c) {
        maxH = std::max(maxH, l.hSamp[c]);
        maxV = std::max(maxV, l.vSamp[c]);
    }
    int spacingX = maxH, spacingY = maxV;
    for (int c = 1; c < 3 && c < l.components; ++c) {
        spacingX = std::min(spacingX, maxH / l.hSamp[c]);
        spacingY = std::min(spacingY, maxV / l.vSamp[c]);
    }
    int best = TJSAMP_444, bestArea = 1;
    for (const int s : {TJSAMP_422, TJSAMP_420, TJSAMP_440, TJSAMP_411}) {
        const int w = tjMCUWidth[s] / 8, hh = tjMCUHeight[s] / 8;
        if (w <= spacingY && hh <= spacingX && w * hh > bestArea) {
            best = s;
            bestArea = w * hh;
        }
    }
    return best;
}

Bytes turnPixels(void* handle, const Bytes& jpeg, const JpegHeader& h, const QString& path) {
    const Layout layout = layoutFor(h);
    // The decoded picture and its turned copy.
    checkWorkBudget(2 * std::int64_t{h.width} * h.height * tjPixelSize[layout.pixelFormat], h,
                    jpeg.size, path);
    QImage image(h.width, h.height, layout.imageFormat);
    if (image.isNull())
        throw std::bad_alloc();
    decode(jpeg, image.bits(), h.width, static_cast<int>(image.bytesPerLine()), h.height,
           layout.pixelFormat, 0, Damage::Refuse, path);
    RuotaBitmap(image, 90);
    const int subsamp = h.subsamp == kUnknownSubsamp ? subsampForTurned(h) : h.subsamp;
    return encode(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                  image.height(), layout.pixelFormat, subsamp, kRotatedQuality, path);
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

FileState RuotaJpeg(const QString& path) {
    // Before any work: a file the user may not change is not turned behind his rights.
    checkMayModify(path);
    FileIdentity read;
    const Bytes jpeg = readWholeFile(path, nullptr, &read);
    const TjHandle handle = makeTjHandle();
    const JpegHeader h = readHeader(handle.get(), jpeg, path);
    Bytes out;
    switch (turnPathFor(h.height, h.subsamp, h.colorspace)) {
    case TurnPath::BlockMove:
        out = turnBlocks(handle.get(), jpeg, h, path);
        break;
    case TurnPath::Planes:
        out = turnPlanes(handle.get(), jpeg, h, path);
        break;
    case TurnPath::Pixels:
        out = turnPixels(handle.get(), jpeg, h, path);
        break;
    }
    // What describes the photo goes along, made true of the turned picture.
    out = withMarkers(std::move(out), markersForTurn(jpeg));
    turnReady(path);
    FileState written;
    ReplaceOptions options;
    options.onlyOver = read;
    options.written = &written;
    replaceFile(path, out.data(), out.size, options);
    if (!written.exists())
        throw Error(QStringLiteral("La foto %1 è stata spostata o modificata da un altro programma "
                                   "durante la rotazione: non è stata ruotata")
                        .arg(path));
    return written;
}

void setTurnReadyHook(std::function<void(const QString&)> hook) {
    const std::lock_guard lock(gHookMutex);
    gTurnReadyHook = std::move(hook);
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
