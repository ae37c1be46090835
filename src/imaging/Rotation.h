#pragma once
// Quarter turns of photos: of a JPEG file in place, and of an image in memory.  The functions keep
// no state and may run on any thread; nothing guards against another program (or thread) writing
// the same photo at the same time.
#include "imaging/PhotoFile.h"

#include <QImage>
#include <QString>

#include <functional>

namespace zsv::imaging {

// Turns the picture of a JPEG file a quarter turn clockwise and writes it back to the same path;
// returns the state of the turned file.  Pixels are turned as stored: an orientation tag is not
// looked at, and the new file carries no marker or metadata of the old one.  The way depends on
// the photo (see TurnPath); every way gives the same orientation.  A file the user may not write
// is refused before anything is done (checkMayModify).  The file is replaced through a temporary
// file beside it, which takes the file's owner, group and mode as far as the user may give them
// (replaceFile), so a failure (not a whole JPEG, beyond kMaxPixels or the file's work budget,
// unwritable) throws zsv::Error with an Italian reason and leaves it byte-identical.  The turned
// picture takes the photo's place only while the photo is still the file that was read (same
// file, size and time): one moved aside (deleted by another viewer), replaced or changed
// meanwhile is left as it is, nothing comes back in its place, and zsv::Error says "La foto
// <path> è stata spostata o modificata da un altro programma durante la rotazione: non è stata
// ruotata".
FileState RuotaJpeg(const QString& path);

// Test seam: called on the turning thread with the photo's path once its turned picture is ready,
// before it takes the photo's place (an empty function: none).
void setTurnReadyHook(std::function<void(const QString&)> hook);

// Turns the image in place clockwise on screen by `angle` degrees.  Only whole quarter turns are
// done (90 moves the pixel at column x, row y of a source of height H to column H - 1 - y, row x;
// -90, 180, 450... likewise); any other angle throws zsv::Error, since a turn that leaves the
// grid would need a canvas and fill colour that nothing here asks for.
void RuotaBitmap(QImage& image, double angle);

enum class TurnPath {
    // DCT blocks moved without decoding: no loss at all.  Needs whole MCU rows, because the
    // bottom row of MCUs ends up at the left edge, where a partial one cannot go (the width does
    // not matter: the right edge ends up at the bottom).
    BlockMove,
    // Decoded to Y/Cb/Cr planes, each plane turned, encoded at quality 100.  No colour conversion
    // and no chroma resampling: every chroma sample is kept, so 4:2:2 becomes 4:4:0 and the other
    // way round, as with a block move.  Needs a height that is a whole number of chroma rows.
    Planes,
    // Decoded to pixels, turned by RuotaBitmap, encoded at quality 100 with the same subsampling
    // and colour space: CMYK, RGB-coded JPEGs, 4:1:1, odd heights under vertical subsampling.  A
    // sampling layout that TurboJPEG has no name for (kUnknownSubsamp: 3x2, 1x4, K sampled
    // unlike C or Y, ...) is encoded in the coarsest named one that keeps every chroma sample.
    Pixels,
};

// How RuotaJpeg turns a JPEG of this height, TJSAMP_* subsampling and TJCS_* colour space.
TurnPath turnPathFor(int height, int subsamp, int colorspace);

} // namespace zsv::imaging
