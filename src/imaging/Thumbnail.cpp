#include "imaging/Thumbnail.h"

#include "imaging/TurboJpeg.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace zsv::imaging {

namespace {

constexpr int kThumbWidth = 180;
constexpr int kThumbHeight = 120;
constexpr int kThumbQuality = 90;
// The byte order of QImage::Format_RGB32 pixels.
constexpr int kRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;

bool isWindowsPath(const QString& p) {
    return p.contains(u'\\') || (p.size() >= 2 && p[1] == u':' && p[0].isLetter());
}

QString withThumbExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.left(dot)) + QStringLiteral(".tbn");
}

int roundHalfToEven(double v) {
    const double r = std::round(v); // halves away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5)
        return static_cast<int>(2.0 * std::round(v / 2.0));
    return static_cast<int>(r);
}

struct ThumbPlace {
    QString folder; // the photo's folder followed by "miniature"
    QChar separator;
    QString name;
};

ThumbPlace thumbPlace(const QString& photoPath) {
    QString folder;
    QString name;
    QChar sep = u'/';
    if (isWindowsPath(photoPath)) {
        folder = path::folderPart(photoPath);
        name = path::namePart(photoPath);
        // A folder ending at a drive colon ("D:scan") takes the Windows separator.
        sep = folder.endsWith(u'/') ? QChar(u'/') : QChar(u'\\');
    } else {
        const qsizetype slash = photoPath.lastIndexOf(u'/');
        folder = photoPath.left(slash + 1);
        name = photoPath.mid(slash + 1);
    }
    return {folder + QStringLiteral("miniature"), sep, withThumbExtension(name)};
}

} // namespace

QString GetFileMiniatura(const QString& photoPath) {
    const ThumbPlace place = thumbPlace(photoPath);
    return place.folder + place.separator + place.name;
}

QSize thumbnailSize(QSize photo) {
    const int w = photo.width();
    const int h = photo.height();
    const double fx = w >= kThumbWidth ? double(w) / kThumbWidth : 1.0;
    const double fy = h >= kThumbHeight ? double(h) / kThumbHeight : 1.0;
    const double scale = std::max(fx, fy);
    return {std::max(1, roundHalfToEven(w / scale)), std::max(1, roundHalfToEven(h / scale))};
}

void CreaMiniatura(const QString& photoPath) {
    const ThumbPlace place = thumbPlace(photoPath);
    const QString thumbPath = place.folder + place.separator + place.name;
    if (const QFileInfo thumb(thumbPath); thumb.exists()) {
        // A thumbnail older than its photo was left by an interrupted rotation (or the photo was
        // replaced since): it is made again.  A missing photo leaves it alone.
        const QFileInfo photo(photoPath);
        if (!photo.exists() || thumb.fileTime(QFileDevice::FileModificationTime) >=
                                   photo.fileTime(QFileDevice::FileModificationTime))
            return;
    }

    // The photo's state when it is read: if it is moved aside, turned or replaced while this
    // thumbnail is being made (by the window while a worker runs), the thumbnail is not written,
    // so it can never outlive the photo or show its old orientation.
    const QFileInfo before(photoPath);
    const qint64 sizeBefore = before.size();
    const QDateTime timeBefore = before.fileTime(QFileDevice::FileModificationTime);
    const Bytes jpeg = readWholeFile(photoPath);
    const TjHandle handle = makeTjHandle();
    const JpegHeader header = readHeader(handle.get(), jpeg, photoPath);
    const QSize target = thumbnailSize({header.width, header.height});
    const tjscalingfactor f = coveringScale(header, target);
    // Thumbnail quality does not need the accurate DCT or the smooth chroma upsampling.  A photo
    // with recoverable damage still gets its thumbnail, grey where the data does not reach.
    QImage image = decodeImage(handle.get(), jpeg, header, f, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE,
                               Damage::Tolerate, photoPath);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);

    const int subsamp = header.colorspace == TJCS_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    const Bytes out = encode(handle.get(), image.constBits(), image.width(),
                             static_cast<int>(image.bytesPerLine()), image.height(), kRgb32,
                             subsamp, kThumbQuality, thumbPath);

    // Only the one level: a failure here is not reported, writing the file then fails.
    if (!QFileInfo::exists(place.folder))
        QDir().mkdir(place.folder);
    replaceFile(thumbPath, out.data(), out.size, [&] {
        const QFileInfo after(photoPath);
        return after.exists() && after.size() == sizeBefore &&
               after.fileTime(QFileDevice::FileModificationTime) == timeBefore;
    });
}

} // namespace zsv::imaging
