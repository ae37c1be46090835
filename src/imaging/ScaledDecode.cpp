#include "imaging/ScaledDecode.h"

#include "imaging/TurboJpeg.h"
#include "platform/Error.h"

#include <QImageReader>

namespace zsv::imaging {

QSize DimensioneDecodifica(QSize originale, QSize target) {
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    QSize best = originale;
    for (int i = 0; i < count; ++i) {
        const QSize s(TJSCALED(originale.width(), factors[i]), TJSCALED(originale.height(), factors[i]));
        if (s.width() >= target.width() && s.height() >= target.height() &&
            qint64(s.width()) * s.height() < qint64(best.width()) * best.height())
            best = s;
    }
    return best;
}

QImage LeggiImmagineRidotta(const QString& path, QSize massima, QSize& originale) {
    const Bytes jpeg = readWholeFile(path);
    TjHandle handle = makeTjHandle();
    JpegHeader header;
    try {
        header = readHeader(handle.get(), jpeg, path);
    } catch (const zsv::Error&) {
        // Not a JPEG: another format Qt can read (chosen by its content), or the error.
        QImageReader reader(path);
        reader.setAutoTransform(false);
        QImage img = reader.read();
        if (img.isNull())
            throw zsv::Error(QStringLiteral("Impossibile leggere l'immagine %1\r\n%2").arg(path, reader.errorString()));
        originale = img.size();
        return img;
    }
    originale = QSize(header.width, header.height);
    QSize target = originale;
    if (massima.isValid() && (target.width() > massima.width() || target.height() > massima.height()))
        target = originale.scaled(massima, Qt::KeepAspectRatio);
    const QSize size = DimensioneDecodifica(originale, target);
    QImage img(size, QImage::Format_RGB32);
    if (img.isNull())
        throw zsv::Error(QStringLiteral("Immagine %1 troppo grande").arg(path));
    // Qt's RGB32 is 0xffRRGGBB in memory order B, G, R, X on this platform.
    decode(handle.get(), jpeg, img.bits(), size.width(), int(img.bytesPerLine()), size.height(),
           TJPF_BGRX, 0, path);
    return img;
}

} // namespace zsv::imaging
