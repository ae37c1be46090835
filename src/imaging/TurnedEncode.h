#pragma once
// Encoding a turned photo the way the photo itself was encoded: its own quantisation tables (turned
// with the picture), its sampling (turned likewise), progressive when it was.  A decode and this
// encode of the same blocks give back nearly the very same coefficients, so a turn that cannot move
// blocks costs about what a decode and re-encode at the photo's own quality cost, and the file
// keeps its size.  Any thread.
#include "imaging/DecodeBudget.h"
#include "imaging/PhotoFile.h"

#include <QString>

namespace zsv::imaging {

// Y (or grey), Cb and Cr planes of the turned picture, in the order of the photo's components.
// Each plane holds `width` x `height` samples at `stride` bytes a row and has room for whole
// 8 x 8 blocks (blockPadded of both) the encoder fills by repeating the last column and row.
struct TurnedPlanes {
    int count = 0;
    unsigned char* data[3] = {};
    int width[3] = {};
    int height[3] = {};
    int stride[3] = {};
};

inline int blockPadded(int samples) {
    return (samples + 7) / 8 * 8;
}

// Encodes the planes of `source` (`layout` its frame, as readLayout gives it) turned a quarter turn
// clockwise (`width` x `height` the turned picture's size).  `source` must be a YCbCr or grey JPEG
// whose header libjpeg reads and whose plane sizes are those of `planes` turned.  Throws zsv::Error
// "Impossibile scrivere il file <path>" when libjpeg refuses.
Bytes encodeTurnedLikeSource(const Bytes& source, const JpegLayout& layout, int width, int height,
                             TurnedPlanes& planes, const QString& path);

} // namespace zsv::imaging
