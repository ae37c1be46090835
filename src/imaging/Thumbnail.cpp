#include "imaging/Thumbnail.h"

#include "imaging/JpegDecode.h"
#include "imaging/TurboJpeg.h"
#include "platform/Error.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QList>

#include <algorithm>
#include <cmath>

namespace zsv::imaging {

namespace {

constexpr int kThumbWidth = 180;
constexpr int kThumbHeight = 120;
constexpr int kThumbQuality = 90;
// What a thumbnail was made from, in a comment segment of its own: "zsv-source <size> <ns>".
const QByteArray kSourceMark = QByteArrayLiteral("zsv-source ");
// Where the record is looked for: it follows the JFIF segment, well within this.
constexpr std::size_t kRecordReach = 512;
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

namespace {

std::optional<FileState> thumbnailSource(const QByteArray& start) {
    const auto* data = reinterpret_cast<const unsigned char*>(start.constData());
    const auto size = std::size_t(start.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    // Our record sits among the first segments; the walk stops at the first scan.
    std::size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF) {
        const int marker = data[pos + 1];
        const std::size_t len = (std::size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (marker == 0xDA || len < 2 || pos + 2 + len > size)
            break;
        if (marker == 0xFE) {
            const QByteArray text = start.mid(qsizetype(pos + 4), qsizetype(len - 2));
            if (text.startsWith(kSourceMark)) {
                const QList<QByteArray> parts = text.mid(kSourceMark.size()).split(' ');
                bool okSize = false, okTime = false;
                FileState state;
                if (parts.size() == 2) {
                    state.size = parts[0].toLongLong(&okSize);
                    state.modifiedNs = parts[1].toLongLong(&okTime);
                }
                if (okSize && okTime)
                    return state;
                return std::nullopt;
            }
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

QByteArray withSourceRecord(const Bytes& jpeg, const FileState& source) {
    const QByteArray text =
        kSourceMark + QByteArray::number(source.size) + ' ' + QByteArray::number(source.modifiedNs);
    QByteArray segment("\xFF\xFE", 2);
    segment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF));
    segment.append(text);
    QByteArray out(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size));
    // After the JFIF segment, which readers expect right after the start.
    qsizetype at = 2;
    if (out.size() >= 6 && uchar(out[2]) == 0xFF && uchar(out[3]) == 0xE0)
        at = 4 + ((uchar(out[4]) << 8) | uchar(out[5]));
    out.insert(at, segment);
    return out;
}

} // namespace

void CreaMiniatura(const QString& photoPath, const DecodeStop* stop) {
    const ThumbPlace place = thumbPlace(photoPath);
    const QString thumbPath = place.folder + place.separator + place.name;
    // A visit of both folders: what a write killed there left behind goes, once per process.
    sweepFolderOfOnce(photoPath);
    sweepFolderOfOnce(thumbPath);
    const FileState photoNow = fileStateOf(photoPath);
    if (const QFileInfo thumb(thumbPath); thumb.exists()) {
        // A missing photo leaves its thumbnail alone.
        if (!photoNow.exists())
            return;
        // Ours says what it was made from: kept exactly while the photo is that file.
        std::optional<FileState> source;
        if (thumb.isFile()) {
            try {
                source = thumbnailSource(readFileStart(thumbPath, kRecordReach));
            } catch (const zsv::Error&) {
                // Unreadable: judged by its time below.
            }
        }
        if (source) {
            if (*source == photoNow)
                return;
        } else if (thumb.fileTime(QFileDevice::FileModificationTime) >=
                   QFileInfo(photoPath).fileTime(QFileDevice::FileModificationTime)) {
            // One without a record (made by an earlier version, or turned with its photo): kept
            // unless it is older than the photo, as left by an interrupted rotation.
            return;
        }
    }

    // The photo's state when it is read: if it is moved aside, turned or replaced while this
    // thumbnail is being made (by the window while a worker runs), the thumbnail is not written,
    // so it can never outlive the photo or show its old orientation.
    FileState before;
    const Bytes jpeg = readWholeFile(photoPath, &before);
    const TjHandle handle = makeTjHandle();
    const JpegHeader header = readHeader(handle.get(), jpeg, photoPath);
    const QSize target = thumbnailSize({header.width, header.height});
    const tjscalingfactor f = coveringScale(header, target);
    // Thumbnail quality does not need the accurate DCT or the smooth chroma upsampling.  A photo
    // with recoverable damage still gets its thumbnail, grey where the data does not reach.
    QImage image = decodeImage(jpeg, header, f, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE,
                               Damage::Tolerate, photoPath, stop);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);

    const int subsamp = header.colorspace == TJCS_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    const Bytes out = encode(handle.get(), image.constBits(), image.width(),
                             static_cast<int>(image.bytesPerLine()), image.height(), kRgb32,
                             subsamp, kThumbQuality, thumbPath);
    const QByteArray recorded = withSourceRecord(out, before);

    // Only the one level: a failure here is not reported, writing the file then fails.
    if (!QFileInfo::exists(place.folder))
        QDir().mkdir(place.folder);
    // Asked before the rename and again after it: a photo gone in between takes the new
    // thumbnail with it.
    replaceFile(thumbPath, recorded.constData(), std::size_t(recorded.size()),
                [&] { return fileStateOf(photoPath) == before; });
}

std::optional<FileState> MiniaturaFattaDa(const QString& thumbPath) {
    try {
        return thumbnailSource(readFileStart(thumbPath, kRecordReach));
    } catch (const zsv::Error&) {
        return std::nullopt;
    }
}

QImage LeggiMiniatura(const QString& thumbPath, const DecodeStop* stop) {
    sweepFolderOfOnce(thumbPath);
    const Bytes jpeg = readWholeFile(thumbPath);
    const TjHandle handle = makeTjHandle();
    const JpegHeader header = readHeader(handle.get(), jpeg, thumbPath);
    // A thumbnail as it is (a turned one is 120 wide and 160 high); a large picture put in its
    // place is read no larger than twice the designed box.
    QSize target(header.width, header.height);
    if (target.width() > 2 * kThumbWidth || target.height() > 2 * kThumbHeight)
        target.scale(2 * kThumbWidth, 2 * kThumbHeight, Qt::KeepAspectRatio);
    const tjscalingfactor f = coveringScale(header, target);
    return decodeImage(jpeg, header, f, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE, Damage::Tolerate,
                       thumbPath, stop);
}

} // namespace zsv::imaging
