#pragma once
// What a JPEG may cost to decode.  A header's size is a claim: a progressive (or otherwise
// multi-scan) JPEG needs its whole coefficient buffer, 128 bytes per 8 x 8 block of every
// component, while its data can be as small as one bit per block; and every further scan costs a
// pass over all of those blocks.  So multi-scan files get a pixel and memory budget that grows
// with the bytes they really hold, every file a limit on its scans, and every decode a stop flag
// that another thread can raise to abandon it.  Any thread.
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zsv::imaging {

// Raised by another thread to abandon the decodes that watch it; a decode looks at it between
// rows of blocks, so it ends within milliseconds of the request.
class DecodeStop {
public:
    void request() noexcept { stop_.store(true); }
    bool requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    // Test seam, set before the decode starts: called on the decoding thread at every look.
    std::function<void()> onCheck;

private:
    std::atomic<bool> stop_{false};
};

// More scans than any encoder writes for a photo (libjpeg's progressive scripts write 10 or
// fewer, optimising encoders a few dozen at most); beyond it a file is refused.
inline constexpr int kMaxScans = 100;

// A multi-scan JPEG may always use this much coefficient memory and this many pixels, whatever
// its size: photos up to 16 megapixels in 4:2:0 need no more.
inline constexpr std::int64_t kCoefficientFloorBytes = std::int64_t{48} << 20;
inline constexpr std::int64_t kMultiScanFloorPixels = std::int64_t{16} << 20;
// Beyond the floor, per byte of file.  A real photo spends far more than 0.2 bit per pixel in
// 4:2:0 (0.4 in 4:4:4): a camera's 50 MP progressive JPEG (150 MB of coefficients, 8 MB or more
// of data) is well within.  A forged file gets at most 128 times its size in memory.
inline constexpr std::int64_t kCoefficientBytesPerFileByte = 128;
inline constexpr std::int64_t kMultiScanPixelsPerFileByte = 64;

// Full-size pictures and turns of any JPEG, single-scan ones too: their pixel and coefficient
// buffers may always take this much, and beyond it this much per byte of file.  A real photo
// spends more than 0.125 bit per pixel, so its 1:1 picture (4 bytes a pixel) is always within; a
// turn's two copies (6 bytes a pixel in 4:2:0, 12 for the blocks of 4:4:4) are within for photos
// above 0.19 and 0.375 bit per pixel, and for any photo up to 21 megapixels.  A forged
// 16384 x 16384 header over 1.5 MB would need 1 GB for its picture and 1.6 GB for a turn.
inline constexpr std::int64_t kWorkFloorBytes = std::int64_t{256} << 20;
inline constexpr std::int64_t kWorkBytesPerFileByte = 256;

// The frame of a JPEG as its markers before the first scan give it.
struct JpegLayout {
    bool found = false; // a frame header and a scan header were read
    bool progressive = false;
    bool multiScan = false; // progressive, or its first scan does not hold every component
    int width = 0;
    int height = 0;
    int components = 0; // 1 to 4 once found
    int hSamp[4] = {1, 1, 1, 1};
    int vSamp[4] = {1, 1, 1, 1};
    int scans = 0; // scans in the whole file (countScans); 0 until counted
};

// Reads the markers from the start up to the first scan header; `found` is false when there is
// none or the data ends first.
JpegLayout readLayout(const unsigned char* data, std::size_t size);

// The scan headers of the whole file, walked as a decoder walks them (entropy-coded data
// skipped); stops counting at `limit` + 1.
int countScans(const unsigned char* data, std::size_t size, int limit = kMaxScans);

// The memory a decode needs for the whole-image coefficient buffer of a multi-scan JPEG (and a
// lossless transform for each copy it holds).  A layout without 1 to 4 components costs more than
// any budget.
std::int64_t coefficientBytes(const JpegLayout& layout);

// The coefficient memory a multi-scan file of this many bytes may ask for.
std::int64_t coefficientBudget(std::size_t fileBytes);

// The pixel and coefficient memory a full-size decode or a turn of a file of this many bytes may
// ask for.
std::int64_t workBudget(std::size_t fileBytes);

// Throws "File <path> non valido come JPEG" when a file of `fileBytes` bytes cannot honestly hold
// the layout: more than kMaxScans scans (when counted), or a multi-scan frame beyond its pixel or
// memory budget.
void checkDecodeBudget(const JpegLayout& layout, std::size_t fileBytes, const QString& path);

} // namespace zsv::imaging
