/*
 * Reads a JPEG's marker segments to learn its frame (size, components, sampling, progressive or
 * not) and how many scans it holds, and weighs that against budgets that grow with the file's byte
 * count. readLayout stops at the first scan header, while countScans walks the whole file and
 * skips entropy-coded data so that 0xFF bytes inside a scan are not taken for markers. Both share
 * nextMarker and segmentLength. checkDecodeBudget takes a layout whose `scans` the caller has
 * filled from countScans, and throws when the scan count or a multi-scan frame's pixels or
 * coefficient memory exceed the budget for the file's size.
 */
#include "imaging/DecodeBudget.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zsv::imaging {

namespace {

// The SOF markers 0xC0 to 0xCF, less 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic
// conditioning), which share that range without being frame headers.
bool isFrameMarker(int m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers with no length field after them: TEM, SOI and RST0 to RST7.
bool isStandalone(int m) {
    return m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7);
}

// The next marker at or after `pos`: stray bytes and fill bytes are skipped, as decoders do.
// Returns the marker code and moves `pos` past it; -1 at the end of the data.
int nextMarker(const unsigned char* data, std::size_t size, std::size_t& pos) {
    for (;;) {
        // memchr finds the next 0xFF, and a position at or past the end gives no search at all.
        const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
        if (!ff)
            return -1;
        pos = std::size_t(static_cast<const unsigned char*>(ff) - data);
        // A run of 0xFF fill bytes is skipped, and the byte after the run is the marker code: from
        // pos 0 over 12 FF FF C0, the search finds 1, the run ends at 3, 0xC0 is returned and pos
        // becomes 4.
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return -1;
        const int m = data[pos++];
        // FF 00 is a stuffed zero, not a marker, so the search goes on after it.
        if (m != 0)
            return m;
    }
}

// Past the entropy-coded data that starts at `pos`: up to the first marker that is neither a
// stuffed zero nor a restart marker.
std::size_t skipEntropyData(const unsigned char* data, std::size_t size, std::size_t pos) {
    for (;;) {
        const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
        if (!ff)
            return size;
        std::size_t p = std::size_t(static_cast<const unsigned char*>(ff) - data);
        std::size_t q = p + 1;
        while (q < size && data[q] == 0xFF)
            ++q;
        if (q >= size)
            return size;
        // A stuffed zero or a restart marker belongs to the entropy-coded data, so the walk
        // continues past it.
        if (data[q] == 0 || (data[q] >= 0xD0 && data[q] <= 0xD7)) {
            pos = q + 1;
            continue;
        }
        // The 0xFF itself is returned, so nextMarker finds this marker next.
        return p;
    }
}

// A big-endian length that counts its own two bytes; -1 when fewer than two bytes remain.
int segmentLength(const unsigned char* data, std::size_t size, std::size_t pos) {
    if (pos + 2 > size)
        return -1;
    return (data[pos] << 8) | data[pos + 1];
}

Error notJpeg(const QString& path) {
    return Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
}

} // namespace

JpegLayout readLayout(const unsigned char* data, std::size_t size) {
    JpegLayout l;
    // Without SOI the default layout comes back with `found` false.
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return l;
    std::size_t pos = 2;
    bool frame = false;
    for (;;) {
        const int m = nextMarker(data, size, pos);
        if (m < 0 || m == 0xD9)
            return l;
        if (isStandalone(m))
            continue;
        const int len = segmentLength(data, size, pos);
        // A length below 2 cannot even cover itself, and a segment running past the data ends the
        // read.
        if (len < 2 || pos + std::size_t(len) > size)
            return l;
        const unsigned char* seg = data + pos + 2;
        const int segLen = len - 2;
        // Only the first frame header counts; any later one is stepped over like other segments.
        if (isFrameMarker(m) && !frame) {
            if (segLen < 6)
                return l;
            // SOF2, SOF6, SOF10 and SOF14 are the progressive processes.
            l.progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
            // seg[0] is the precision; height, width and the component count follow, then three
            // bytes per component: id, sampling byte, table.
            l.height = (seg[1] << 8) | seg[2];
            l.width = (seg[3] << 8) | seg[4];
            const int components = seg[5];
            if (components < 1 || components > 4 || segLen < 6 + 3 * components)
                return l;
            l.components = components;
            for (int c = 0; c < l.components; ++c) {
                // The high nibble is H and the low one V; a zero is raised to 1 so that
                // coefficientBytes never divides by zero.
                l.hSamp[c] = std::max(1, seg[6 + 3 * c + 1] >> 4);
                l.vSamp[c] = std::max(1, seg[6 + 3 * c + 1] & 0x0F);
            }
            frame = true;
        } else if (m == 0xDA) {
            if (!frame || segLen < 1)
                return l;
            // seg[0] is the scan's component count. A 3-component frame whose first scan holds 1
            // component needs further scans, so it is multi-scan even when baseline.
            l.multiScan = l.progressive || seg[0] < l.components;
            l.found = true;
            return l;
        }
        pos += std::size_t(len);
    }
}

