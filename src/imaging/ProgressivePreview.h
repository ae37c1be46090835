#pragma once
// The first picture of a progressive JPEG from its first scan only.  A progressive photo must be
// entropy-decoded whole even for a 1/8-scale picture, which costs most of a full decode; its first
// scan (the DC coefficients, a few percent of the file) already holds a 1/8-scale picture.
// Any thread.
#include "imaging/DecodeBudget.h"
#include "imaging/PhotoFile.h"

#include <QImage>

namespace zsv::imaging {

// The 1/8-scale picture of the first scan, in QImage::Format_RGB32 (CMYK mapped as decodeImage
// does); a null image when the JPEG is not progressive, its first scan does not decode, it has
// more than kMaxScans scans before the first one ends, or `stop` is raised meanwhile.  The
// caller checks the frame's budget first (readHeader); libjpeg's memory limit is set to it too.
QImage progressiveFirstScan(const Bytes& jpeg, const DecodeStop* stop = nullptr);

} // namespace zsv::imaging
