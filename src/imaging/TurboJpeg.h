#pragma once
// A thin RAII layer over libjpeg-turbo's TurboJPEG API, shared by the thumbnail and rotation code:
// headers, encoding and lossless transforms (decoding is JpegDecode's).  Every failure is a
// zsv::Error with an Italian message naming the file.  Handles are not shared between threads.
#include "imaging/DecodeBudget.h"
#include "imaging/LargeBuffer.h"
#include "imaging/PhotoFile.h"

#include <turbojpeg.h>

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zsv::imaging {

// Pictures beyond this many pixels are refused before anything is allocated for them: a header
// can claim up to 65500 x 65500, and no photo of ours comes near 268 megapixels (the largest
// phone sensors make 200).
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

struct TjHandleDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
// One handle made by tjInitTransform serves decompression, compression and transforms alike.
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;
TjHandle makeTjHandle();

// The subsampling of a JPEG whose sampling layout TurboJPEG has no name for (3x2, 1x4, CMYK with
// K sampled unlike C or Y, ...): libjpeg decodes it, TurboJPEG's transforms and planes do not.
inline constexpr int kUnknownSubsamp = -1;

struct JpegHeader {
    int width = 0;
    int height = 0;
    int subsamp = TJSAMP_444;    // TJSAMP_*, or kUnknownSubsamp
    int colorspace = TJCS_YCbCr; // TJCS_*
    JpegLayout layout;           // the frame as its markers give it, scans counted
};

// The header of a JPEG held in memory; `path` only names the file in messages.  Any JPEG that
// libjpeg reads passes, whatever its sampling layout.  Throws "File ... non valido come JPEG" when
// it does not parse, when the data is too short for the size the header claims (see
// minimumJpegBytes) or beyond its decode budget (checkDecodeBudget: scans counted over the whole
// data), and "Immagine ... troppo grande" beyond kMaxPixels.
JpegHeader readHeader(void* handle, const Bytes& jpeg, const QString& path);

// Throws "Immagine <path> troppo grande (W x H pixel)" when `bytes` of pixels or coefficients,
// what a full-size decode or a turn of this photo is about to allocate, are beyond the work
// budget of its file (workBudget).
void checkWorkBudget(std::int64_t bytes, const JpegHeader& h, std::size_t fileBytes,
                     const QString& path);

// The fewest bytes that can hold a picture of this size: every 8 x 8 luma block takes at least
// one bit in its first scan, whatever the encoder (the entropy coders of photos never spend less).
// A forged header claiming a huge size over a few bytes is refused with this before anything is
// allocated for the size it claims.
std::size_t minimumJpegBytes(int width, int height);

// The smallest DCT scale, never above 1, whose result still covers `target`; 1/1 when none does.
tjscalingfactor coveringScale(const JpegHeader& h, QSize target);

// Room for any JPEG of this size, subsampling and number of components: TurboJPEG's worst case
// of two bytes a sample, counted for every component (its own tjBufSize forgets CMYK's fourth).
// An unknown subsampling is counted as 4:4:4, the most samples.
// Pages are only mapped as the encoder reaches them.
LargeBuffer outputBufferFor(int width, int height, int subsamp, int components);

// Encodes pixels; `path` is the file the result is meant for, named in the message on failure.
Bytes encode(void* handle, const unsigned char* pixels, int width, int pitch, int height,
             int pixelFormat, int subsamp, int quality, const QString& path);

} // namespace zsv::imaging
