#pragma once
// Thumbnails: a small JPEG copy of every photo, in the sub-folder "miniature" of the photo's
// folder, so that painting a grid panel decodes at most 180 x 120 pixels.  The functions keep no
// state and may run on any thread; nothing guards against another program (or thread) writing
// the same thumbnail at the same time.
#include <QSize>
#include <QString>

namespace zsv::imaging {

// The thumbnail path of a photo: its folder, "miniature", and its name with the extension
// (from the last dot of the name on) replaced by ".tbn", or ".tbn" appended when the name has no
// dot.  A Windows path (one holding a backslash or starting with a drive) ends its folder at the
// last backslash, slash or colon and joins with that separator, a backslash after a colon; any
// other path is a POSIX one, split at the last '/' only (a colon is a plain character there).
QString GetFileMiniatura(const QString& photoPath);

// The thumbnail's size for a photo's size: a factor of width / 180 (when the width is 180 or
// more, else 1) and height / 120 (likewise), the larger one wins, and both sides are divided by it
// and rounded half to even.  Never enlarges and always fits 180 x 120; a side that would round to
// nothing keeps one pixel.
QSize thumbnailSize(QSize photo);

// Makes sure the photo's thumbnail exists and is not older than the photo.  When a file at the
// thumbnail path was written no earlier than the photo (or the photo is missing), returns at once
// (two status reads) without looking into it.  Otherwise decodes the photo at the smallest DCT
// scale that still covers the thumbnail size (recoverable damage tolerated: rows the data does not
// reach are grey), shrinks it with Qt's smooth (area-averaging) filter, creates the "miniature"
// folder (one level) when missing and writes the thumbnail at quality 90, grey when the photo is
// grey.  Throws zsv::Error for a missing photo or anything but a regular file, a file that does
// not decode as JPEG, a picture beyond kMaxPixels or an unwritable thumbnail; a failure leaves
// the thumbnail as it was and no temporary file behind.  A photo moved aside, turned or
// replaced while its thumbnail is being made gets none from this call (its owner of the change
// sees to it), so a thumbnail never outlives its photo nor shows an old orientation.
void CreaMiniatura(const QString& photoPath);

} // namespace zsv::imaging