int countScans(const unsigned char* data, std::size_t size, int limit) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    std::size_t pos = 2;
    int scans = 0;
    for (;;) {
        const int m = nextMarker(data, size, pos);
        if (m < 0 || m == 0xD9)
            return scans;
        if (isStandalone(m))
            continue;
        const int len = segmentLength(data, size, pos);
        // A length past the end leaves pos beyond size, which nextMarker reads as the end.
        if (len < 2)
            return scans;
        pos += std::size_t(len);
        if (m == 0xDA) {
            // Counting stops one past the limit, which is enough for the caller to see the excess.
            if (++scans > limit)
                return scans;
            // pos sits just after the scan header, where the entropy-coded data begins.
            pos = skipEntropyData(data, size, pos);
        }
    }
}

std::int64_t coefficientBytes(const JpegLayout& l) {
    // The sampling factors are held for four components at most.
    if (l.components < 1 || l.components > 4)
        return std::numeric_limits<std::int64_t>::max();
    int maxH = 1, maxV = 1;
    for (int c = 0; c < l.components; ++c) {
        maxH = std::max(maxH, l.hSamp[c]);
        maxV = std::max(maxV, l.vSamp[c]);
    }
    const auto ceilDiv = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
    std::int64_t bytes = 0;
    for (int c = 0; c < l.components; ++c) {
        // As libjpeg sizes them: the component's blocks, padded to whole MCUs.
        const std::int64_t w = ceilDiv(std::int64_t{l.width} * l.hSamp[c], std::int64_t{maxH} * 8);
        const std::int64_t h = ceilDiv(std::int64_t{l.height} * l.vSamp[c], std::int64_t{maxV} * 8);
        // Rounded up to whole MCUs and 128 bytes per block. Y becomes 126 x 76 = 9576 blocks, or
        // 1,225,728 bytes; each chroma component becomes 63 x 38 blocks, or 306,432 bytes; the
        // total is 1,838,592.
        bytes += ceilDiv(w, l.hSamp[c]) * l.hSamp[c] * ceilDiv(h, l.vSamp[c]) * l.vSamp[c] * 128;
    }
    return bytes;
}

std::int64_t coefficientBudget(std::size_t fileBytes) {
    // The 48 MiB floor holds up to 393,216 file bytes; a 1,000,000-byte file may ask for
    // 128,000,000.
    return std::max(kCoefficientFloorBytes, std::int64_t(fileBytes) * kCoefficientBytesPerFileByte);
}

std::int64_t workBudget(std::size_t fileBytes) {
    return std::max(kWorkFloorBytes, std::int64_t(fileBytes) * kWorkBytesPerFileByte);
}

void checkDecodeBudget(const JpegLayout& l, std::size_t fileBytes, const QString& path) {
    // `scans` is 0 until counted, so a layout that was never counted passes this test.
    if (l.scans > kMaxScans)
        throw notJpeg(path);
    // Single-scan frames are bounded here only by the scan count.
    if (!l.multiScan)
        return;
    const std::int64_t pixels = std::int64_t{l.width} * l.height;
    // A floor of 16 Mi pixels, then 64 pixels per file byte.
    const std::int64_t pixelBudget =
        std::max(kMultiScanFloorPixels, std::int64_t(fileBytes) * kMultiScanPixelsPerFileByte);
    if (pixels > pixelBudget || coefficientBytes(l) > coefficientBudget(fileBytes))
        throw notJpeg(path);
}

} // namespace zsv::imaging
