#pragma once
// The first picture of a progressive JPEG from its first scan only.  A progressive photo must be
// entropy-decoded whole even for a 1/8-scale picture, which costs most of a full decode; its first
// scan (the DC coefficients, a few percent of the file) already holds a 1/8-scale picture.
// Any thread.
#include "imaging/PhotoFile.h"

#include <QImage>

namespace zsv::imaging {

// The 1/8-scale picture of the first scan, in QImage::Format_RGB32 (CMYK mapped as decodeImage
// does); a null image when the JPEG is not progressive or its first scan does not decode.
QImage progressiveFirstScan(const Bytes& jpeg);

} // namespace zsv::imaging
