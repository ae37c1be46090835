/*
 * Walks the marker segments of a JPEG up to its first scan through forEachSegment, which hands
 * each one to a callback as a Segment pointing into the caller's bytes. markersForTurn keeps the
 * APPn and COM segments that describe the photo. It rewrites the EXIF and XMP payloads of APP1
 * through the ExifTurn functions and copies every other kept segment byte for byte. withMarkers
 * then splices that blob into freshly encoded bytes, just after their leading APPn run, so the
 * output of the first is the input of the second.
 */
#include "imaging/JpegMarkers.h"

#include "imaging/ExifTurn.h"

#include <cstring>

namespace zsv::imaging {

namespace {

constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kApp14 = 0xEE;
constexpr unsigned char kApp15 = 0xEF;
constexpr unsigned char kCom = 0xFE;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kEoi = 0xD9;

struct Segment {
    unsigned char marker = 0;
    std::size_t at = 0;     // the 0xFF of the marker
    std::size_t length = 0; // marker included
    const unsigned char* payload = nullptr;
    std::size_t payloadSize = 0;
};

// Calls `f` for every segment before the first scan, until it returns false.
template <typename F> void forEachSegment(const unsigned char* data, std::size_t size, F f) {
    // Without SOI at the start, and at least 4 bytes, the callback is never called.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return;
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return;
        const unsigned char marker = data[pos + 1];
        // In a run of 0xFF the first is padding: stepping one byte lets the next 0xFF start the
        // marker.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == kSos || marker == kEoi)
            return;
        // RSTn and TEM stand alone with no length field, so only their two marker bytes are
        // skipped.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker: FF E1 00 10 gives len
        // 16, a segment of 18 bytes, and 14 payload bytes starting at pos + 4.
        const std::size_t len = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
        // A len below 2 would make payloadSize wrap around, and a segment that runs past the end
        // ends the walk.
        if (len < 2 || pos + 2 + len > size)
            return;
        const Segment s{marker, pos, 2 + len, data + pos + 4, len - 2};
        if (!f(s))
            return;
        pos += 2 + len;
    }
}

bool startsWith(const Segment& s, const char* id, std::size_t n) {
    return s.payloadSize >= n && std::memcmp(s.payload, id, n) == 0;
}

// Our own records in a thumbnail ("zsv-source ...", "zsv-damage ...") are about the file as it
// was made, not about the picture: a turned thumbnail goes without them, so it is judged by its
// time, as one of an earlier version.
bool ownRecord(const Segment& s) {
    return s.marker == kCom && startsWith(s, "zsv-", 4);
}

bool encoderWrites(const Segment& s) {
    return (s.marker == kApp0 && (startsWith(s, "JFIF\0", 5) || startsWith(s, "JFXX\0", 5))) ||
           (s.marker == kApp14 && startsWith(s, "Adobe", 5));
}

// The length field is written big-endian as payload + 2, so a 14-byte payload gets 00 10; it is
// recomputed because a rewritten EXIF or XMP payload can change size.
void appendSegment(QByteArray& out, unsigned char marker, const QByteArray& payload) {
    out.append(char(0xFF)).append(char(marker));
    const std::size_t len = std::size_t(payload.size()) + 2;
    out.append(char(len >> 8)).append(char(len & 0xFF));
    out.append(payload);
}

} // namespace

QByteArray markersForTurn(const Bytes& jpeg) {
    QByteArray out;
    forEachSegment(jpeg.data(), jpeg.size, [&](const Segment& s) {
        // Tables, frame headers and any other non-APPn, non-COM markers are left out, since the
        // encoder writes its own.
        const bool described = (s.marker >= kApp0 && s.marker <= kApp15) || s.marker == kCom;
        if (!described || encoderWrites(s) || ownRecord(s))
            return true;
        const QByteArray payload(reinterpret_cast<const char*>(s.payload),
                                 qsizetype(s.payloadSize));
        if (s.marker == kApp1 && payload.startsWith(QByteArrayLiteral("Exif\0\0")))
            appendSegment(out, s.marker, exifAfterQuarterTurn(payload));
        else if (s.marker == kApp1 && payload.startsWith("http://ns.adobe.com/xap/1.0/"))
            appendSegment(out, s.marker, xmpAfterQuarterTurn(payload));
        else
            out.append(reinterpret_cast<const char*>(jpeg.data() + s.at), qsizetype(s.length));
        return true;
    });
    return out;
}

// An empty blob hands back the encoded bytes without the copy below.
Bytes withMarkers(Bytes encoded, const QByteArray& markers) {
    if (markers.isEmpty())
        return encoded;
    // The encoder's own segments come first (JFIF must follow SOI at once).
    std::size_t split = 2;
    // split starts just after SOI and moves past each leading APPn until the first other marker:
    // SOI plus an 18-byte JFIF segment gives split = 20.
    forEachSegment(encoded.data(), encoded.size, [&](const Segment& s) {
        if (s.marker < kApp0 || s.marker > kApp15)
            return false;
        split = s.at + s.length;
        return true;
    });
    const std::size_t total = encoded.size + std::size_t(markers.size());
    // The result is built in a new buffer of the summed size, from three copies: head, markers,
    // rest.
    Bytes out{LargeBuffer(total), total};
    unsigned char* p = out.buffer.data();
    std::memcpy(p, encoded.data(), split);
    std::memcpy(p + split, markers.constData(), std::size_t(markers.size()));
    std::memcpy(p + split + std::size_t(markers.size()), encoded.data() + split,
                encoded.size - split);
    return out;
}

} // namespace zsv::imaging
