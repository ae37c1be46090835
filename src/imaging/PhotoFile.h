#pragma once
// Reading and replacing the files of photos and thumbnails.  Only regular files are read: a FIFO
// or device named like a photo fails at once instead of blocking the thread.  Rewritten files go
// through a temporary file of ours beside the target, named "<name>.zsv-XXXXXX.tmp"; one left by
// an interrupted write is removed when its folder is next written.  Any thread.
#include "imaging/LargeBuffer.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

namespace zsv::imaging {

// The bytes of a file or of a compressed picture.
struct Bytes {
    LargeBuffer buffer;
    std::size_t size = 0;
    const unsigned char* data() const { return buffer.data(); }
};

// The whole file in memory.  Throws "Impossibile leggere il file <path>" for a missing or
// unreadable file and for anything but a regular file, and "File <path> non valido come JPEG"
// beyond 2 GB.
Bytes readWholeFile(const QString& path);

// Writes the bytes to `path` through a temporary file of ours in the same folder, synced and then
// renamed over the target: readers see the old file or the whole new one, never a part.  The
// target's permissions are kept.  Stale temporaries of ours in that folder are removed first.
// On failure the temporary file is removed and the target is left as it was.  Throws
// "Impossibile scrivere il file <path>".
// `stillWanted`, when given, is asked once the new bytes are on disk, just before the rename: a
// false answer drops them and leaves the target as it was (no error).
void replaceFile(const QString& path, const void* data, std::size_t size,
                 const std::function<bool()>& stillWanted = {});

// A temporary of ours is left for this long before it counts as abandoned: a write takes
// seconds, and another viewer may be writing into the same shared folder right now.
inline constexpr std::chrono::minutes kStaleTemporaryAge{15};

// Whether the file name has the form of our temporaries.
bool isTemporaryName(const QString& fileName);

// Removes the abandoned temporaries of ours in the folder: regular files with our name form,
// last written before `olderThan`, empty or holding the start of a JPEG (all we ever write).
// Anything else is left alone.  Errors are ignored: this is only tidying.
void removeStaleTemporaries(const QString& folder, const QDateTime& olderThan);

} // namespace zsv::imaging
