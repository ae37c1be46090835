/*
 * Rewrites a copy of an EXIF payload in place through Tiff, which reads and writes the bytes after
 * the 6-byte "Exif\0\0" header in the structure's own byte order, with bounds-checked reads.
 * readIfd parses one IFD into entries and pushes `end` out to the farthest byte that IFD uses.
 * exifAfterQuarterTurn first resets the orientation and swaps the dimensions in IFD0, then in the
 * EXIF IFD. It walks the EXIF, interoperability and GPS IFDs so that `end` covers their data, and
 * only then unlinks IFD1, cutting the payload at IFD1 when nothing known lies beyond it.
 * xmpAfterQuarterTurn changes orientation digits in place, so the packet's length never changes.
 */
#include "imaging/ExifTurn.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace zsv::imaging {

namespace {

// Every TIFF offset counts from just after this header, and Tiff adds it on each access.
constexpr int kExifHeader = 6; // "Exif\0\0"

constexpr std::uint16_t kImageWidth = 0x0100;
constexpr std::uint16_t kImageLength = 0x0101;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kGpsIfd = 0x8825;
constexpr std::uint16_t kInteropIfd = 0xA005;
constexpr std::uint16_t kPixelXDimension = 0xA002;
constexpr std::uint16_t kPixelYDimension = 0xA003;

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// Byte sizes of the TIFF field types; an unknown type counts as 0 bytes, so its value is taken as
// inline.
int typeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    }
    return 0;
}

// The TIFF structure inside the payload; offsets are from its start, as TIFF counts them.
class Tiff {
public:
    explicit Tiff(QByteArray& bytes) : bytes_(bytes) {}

    // "II" means little-endian and "MM" big-endian; 42 then confirms a TIFF header. A size of at
    // least 8 makes that read fit.
    bool open() {
        if (size() < 8)
            return false;
        const char a = at(0), b = at(1);
        if (a == 'I' && b == 'I')
            little_ = true;
        else if (a == 'M' && b == 'M')
            little_ = false;
        else
            return false;
        return u16(2) == 42;
    }

    qsizetype size() const { return bytes_.size() - kExifHeader; }
    bool fits(std::int64_t offset, std::int64_t length) const {
        // Offsets come from the data, so negatives and overruns are refused; int64 keeps the sum
        // of two 32-bit values from overflowing.
        return offset >= 0 && length >= 0 && offset + length <= size();
    }
    std::optional<std::uint32_t> u16(std::int64_t offset) const {
        if (!fits(offset, 2))
            return std::nullopt;
        const std::uint32_t b0 = byte(offset), b1 = byte(offset + 1);
        // Bytes 12 34 read as 0x3412 little-endian and as 0x1234 big-endian.
        return little_ ? b0 | b1 << 8 : b0 << 8 | b1;
    }
    std::optional<std::uint32_t> u32(std::int64_t offset) const {
        // The low half lies at `offset` in little-endian order and at offset + 2 in big-endian.
        const auto lo = u16(offset + (little_ ? 0 : 2)), hi = u16(offset + (little_ ? 2 : 0));
        if (!lo || !hi)
            return std::nullopt;
        return *lo | *hi << 16;
    }
    void put16(std::int64_t offset, std::uint32_t v) {
        setByte(offset + (little_ ? 0 : 1), v & 0xFF);
        setByte(offset + (little_ ? 1 : 0), (v >> 8) & 0xFF);
    }
    void put32(std::int64_t offset, std::uint32_t v) {
        put16(offset + (little_ ? 0 : 2), v & 0xFFFF);
        put16(offset + (little_ ? 2 : 0), v >> 16);
    }

private:
    char at(std::int64_t o) const { return bytes_[qsizetype(kExifHeader + o)]; }
    std::uint32_t byte(std::int64_t o) const { return static_cast<unsigned char>(at(o)); }
    void setByte(std::int64_t o, std::uint32_t v) {
        bytes_[qsizetype(kExifHeader + o)] = static_cast<char>(v);
    }

    QByteArray& bytes_;
    bool little_ = true;
};

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::int64_t at = 0; // the entry's own offset
    // Values of up to 4 bytes sit in the entry's last 4 bytes; longer ones leave an offset there.
    std::int64_t valueAt() const { return at + 8; }
};

// One IFD's entries and the offset of its link to the next IFD; false when it does not fit.
// `end` grows to the last byte that the IFD or its out-of-line values take.
bool readIfd(const Tiff& t, std::int64_t ifd, std::vector<Entry>& entries, std::int64_t& linkAt,
             std::int64_t& end) {
    const auto n = t.u16(ifd);
    // The count, 12 bytes per entry and the 4-byte link must all fit before any entry is read, so
    // the dereferences in the loop below stay in bounds.
    if (!n || !t.fits(ifd, 2 + 12 * std::int64_t{*n} + 4))
        return false;
    for (std::uint32_t i = 0; i < *n; ++i) {
        Entry e;
        e.at = ifd + 2 + 12 * std::int64_t{i};
        e.tag = static_cast<std::uint16_t>(*t.u16(e.at));
        e.type = static_cast<std::uint16_t>(*t.u16(e.at + 2));
        e.count = *t.u32(e.at + 4);
        const std::int64_t bytes = std::int64_t{typeSize(e.type)} * e.count;
        // An out-of-line value extends `end` only when its offset and length fit; one that does
        // not fit is ignored.
        if (bytes > 4) {
            const std::int64_t off = *t.u32(e.valueAt());
            if (t.fits(off, bytes))
                end = std::max(end, off + bytes);
        }
        entries.push_back(e);
    }
    // The link to the next IFD follows the last entry.
    linkAt = ifd + 2 + 12 * std::int64_t{*n};
    end = std::max(end, linkAt + 4);
    return true;
}

