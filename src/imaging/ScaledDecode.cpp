#include "imaging/ScaledDecode.h"

#include "imaging/ProgressivePreview.h"
#include "imaging/TurboJpeg.h"
#include "platform/Error.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace zsv::imaging {

namespace {

// The photo decoded to cover the size `target` gives for its own size.
template <class Target>
QImage decodeBytes(const QString& path, const Bytes& bytes, QSize& originale, Target target) {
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
    return decodeImage(handle.get(), bytes, header, f, 0, Damage::Tolerate, path);
}

template <class Target> QImage decodeFile(const QString& path, QSize& originale, Target target) {
    return decodeBytes(path, readWholeFile(path), originale, target);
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
    const Bytes bytes = readWholeFile(path);
    TjHandle handle = makeTjHandle();
    try {
        const JpegHeader header = readHeader(handle.get(), bytes, path);
        return {header.width, header.height};
    } catch (const zsv::Error&) {
        if (bytes.size >= 2 && bytes.data()[0] == 0xFF && bytes.data()[1] == 0xD8)
            throw;
    }
    // Not a JPEG: the size Qt's reader finds, when it reads the format at all.
    QSize original;
    decodeFile(path, original, [](QSize s) { return s; });
    return original;
}

QImage LeggiImmagineRidotta(const QString& path, QSize massima, QSize& originale) {
    return decodeFile(path, originale, [massima](QSize photo) {
        if (massima.isValid() &&
            (photo.width() > massima.width() || photo.height() > massima.height()))
            return photo.scaled(massima, Qt::KeepAspectRatio);
        return photo;
    });
}

QImage LeggiImmagineInScala(const QString& path, double scala, QSize& originale) {
    return decodeFile(path, originale, [scala](QSize photo) {
        const double s = std::clamp(scala, 0.0, 1.0);
        return QSize(int(std::ceil(photo.width() * s)), int(std::ceil(photo.height() * s)));
    });
}

QImage LeggiAnteprima(const QString& path, QSize& originale) {
    const Bytes bytes = readWholeFile(path);
    {
        TjHandle handle = makeTjHandle();
        try {
            const JpegHeader header = readHeader(handle.get(), bytes, path);
            // A progressive photo: its first scan, when it decodes.
            QImage first = progressiveFirstScan(bytes);
            if (!first.isNull()) {
                originale = QSize(header.width, header.height);
                return first;
            }
        } catch (const zsv::Error&) {
            // Not a JPEG, or a broken one: the general way below says which.
        }
    }
    return decodeBytes(path, bytes, originale, [](QSize) { return QSize(1, 1); });
}

} // namespace zsv::imaging
