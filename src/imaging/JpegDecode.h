#pragma once
// Decoding JPEGs into pixels through libjpeg itself, under the decode budget: the header is
// checked before anything is allocated for it (readHeader), the decode gives up past kMaxScans
// scans and whenever its stop flag is raised, and libjpeg's own memory limit is set to the
// budget.  Every failure is a zsv::Error with an Italian message naming the file.  Any thread.
#include "imaging/DecodeBudget.h"
#include "imaging/PhotoDamage.h"
#include "imaging/PhotoFile.h"
#include "imaging/TurboJpeg.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zsv::imaging {

// What a decode does with data that libjpeg reads only with a warning (stray bytes before a
// marker, a truncated tail, a damaged stretch of the scan).
enum class Damage {
    Refuse,   // an error (the turn's: a photo is never rewritten with grey patches baked in)
    Tolerate, // shown as decoded: rows the data does not reach stay grey, as libjpeg leaves them
};

// Decodes into caller-owned pixels of `pitch` bytes a row, at the DCT scale that gives `width` x
// `height`.  `pixelFormat` is a TJPF_* format, `flags` TJFLAG_FASTDCT and TJFLAG_FASTUPSAMPLE.
// Returns the damage that was read past (always None under Damage::Refuse).  Throws "File ...
// non valido come JPEG" when the data does not decode or has too many scans, under
// Damage::Refuse turnRefusedText when it decodes only with a warning, and "Lettura di ...
// interrotta" when `stop` is raised meanwhile.
// With `iccProfile`, the photo's colour profile goes there (left empty when it has none).
PhotoDamage decode(const Bytes& jpeg, unsigned char* pixels, int width, int pitch, int height,
                   int pixelFormat, int flags, Damage damage, const QString& path,
                   const DecodeStop* stop = nullptr, QByteArray* iccProfile = nullptr);

// Decodes at the scale into QImage::Format_RGB32; a damaged photo's picture carries its damage
// (markDamage).  A colour photo with an ICC profile (Display P3, Adobe RGB, ...) is converted to
// sRGB; without one it is taken as sRGB and left as decoded.  CMYK photos (rare: print work) are read as the
// inverted CMYK that Adobe's encoders store and mapped to RGB without colour management.  Throws
// as decode, "Immagine ... troppo grande" when the picture is beyond the file's work budget
// (checkWorkBudget), and std::bad_alloc.
QImage decodeImage(const Bytes& jpeg, const JpegHeader& h, tjscalingfactor f, int flags,
                   Damage damage, const QString& path, const DecodeStop* stop = nullptr);

// Pixels decoded as TJPF_CMYK in a Format_RGB32 image (inverted, as Adobe stores them) mapped to
// RGB in place.
void cmykToRgb32(QImage& image);

} // namespace zsv::imaging
