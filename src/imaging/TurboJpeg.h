#pragma once
// A thin RAII layer over libjpeg-turbo's TurboJPEG API, shared by the thumbnail and rotation code.
// Every failure is a zsv::Error with an Italian message naming the file.  Handles are not shared
// between threads.
#include "imaging/LargeBuffer.h"

#include <turbojpeg.h>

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

// The bytes of a file or of a compressed picture.
struct Bytes {
    LargeBuffer buffer;
    std::size_t size = 0;
    const unsigned char* data() const { return buffer.data(); }
};

struct JpegHeader {
    int width = 0;
    int height = 0;
    int subsamp = TJSAMP_444;    // TJSAMP_*
    int colorspace = TJCS_YCbCr; // TJCS_*
};

// The whole file in memory.  Throws "Impossibile leggere il file <path>".
Bytes readWholeFile(const QString& path);

// The header of a JPEG held in memory; `path` only names the file in messages.  Throws "File ...
// non valido come JPEG" when it does not parse, and "Immagine ... troppo grande" beyond kMaxPixels.
JpegHeader readHeader(void* handle, const Bytes& jpeg, const QString& path);

// Decodes into caller-owned pixels of `pitch` bytes a row at the scaled size.  Any decoder
// warning (truncated or damaged data) is an error: a damaged photo is refused, never rotated or
// shrunk with grey patches baked in.
void decode(void* handle, const Bytes& jpeg, unsigned char* pixels, int width, int pitch,
            int height, int pixelFormat, int flags, const QString& path);

// Room for any JPEG of this size, subsampling and number of components: TurboJPEG's worst case
// of two bytes a sample, counted for every component (its own tjBufSize forgets CMYK's fourth).
// Pages are only mapped as the encoder reaches them.
LargeBuffer outputBufferFor(int width, int height, int subsamp, int components);

// Encodes pixels; `path` is the file the result is meant for, named in the message on failure.
Bytes encode(void* handle, const unsigned char* pixels, int width, int pitch, int height,
             int pixelFormat, int subsamp, int quality, const QString& path);

// Writes the bytes to `path` through a temporary file in the same folder, synced and then renamed
// over the target: readers see the old file or the whole new one, never a part.  On failure the
// temporary file is removed and the target is left as it was.  Throws "Impossibile scrivere il
// file <path>".
void replaceFile(const QString& path, const void* data, std::size_t size);

} // namespace zsv::imaging
