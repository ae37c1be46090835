#pragma once
// The segments of a JPEG that describe its photo (EXIF, XMP, colour profile, IPTC, comments)
// carried from a photo to its turned copy, as lossless turners do.  Pure functions on bytes; any
// thread.
#include "imaging/PhotoFile.h"

#include <QByteArray>

namespace zsv::imaging {

// The APPn and COM segments of `jpeg` before its first scan, whole (marker, length, payload), in
// their order, made to describe the picture after a quarter turn: EXIF says orientation normal,
// its pixel dimensions swapped and its thumbnail dropped (exifAfterQuarterTurn), XMP's
// orientation likewise.  Left out: the JFIF and Adobe segments, which the encoder writes for the
// new data itself, a JFIF extension thumbnail, which would show the old orientation, and the
// records this program keeps in a thumbnail's comments ("zsv-..."), true only of the file as it
// was made.
QByteArray markersForTurn(const Bytes& jpeg);

// `encoded` with `markers` put in after the encoder's own leading APPn segments (JFIF, Adobe).
// Throws std::bad_alloc.
Bytes withMarkers(Bytes encoded, const QByteArray& markers);

} // namespace zsv::imaging
