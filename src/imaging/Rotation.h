#pragma once
// Quarter turns of photos: of a JPEG file in place, and of an image in memory.  Main thread only;
// nothing guards against another program writing the same photo at the same time.
#include <QImage>
#include <QString>

namespace zsv::imaging {

// Turns the picture of a JPEG file a quarter turn clockwise and writes it back to the same path.
// Pixels are turned as stored: an orientation tag is not looked at, and the new file carries no
// marker or metadata of the old one.  When the height is a whole number of MCU rows the DCT
// blocks are moved without decoding (no loss at all); otherwise the picture is decoded, turned by
// RuotaBitmap and encoded at quality 100 with the photo's own chroma subsampling (grey stays
// grey, CMYK stays CMYK).  The file is replaced through a temporary file beside it, so a failure
// (not a whole JPEG, beyond kMaxPixels, unwritable) throws zsv::Error and leaves it byte-identical.
void RuotaJpeg(const QString& path);

// Turns the image in place clockwise on screen by `angle` degrees.  Only whole quarter turns are
// done (90 moves the pixel at column x, row y of a source of height H to column H - 1 - y, row x;
// -90, 180, 450... likewise); any other angle throws zsv::Error, since a turn that leaves
// the grid would need a canvas and fill colour that nothing here asks for.
void RuotaBitmap(QImage& image, double angle);

// Whether RuotaJpeg turns a picture of this height and TJSAMP_* subsampling without loss: a
// clockwise quarter turn moves the bottom row of MCUs to the left edge, where a partial one cannot
// go.  The width does not matter: the right edge ends up at the bottom, where partial MCUs are
// allowed.  4:1:1 is always re-encoded (see the .cpp).
bool rotatesLosslessly(int height, int subsamp);

} // namespace zsv::imaging
