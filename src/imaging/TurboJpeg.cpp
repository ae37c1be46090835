/*
 * Wraps TurboJPEG for the imaging code. readHeader reads a JPEG's header and rejects any picture
 * whose size, file length or decode cost is over the limits, before anything is allocated for its
 * pixels. coveringScale takes the JpegHeader it returns and picks a DCT scale. encode compresses
 * pixels into a buffer sized in advance, so the library never grows it. Every call takes a handle
 * from makeTjHandle.
 */
#include "imaging/TurboJpeg.h"

#include "imaging/DecodeBudget.h"
#include "imaging/LibjpegHeader.h"
#include "platform/Error.h"

#include <cstring>
#include <new>

namespace zsv::imaging {

namespace {

Error notJpeg(const QString& path) {
    return Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
}

Error cannotWrite(const QString& path) {
    return Error(QStringLiteral("Impossibile scrivere il file %1").arg(path));
}

} // namespace

TjHandle makeTjHandle() {
    TjHandle handle(tjInitTransform());
    if (!handle)
        throw std::bad_alloc();
    return handle;
}

JpegHeader readHeader(void* handle, const Bytes& jpeg, const QString& path) {
    JpegHeader h;
    if (jpeg.size == 0)
        throw notJpeg(path);
    // A warning while reading the header (stray bytes before a marker) still gives the header;
    // whether it is acceptable is for the decode to say, under its own Damage rule.
    const bool named = (tjDecompressHeader3(handle, jpeg.data(), jpeg.size, &h.width, &h.height,
                                            &h.subsamp, &h.colorspace) == 0 ||
                        tjGetErrorCode(handle) == TJERR_WARNING) &&
                       h.subsamp >= 0 && h.colorspace >= 0;
    if (!named) {
        // TurboJPEG refuses a sampling layout it has no name for; the decode is libjpeg's, which
        // takes any.
        LibjpegHeader lj;
        if (!readLibjpegHeader(jpeg.data(), jpeg.size, lj) || lj.colorspace < 0)
            throw notJpeg(path);
        h.width = lj.width;
        h.height = lj.height;
        h.colorspace = lj.colorspace;
        // The layout keeps this marker value instead of a TurboJPEG sampling name.
        h.subsamp = kUnknownSubsamp;
    }
    if (h.width <= 0 || h.height <= 0)
        throw notJpeg(path);
    if (std::int64_t{h.width} * h.height > kMaxPixels)
        throw Error(QStringLiteral("Immagine %1 troppo grande (%2 x %3 pixel)")
                        .arg(path, QString::number(h.width), QString::number(h.height)));
    // The checks run in order of cost: size and pixel count come before the scans are counted,
    // which walks the whole file.
    if (jpeg.size < minimumJpegBytes(h.width, h.height))
        throw notJpeg(path);
    // What the frame costs to decode, before anything is allocated for it.
    h.layout = readLayout(jpeg.data(), jpeg.size);
    if (!h.layout.found)
        throw notJpeg(path);
    h.layout.scans = countScans(jpeg.data(), jpeg.size);
    checkDecodeBudget(h.layout, jpeg.size, path);
    return h;
}

void checkWorkBudget(std::int64_t bytes, const JpegHeader& h, std::size_t fileBytes,
                     const QString& path) {
    if (bytes > workBudget(fileBytes))
        throw Error(QStringLiteral("Immagine %1 troppo grande (%2 x %3 pixel)")
                        .arg(path, QString::number(h.width), QString::number(h.height)));
}

std::size_t minimumJpegBytes(int width, int height) {
    // One byte per eight 8x8 blocks, rounded down. For example, 4000 x 3000 gives 500 x 375 =
    // 187500 blocks, so any file under 23437 bytes is refused.
    const std::int64_t blocks = (std::int64_t{width} + 7) / 8 * ((std::int64_t{height} + 7) / 8);
    return static_cast<std::size_t>(blocks / 8);
}

// Starts from 1/1 at full area and skips factors that enlarge. It keeps the factor with the
// smallest area whose sides, rounded up by TJSCALED, still cover the target. For example, 4000 x
// 3000 decoded for 180 x 120 gets 1/8, which gives 500 x 375. A target larger than the photo
// leaves 1/1.
tjscalingfactor coveringScale(const JpegHeader& h, QSize target) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    std::int64_t bestArea = std::int64_t{h.width} * h.height;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom)
            continue;
        const int w = TJSCALED(h.width, f);
        const int hh = TJSCALED(h.height, f);
        if (w >= target.width() && hh >= target.height() && std::int64_t{w} * hh < bestArea) {
            best = f;
            bestArea = std::int64_t{w} * hh;
        }
    }
    return best;
}

LargeBuffer outputBufferFor(int width, int height, int subsamp, int components) {
    const bool named = subsamp >= 0 && subsamp < TJ_NUMSAMP && subsamp != TJSAMP_GRAY;
    const int mcuW = named ? tjMCUWidth[subsamp] : 8;
    const int mcuH = named ? tjMCUHeight[subsamp] : 8;
    const auto pad = [](std::int64_t v, int m) { return (v + m - 1) / m * m; };
    // Samples in a block-padded picture: luma (and K) at full size, chroma at 64 / (mcuW * mcuH).
    const std::int64_t area = pad(width, mcuW) * pad(height, mcuH);
    const int full = components == 4 ? 2 : 1;
    const int chroma = components >= 3 ? 2 : 0;
    const std::int64_t samples = area * full + area * chroma * 64 / (mcuW * mcuH);
    return LargeBuffer(static_cast<std::size_t>(samples * 2 + 4096), LargeBuffer::Fill::Lazy);
}

Bytes encode(void* handle, const unsigned char* pixels, int width, int pitch, int height,
             int pixelFormat, int subsamp, int quality, const QString& path) {
    const int components = pixelFormat == TJPF_GRAY ? 1 : pixelFormat == TJPF_CMYK ? 4 : 3;
    Bytes out{outputBufferFor(width, height, subsamp, components), 0};
    unsigned char* dst = out.buffer.data();
    unsigned long size = out.buffer.size();
    // With TJFLAG_NOREALLOC the output must fit the given buffer, and a failure to fit is reported
    // as a file that cannot be written. `size` goes in as the capacity and comes back as the bytes
    // written.
    if (tjCompress2(handle, pixels, width, pitch, height, pixelFormat, &dst, &size, subsamp,
                    quality, TJFLAG_NOREALLOC) != 0)
        throw cannotWrite(path);
    out.size = size;
    return out;
}

} // namespace zsv::imaging
