#include "imaging/TurboJpeg.h"

#include "platform/Error.h"

#include <QFile>
#include <QSaveFile>

#include <limits>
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

Bytes readWholeFile(const QString& path) {
    const auto cannotRead = [&] {
        return Error(QStringLiteral("Impossibile leggere il file %1").arg(path));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw cannotRead();
    // Beyond 2 GB a file is no photo of ours, whatever it holds.
    const qint64 size = file.size();
    if (size > std::numeric_limits<int>::max())
        throw notJpeg(path);
    Bytes bytes{LargeBuffer(static_cast<std::size_t>(size)), static_cast<std::size_t>(size)};
    // A file that shrinks meanwhile reads short and then fails to decode.
    const qint64 got = file.read(reinterpret_cast<char*>(bytes.buffer.data()), size);
    if (got < 0)
        throw cannotRead();
    bytes.size = static_cast<std::size_t>(got);
    return bytes;
}

JpegHeader readHeader(void* handle, const Bytes& jpeg, const QString& path) {
    JpegHeader h;
    if (jpeg.size == 0 ||
        tjDecompressHeader3(handle, jpeg.data(), jpeg.size, &h.width, &h.height, &h.subsamp,
                            &h.colorspace) != 0 ||
        h.width <= 0 || h.height <= 0)
        throw notJpeg(path);
    if (std::int64_t{h.width} * h.height > kMaxPixels)
        throw Error(QStringLiteral("Immagine %1 troppo grande (%2 x %3 pixel)")
                        .arg(path, QString::number(h.width), QString::number(h.height)));
    return h;
}

void decode(void* handle, const Bytes& jpeg, unsigned char* pixels, int width, int pitch,
            int height, int pixelFormat, int flags, const QString& path) {
    if (tjDecompress2(handle, jpeg.data(), jpeg.size, pixels, width, pitch, height, pixelFormat,
                      flags | TJFLAG_STOPONWARNING) != 0)
        throw notJpeg(path);
}

LargeBuffer outputBufferFor(int width, int height, int subsamp, int components) {
    const int mcuW = subsamp == TJSAMP_GRAY ? 8 : tjMCUWidth[subsamp];
    const int mcuH = subsamp == TJSAMP_GRAY ? 8 : tjMCUHeight[subsamp];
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
    if (tjCompress2(handle, pixels, width, pitch, height, pixelFormat, &dst, &size, subsamp,
                    quality, TJFLAG_NOREALLOC) != 0)
        throw cannotWrite(path);
    out.size = size;
    return out;
}

void replaceFile(const QString& path, const void* data, std::size_t size) {
    // QSaveFile writes a temporary file beside the target, syncs it to disk on commit and renames
    // it over the target; left uncommitted, its destructor removes the temporary file.  The sync
    // matters for thumbnails too: an empty file left by a crash would be kept for good.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotWrite(path);
    const auto wanted = static_cast<qint64>(size);
    if (file.write(static_cast<const char*>(data), wanted) != wanted || !file.commit())
        throw cannotWrite(path);
}

} // namespace zsv::imaging
