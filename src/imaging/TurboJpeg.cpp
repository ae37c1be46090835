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

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Impossibile leggere il file %1").arg(path));
    // A size beyond what TurboJPEG takes (unsigned long) is no photo of ours either.
    if (file.size() > std::numeric_limits<int>::max())
        throw notJpeg(path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Impossibile leggere il file %1").arg(path));
    return bytes;
}

JpegHeader readHeader(void* handle, const QByteArray& jpeg, const QString& path) {
    JpegHeader h;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (jpeg.isEmpty() ||
        tjDecompressHeader3(handle, data, static_cast<unsigned long>(jpeg.size()), &h.width,
                            &h.height, &h.subsamp, &h.colorspace) != 0 ||
        h.width <= 0 || h.height <= 0)
        throw notJpeg(path);
    if (std::int64_t{h.width} * h.height > kMaxPixels)
        throw Error(QStringLiteral("Immagine %1 troppo grande (%2 x %3 pixel)")
                        .arg(path)
                        .arg(h.width)
                        .arg(h.height));
    return h;
}

void decode(void* handle, const QByteArray& jpeg, unsigned char* pixels, int width, int pitch,
            int height, int pixelFormat, int flags, const QString& path) {
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (tjDecompress2(handle, data, static_cast<unsigned long>(jpeg.size()), pixels, width, pitch,
                      height, pixelFormat, flags | TJFLAG_STOPONWARNING) != 0)
        throw notJpeg(path);
}

TjBuffer encode(void* handle, const unsigned char* pixels, int width, int pitch, int height,
                int pixelFormat, int subsamp, int quality, const QString& path) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, pixels, width, pitch, height, pixelFormat, &out, &size,
                               subsamp, quality, 0);
    TjBuffer result{std::unique_ptr<unsigned char, TjBufferDeleter>(out), size};
    if (rc != 0)
        throw cannotWrite(path);
    return result;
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
