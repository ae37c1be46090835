#pragma once
// Thumbnails: a small JPEG copy of every photo, in the sub-folder "miniature" of the photo's
// folder, so that painting a grid panel decodes at most 180 x 120 pixels.  The functions keep no
// state and may run on any thread; nothing guards against another program (or thread) writing
// the same thumbnail at the same time.
#include "imaging/DecodeBudget.h"
#include "imaging/PhotoFile.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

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
// The same rule for another box than the designed 180 x 120.
QSize thumbnailSize(QSize photo, QSize box);

// Makes sure the photo's thumbnail exists and was made from the photo file as it is now.  Every
// thumbnail made here records, in a JPEG comment segment, the size and modification time of the
// photo it was made from (it stays a plain JPEG that any program reads); while they match the
// photo's, it is kept at once (one status read of the photo, the thumbnail's first bytes).  A
// thumbnail without that record (from an earlier version, or turned along with its photo) is
// kept unless it is older than the photo.  A missing photo leaves its thumbnail alone.
// Otherwise decodes the photo at the smallest DCT scale that still covers the thumbnail size
// (recoverable damage tolerated: rows the data does not reach are grey), shrinks it with Qt's
// smooth (area-averaging) filter, creates the "miniature" folder (one level) when missing and
// writes the thumbnail at quality 90, grey when the photo is grey.  Throws zsv::Error for a
// missing photo or anything but a regular file, a file that does not decode as JPEG, a picture
// beyond kMaxPixels or its decode budget, an unwritable thumbnail, or a raised `stop`; a failure
// leaves the thumbnail as it was and no temporary file behind.  A photo moved aside, turned or
// replaced while its thumbnail is being made, or just after it is written, is left without one
// from this call (its owner of the change sees to it), so a thumbnail never outlives its photo
// nor shows an old orientation.  The first call for a folder sweeps the abandoned temporaries of
// the photo's folder and of its "miniature" (sweepFolderOnce), whether or not anything is written.
void CreaMiniatura(const QString& photoPath, const DecodeStop* stop = nullptr);

// A photo's quarter turn clockwise, as the viewer does it: the photo (RuotaJpeg, which replaces it
// only while it is still the file it read), then its thumbnail made again from the turned photo.
// The thumbnail found there records the photo as it was (or, one of an earlier version, is older
// than the turned photo), so a turn cut short between the two leaves a thumbnail that is made
// again at its next use, never one shown in the old orientation.  Throws as RuotaJpeg; a
// thumbnail that cannot be made now is left to its next use.
void RuotaFoto(const QString& photoPath);

// The photo state recorded in a thumbnail made by CreaMiniatura; none for another file.
std::optional<FileState> MiniaturaFattaDa(const QString& thumbPath);

// A thumbnail file decoded for painting, opened as photos are (a regular file only, never
// blocking), in QImage::Format_RGB32 (its folder's abandoned temporaries swept, sweepFolderOnce); a
// JPEG larger than twice the designed 180 x 120 at the DCT scale that covers that.  Throws as
// CreaMiniatura's decode.
QImage LeggiMiniatura(const QString& thumbPath, const DecodeStop* stop = nullptr);

// What the grid gets from one pass over a photo's files.
struct ThumbnailPass {
    QImage thumbnail;   // the thumbnail's picture: the file's, or the one just written from memory
    QImage sharp;       // the picture for a scale above 1 (its device pixel ratio set), or none
    FileState photo;    // the photo file as judged or read (none when it is missing)
    FileState thumbFile; // the thumbnail file as read or written (none when there is none)
    bool made = false;  // the thumbnail was made by this pass
};

// The grid's thumbnail work in one pass: each file is looked at once and decoded at most once.
// The thumbnail file, when there is one, is read whole and kept when it is current (as
// CreaMiniatura judges; anything stands for a missing photo); otherwise the photo is read,
// decoded once, its thumbnail written as CreaMiniatura writes it (the "miniature" folder made
// when the write finds it missing) and the picture handed back from memory.  With `scale` above
// 1 (device pixels a pixel of the panel), the photo also gives the picture of a thumbnail made
// for a box `scale` times the designed one, when it has more pixels than the thumbnail: from the
// same decode when the thumbnail is made.  A photo that changed while its thumbnail was made is
// left without one (thumbFile none, no picture).  Throws zsv::Error "Foto non trovata: <path>"
// when there is neither a thumbnail nor a photo, for anything but a regular file at either path,
// and as CreaMiniatura's decode and write.
ThumbnailPass thumbnailPass(const QString& photoPath, double scale = 1.0,
                            const DecodeStop* stop = nullptr);

} // namespace zsv::imaging
