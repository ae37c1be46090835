#pragma once
// The EXIF block of a photo made to describe the photo after a quarter turn of its pixels.  Pure
// functions on bytes; any thread.
#include <QByteArray>

namespace zsv::imaging {

// The payload of an APP1 EXIF segment ("Exif\0\0" and a TIFF structure) as it must read once the
// pixels it describes were turned a quarter turn: the orientation tag says "normal" (1), the
// picture's width and height tags (IFD0's and the EXIF IFD's pixel dimensions) are swapped, and
// the embedded thumbnail (IFD1), which would show the old orientation, is dropped: unlinked, and
// cut off when it lies after everything else.  Every other tag (date, camera, GPS, maker notes)
// keeps its bytes and offsets.  A payload that is not EXIF, or whose structure does not hold
// together, comes back as it was beyond the last change that was safe to make.
QByteArray exifAfterQuarterTurn(QByteArray payload);

// The same for an XMP packet: a tiff:Orientation property (attribute or element) says 1.
QByteArray xmpAfterQuarterTurn(QByteArray payload);

} // namespace zsv::imaging
