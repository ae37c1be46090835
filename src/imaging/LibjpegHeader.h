#pragma once
// The frame header of a JPEG as libjpeg itself reads it.  TurboJPEG names only six sampling
// layouts and refuses the header of any other, though libjpeg decodes them all (3x2, 1x4, 2x4,
// 4x2, CMYK whose K is sampled unlike C or Y): this is how such a photo is still recognised.
// Any thread.
#include <cstddef>

namespace zsv::imaging {

struct LibjpegHeader {
    int width = 0;
    int height = 0;
    int colorspace = -1; // TJCS_*; -1 for a colour space we cannot show (two components, ...)
};

// Reads the header up to the first scan; false when libjpeg cannot (warnings are ignored, as
// readHeader does with TurboJPEG's).
bool readLibjpegHeader(const unsigned char* data, std::size_t size, LibjpegHeader& out);

} // namespace zsv::imaging