std::optional<std::uint32_t> valueOf(const Tiff& t, const Entry& e) {
    // Only single SHORT or LONG values are read or written; other forms are left alone.
    if (e.count != 1)
        return std::nullopt;
    if (e.type == kShort)
        return t.u16(e.valueAt());
    if (e.type == kLong)
        return t.u32(e.valueAt());
    return std::nullopt;
}

bool setValue(Tiff& t, const Entry& e, std::uint32_t v) {
    // A SHORT cannot hold a value above 0xFFFF.
    if (e.count != 1 || (e.type == kShort && v > 0xFFFF))
        return false;
    if (e.type == kShort)
        t.put16(e.valueAt(), v);
    else if (e.type == kLong)
        t.put32(e.valueAt(), v);
    else
        return false;
    return true;
}

// Swaps the values of a width tag and a height tag of one IFD, where both are single numbers.
void swapPair(Tiff& t, const std::vector<Entry>& entries, std::uint16_t a, std::uint16_t b) {
    const auto ea =
        std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.tag == a; });
    const auto eb =
        std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.tag == b; });
    if (ea == entries.end() || eb == entries.end())
        return;
    const auto va = valueOf(t, *ea), vb = valueOf(t, *eb);
    // Both writes are checked before either is made, so the pair is never half swapped. A LONG
    // width of 70000 against a SHORT height leaves both as they are.
    if (!va || !vb || (ea->type == kShort && *vb > 0xFFFF) || (eb->type == kShort && *va > 0xFFFF))
        return;
    setValue(t, *ea, *vb);
    setValue(t, *eb, *va);
}

std::optional<std::int64_t> pointer(const Tiff& t, const std::vector<Entry>& entries,
                                    std::uint16_t tag) {
    // Sub-IFD pointers are single LONG or type 13 values.
    for (const Entry& e : entries)
        if (e.tag == tag && e.count == 1 && (e.type == kLong || e.type == 13))
            return t.u32(e.valueAt());
    return std::nullopt;
}

} // namespace

QByteArray exifAfterQuarterTurn(QByteArray payload) {
    if (!payload.startsWith(QByteArrayLiteral("Exif\0\0")))
        return payload;
    Tiff t(payload);
    if (!t.open())
        return payload;
    // Offset 4 holds the offset of IFD0.
    const auto ifd0 = t.u32(4);
    std::vector<Entry> entries0;
    // `end` starts past the 8-byte TIFF header.
    std::int64_t link0 = 0, end = 8;
    if (!ifd0 || !readIfd(t, *ifd0, entries0, link0, end))
        return payload;
    for (const Entry& e : entries0)
        if (e.tag == kOrientation)
            setValue(t, e, 1);
    swapPair(t, entries0, kImageWidth, kImageLength);

    // The IFDs hanging from IFD0, to know where their data ends.
    if (const auto exif = pointer(t, entries0, kExifIfd)) {
        std::vector<Entry> entries;
        std::int64_t link = 0;
        if (readIfd(t, *exif, entries, link, end)) {
            swapPair(t, entries, kPixelXDimension, kPixelYDimension);
            if (const auto interop = pointer(t, entries, kInteropIfd)) {
                std::vector<Entry> more;
                // The interoperability IFD is read only to extend `end`; its link is not used.
                readIfd(t, *interop, more, link, end);
            }
        }
    }
    if (const auto gps = pointer(t, entries0, kGpsIfd)) {
        std::vector<Entry> entries;
        std::int64_t link = 0;
        // The GPS IFD too is read only for `end`.
        readIfd(t, *gps, entries, link, end);
    }

    // The thumbnail's IFD and, usually right after it, its JPEG: unlinked, and cut off when
    // nothing else lies after them.
    const auto ifd1 = t.u32(link0);
    if (!ifd1 || *ifd1 == 0)
        return payload;
    // Zeroing the link leaves IFD1 unreachable even when its bytes stay.
    t.put32(link0, 0);
    // The payload is cut only when IFD1 starts at or after every known byte and within the data.
    // With `end` 900, IFD1 at 1000 and 5000 TIFF bytes, it is cut to 6 + 1000 = 1006 bytes.
    if (*ifd1 >= end && *ifd1 <= t.size())
        payload.truncate(qsizetype(kExifHeader + *ifd1));
    return payload;
}

QByteArray xmpAfterQuarterTurn(QByteArray payload) {
    // One digit in, one digit out: the packet keeps its length.
    static const QRegularExpression attribute(
        QStringLiteral("tiff:Orientation\\s*=\\s*[\"'][2-8][\"']"));
    static const QRegularExpression element(QStringLiteral("<tiff:Orientation>\\s*[2-8]\\s*<"));
    // This plain byte search spares the conversion and the regular expressions when there is no
    // orientation.
    if (!payload.contains("tiff:Orientation"))
        return payload;
    // Latin-1 maps each byte to one character, so match positions index the payload's bytes
    // directly.
    const QString text = QString::fromLatin1(payload);
    for (const QRegularExpression* re : {&attribute, &element}) {
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString found = m.captured();
            // The value is the last digit in the match, since the property name holds no digits.
            for (qsizetype i = found.size() - 1; i >= 0; --i)
                if (found[i] >= QLatin1Char('2') && found[i] <= QLatin1Char('8')) {
                    // The digit becomes '1' in the byte array, keeping the packet the same length.
                    payload[m.capturedStart() + i] = '1';
                    break;
                }
        }
    }
    return payload;
}

} // namespace zsv::imaging
