#include "imaging/Thumbnail.h"

#include "imaging/JpegDecode.h"
#include "imaging/PhotoDamage.h"
#include "imaging/Rotation.h"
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
// A thumbnail of a damaged photo says so in a comment segment after the record:
// "zsv-damage <damageText>".
const QByteArray kDamageMark = QByteArrayLiteral("zsv-damage ");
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
    return thumbnailSize(photo, QSize(kThumbWidth, kThumbHeight));
}

QSize thumbnailSize(QSize photo, QSize box) {
    const int w = photo.width();
    const int h = photo.height();
    const double fx = w >= box.width() ? double(w) / box.width() : 1.0;
    const double fy = h >= box.height() ? double(h) / box.height() : 1.0;
    const double scale = std::max(fx, fy);
    return {std::max(1, roundHalfToEven(w / scale)), std::max(1, roundHalfToEven(h / scale))};
}

namespace {

// The text of the first comment segment among the first segments that starts with `mark`, the
// mark left out; none when there is none.
std::optional<QByteArray> commentMarked(const QByteArray& start, const QByteArray& mark) {
    const auto* data = reinterpret_cast<const unsigned char*>(start.constData());
    const auto size = std::size_t(start.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    // Our segments sit among the first ones; the walk stops at the first scan.
    std::size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF) {
        const int marker = data[pos + 1];
        const std::size_t len = (std::size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (marker == 0xDA || len < 2 || pos + 2 + len > size)
            break;
        if (marker == 0xFE) {
            const QByteArray text = start.mid(qsizetype(pos + 4), qsizetype(len - 2));
            if (text.startsWith(mark))
                return text.mid(mark.size());
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

std::optional<FileState> thumbnailSource(const QByteArray& start) {
    const std::optional<QByteArray> text = commentMarked(start, kSourceMark);
    if (!text)
        return std::nullopt;
    const QList<QByteArray> parts = text->split(' ');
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

QByteArray commentSegment(const QByteArray& text) {
    QByteArray segment("\xFF\xFE", 2);
    segment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF));
    return segment + text;
}

// The thumbnail with the record of its source and, for a damaged photo, the damage, so that
// the panel says so whenever the thumbnail is shown (the record stays the same either way).
QByteArray withSourceRecord(const Bytes& jpeg, const FileState& source, const QString& damage) {
    const QByteArray text =
        kSourceMark + QByteArray::number(source.size) + ' ' + QByteArray::number(source.modifiedNs);
    QByteArray segment = commentSegment(text);
    if (!damage.isEmpty())
        segment += commentSegment(kDamageMark + damage.toUtf8());
    QByteArray out(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size));
    // After the JFIF segment, which readers expect right after the start.
    qsizetype at = 2;
    if (out.size() >= 6 && uchar(out[2]) == 0xFF && uchar(out[3]) == 0xE0)
        at = 4 + ((uchar(out[4]) << 8) | uchar(out[5]));
    out.insert(at, segment);
    return out;
}

} // namespace

namespace {

struct Made {
    QImage thumbnail;
    QImage sharp;        // empty unless asked for and sharper than the thumbnail
    FileState written;   // none when the photo changed meanwhile and nothing was written
};

// The picture of a decoded photo at `size`, from a decode at least that large.
QImage shrunk(const QImage& decoded, QSize size) {
    QImage image = decoded.size() == size
                       ? decoded
                       : decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    // The damage goes along, whatever scaling keeps of the picture's texts.
    const QString damage = damageOf(decoded);
    if (damageOf(image) != damage)
        image.setText(QLatin1String(kDamageKey), damage);
    return image;
}

// The panel's picture at `scale` device pixels a pixel: the photo at the thumbnail rule's size
// for a box `scale` times the designed one; none when the photo has no more pixels to give than
// the thumbnail (`thumbSize`) already has.
QSize sharpSize(QSize photo, QSize thumbSize, double scale) {
    if (scale <= 1.0)
        return {};
    const QSize box(int(std::lround(kThumbWidth * scale)), int(std::lround(kThumbHeight * scale)));
    const QSize s = thumbnailSize(photo, box);
    if (s.width() <= thumbSize.width() && s.height() <= thumbSize.height())
        return {};
    return s;
}

// Decodes the photo once, writes its thumbnail (and hands it back as it was encoded from), and
// gives the picture for `scale` from the same decode.  `thumbAbsent`: nothing was at the
// thumbnail's path a moment ago.
Made makeThumbnail(const QString& photoPath, const QString& thumbPath, const Bytes& jpeg,
                   const FileState& before, double scale, bool thumbAbsent,
                   const DecodeStop* stop) {
    const TjHandle handle = makeTjHandle();
    const JpegHeader header = readHeader(handle.get(), jpeg, photoPath);
    const QSize photo(header.width, header.height);
    const QSize target = thumbnailSize(photo);
    const QSize sharp = sharpSize(photo, target, scale);
    const tjscalingfactor f = coveringScale(header, sharp.isValid() ? sharp : target);
    // Thumbnail quality does not need the accurate DCT or the smooth chroma upsampling.  A photo
    // with recoverable damage still gets its thumbnail, grey where the data does not reach.
    const QImage decoded = decodeImage(jpeg, header, f, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE,
                                       Damage::Tolerate, photoPath, stop);
    const QString damage = damageOf(decoded);
    Made made;
    made.thumbnail = shrunk(decoded, target);
    if (sharp.isValid()) {
        made.sharp = shrunk(decoded, sharp);
        made.sharp.setDevicePixelRatio(scale);
    }

    const int subsamp = header.colorspace == TJCS_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    const QImage& image = made.thumbnail;
    const Bytes out = encode(handle.get(), image.constBits(), image.width(),
                             static_cast<int>(image.bytesPerLine()), image.height(), kRgb32,
                             subsamp, kThumbQuality, thumbPath);
    const QByteArray recorded = withSourceRecord(out, before, damage);

    ReplaceOptions options;
    // Asked before the rename and again after it: a photo gone in between takes the new
    // thumbnail with it.
    options.stillWanted = [&] { return fileStateOf(photoPath) == before; };
    options.targetAbsent = thumbAbsent;
    // The "miniature" folder, one level only, made when the write finds it missing; a failure to
    // make it shows as the failure to write.
    options.makeFolder = true;
    options.written = &made.written;
    replaceFile(thumbPath, recorded.constData(), std::size_t(recorded.size()), options);
    return made;
}

// A thumbnail file's picture for painting: as it is (a turned one is 120 wide and 160 high),
// a large picture put in its place no larger than twice the designed box.
QImage decodeThumbnail(const Bytes& jpeg, const QString& thumbPath, const DecodeStop* stop) {
    const TjHandle handle = makeTjHandle();
    const JpegHeader header = readHeader(handle.get(), jpeg, thumbPath);
    QSize target(header.width, header.height);
    if (target.width() > 2 * kThumbWidth || target.height() > 2 * kThumbHeight)
        target.scale(2 * kThumbWidth, 2 * kThumbHeight, Qt::KeepAspectRatio);
    const tjscalingfactor f = coveringScale(header, target);
    QImage image = decodeImage(jpeg, header, f, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE,
                               Damage::Tolerate, thumbPath, stop);
    // The damage of the photo it was made from, or of the thumbnail itself.
    const QByteArray start = QByteArray::fromRawData(
        reinterpret_cast<const char*>(jpeg.data()), qsizetype(std::min(jpeg.size, kRecordReach)));
    if (const std::optional<QByteArray> damage = commentMarked(start, kDamageMark);
        damage && damageOf(image).isEmpty())
        image.setText(QLatin1String(kDamageKey), QString::fromUtf8(*damage));
    return image;
}

// Whether a thumbnail file found beside a photo stands for it as it is now: one that records
// its source while that is the photo; one without a record (an earlier version's, or turned
// with its photo) unless it is older than the photo.  Anything stands for a missing photo.
bool thumbnailCurrent(const QByteArray& start, const FileState& thumb, const FileState& photo) {
    if (!photo.exists())
        return true;
    if (const std::optional<FileState> source = thumbnailSource(start))
        return *source == photo;
    // Compared as file times are shown, to the millisecond.
    return thumb.modifiedNs / 1000000 >= photo.modifiedNs / 1000000;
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
    makeThumbnail(photoPath, thumbPath, jpeg, before, 1.0, false, stop);
}

void RuotaFoto(const QString& photoPath) {
    RuotaJpeg(photoPath);
    try {
        CreaMiniatura(photoPath);
    } catch (const zsv::Error&) {
        // Made at its next use.
    }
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
    return decodeThumbnail(readWholeFile(thumbPath), thumbPath, stop);
}

ThumbnailPass thumbnailPass(const QString& photoPath, double scale, const DecodeStop* stop) {
    const ThumbPlace place = thumbPlace(photoPath);
    const QString thumbPath = place.folder + place.separator + place.name;
    sweepFolderOfOnce(photoPath);
    sweepFolderOfOnce(thumbPath);
    ThumbnailPass pass;
    // The thumbnail is read whole (it is small): its record, its state and its picture come from
    // this one read.  Anything at its path but a regular file (a FIFO, a folder) fails here.
    const std::optional<Bytes> thumb = readWholeFileIfPresent(thumbPath, &pass.thumbFile);
    // Without a thumbnail there is nothing to judge: the photo's state comes with its read.
    if (thumb)
        pass.photo = fileStateOf(photoPath);
    const auto start = [&] {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(thumb->data()),
                                       qsizetype(std::min(thumb->size, kRecordReach)));
    };
    if (thumb && thumbnailCurrent(start(), pass.thumbFile, pass.photo)) {
        pass.thumbnail = decodeThumbnail(*thumb, thumbPath, stop);
        if (scale <= 1.0 || !pass.photo.exists())
            return pass;
        // The thumbnail has fewer pixels than the panel shows at this scale: the photo gives
        // them, when it has them.
        FileState read;
        const Bytes jpeg = readWholeFile(photoPath, &read);
        const TjHandle handle = makeTjHandle();
        const JpegHeader header = readHeader(handle.get(), jpeg, photoPath);
        const QSize sharp = sharpSize({header.width, header.height}, pass.thumbnail.size(), scale);
        if (!sharp.isValid())
            return pass;
        const QImage decoded =
            decodeImage(jpeg, header, coveringScale(header, sharp),
                        TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE, Damage::Tolerate, photoPath, stop);
        pass.sharp = shrunk(decoded, sharp);
        pass.sharp.setDevicePixelRatio(scale);
        return pass;
    }
    FileState before;
    const std::optional<Bytes> jpeg = readWholeFileIfPresent(photoPath, &before);
    if (!jpeg)
        throw Error(QStringLiteral("Foto non trovata: %1").arg(photoPath));
    Made made = makeThumbnail(photoPath, thumbPath, *jpeg, before, scale, !thumb, stop);
    pass.photo = before;
    pass.thumbFile = made.written;
    pass.made = true;
    if (!made.written.exists())
        return pass; // the photo changed meanwhile: whoever changed it sees to its thumbnail
    pass.thumbnail = std::move(made.thumbnail);
    pass.sharp = std::move(made.sharp);
    return pass;
}

} // namespace zsv::imaging
