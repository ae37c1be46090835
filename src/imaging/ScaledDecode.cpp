#include "imaging/ScaledDecode.h"

#include "imaging/DecodeBudget.h"
#include "imaging/JpegDecode.h"
#include "imaging/ProgressivePreview.h"
#include "platform/Error.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace zsv::imaging {

using zsv::Error;

namespace {

// The photo decoded to cover the size `target` gives for its own size.
template <class Target>
QImage decodeBytes(const QString& path, const Bytes& bytes, QSize& originale, Target target,
                   const DecodeStop* stop) {
    TjHandle handle = makeTjHandle();
    JpegHeader header;
    try {
        header = readHeader(handle.get(), bytes, path);
    } catch (const zsv::Error&) {
        // A JPEG's own error stands: Qt's reader would only decode it again, without our limits.
        if (bytes.size >= 2 && bytes.data()[0] == 0xFF && bytes.data()[1] == 0xD8)
            throw;
        // Not a JPEG: another format Qt can read, chosen by its content.  The bytes already read
        // are used, so nothing opens the path a second time.
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                        qsizetype(bytes.size));
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        if (!reader.canRead())
            throw;
        QImage img = reader.read();
        if (img.isNull())
            throw zsv::Error(QStringLiteral("Impossibile leggere l'immagine %1\r\n%2")
                                 .arg(path, reader.errorString()));
        originale = img.size();
        return img;
    }
    originale = QSize(header.width, header.height);
    const tjscalingfactor f = coveringScale(header, target(originale));
    return decodeImage(bytes, header, f, 0, Damage::Tolerate, path, stop);
}

template <class Target>
QImage decodeFile(const QString& path, QSize& originale, Target target, const DecodeStop* stop) {
    return decodeBytes(path, readWholeFile(path), originale, target, stop);
}

Error notJpeg(const QString& path) {
    return Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
}

// The layout of a JPEG file from its first bytes only: more is read only when its segments
// before the first scan (a large EXIF or colour profile) run past what was read.
JpegLayout layoutOfFile(const QString& path, FileState& state) {
    constexpr std::size_t kFirst = 64 << 10;
    constexpr std::size_t kMost = 16 << 20;
    for (std::size_t limit = kFirst;; limit *= 8) {
        const QByteArray head = readFileStart(path, limit, &state);
        const auto* data = reinterpret_cast<const unsigned char*>(head.constData());
        const JpegLayout layout = readLayout(data, std::size_t(head.size()));
        if (layout.found || qint64(head.size()) >= state.size || limit >= kMost)
            return layout;
    }
}

} // namespace

QSize DimensioneDecodifica(QSize originale, QSize target) {
    JpegHeader h;
    h.width = originale.width();
    h.height = originale.height();
    const tjscalingfactor f = coveringScale(h, target);
    return {TJSCALED(originale.width(), f), TJSCALED(originale.height(), f)};
}

QSize LeggiDimensioni(const QString& path) {
    FileState state;
    const QByteArray start = readFileStart(path, 2, &state);
    if (start.size() == 2 && uchar(start[0]) == 0xFF && uchar(start[1]) == 0xD8) {
        const JpegLayout layout = layoutOfFile(path, state);
        if (!layout.found || layout.width <= 0 || layout.height <= 0)
            throw notJpeg(path);
        if (std::int64_t{layout.width} * layout.height > kMaxPixels)
            throw Error(
                QStringLiteral("Immagine %1 troppo grande (%2 x %3 pixel)")
                    .arg(path, QString::number(layout.width), QString::number(layout.height)));
        // The file's size must hold what the header claims, as for a decode.
        const auto bytes = std::size_t(state.size);
        if (bytes < minimumJpegBytes(layout.width, layout.height))
            throw notJpeg(path);
        checkDecodeBudget(layout, bytes, path);
        return {layout.width, layout.height};
    }
    // Not a JPEG: the size Qt's reader finds in the header, when it reads the format at all.
    const Bytes bytes = readWholeFile(path);
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        throw Error(QStringLiteral("Impossibile leggere l'immagine %1\r\n%2")
                        .arg(path, reader.errorString()));
    return size;
}

QImage LeggiImmagineRidotta(const QString& path, QSize massima, QSize& originale,
                            const DecodeStop* stop) {
    return decodeFile(
        path, originale,
        [massima](QSize photo) {
            if (massima.isValid() &&
                (photo.width() > massima.width() || photo.height() > massima.height()))
                return photo.scaled(massima, Qt::KeepAspectRatio);
            return photo;
        },
        stop);
}

QImage LeggiImmagineInScala(const QString& path, double scala, QSize& originale,
                            const DecodeStop* stop) {
    return decodeFile(
        path, originale,
        [scala](QSize photo) {
            const double s = std::clamp(scala, 0.0, 1.0);
            return QSize(int(std::ceil(photo.width() * s)), int(std::ceil(photo.height() * s)));
        },
        stop);
}

QImage LeggiAnteprima(const QString& path, QSize& originale, const DecodeStop* stop) {
    const Bytes bytes = readWholeFile(path);
    {
        TjHandle handle = makeTjHandle();
        try {
            const JpegHeader header = readHeader(handle.get(), bytes, path);
            // A progressive photo: its first scan, when it decodes.
            QImage first = progressiveFirstScan(bytes, stop);
            if (!first.isNull()) {
                originale = QSize(header.width, header.height);
                return first;
            }
        } catch (const zsv::Error&) {
            // Not a JPEG, or a broken one: the general way below says which.
        }
    }
    return decodeBytes(
        path, bytes, originale, [](QSize) { return QSize(1, 1); }, stop);
}

} // namespace zsv::imaging
