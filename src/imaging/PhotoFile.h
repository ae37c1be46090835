#pragma once
// Reading and replacing the files of photos and thumbnails.  Only regular files are read: a FIFO
// or device named like a photo fails at once instead of blocking the thread.  Rewritten files go
// through a temporary file of ours beside the target, named "<name>.zsv-XXXXXX.tmp"; those left
// by interrupted writes are removed the first time this process visits their folder: writes into
// it, makes or reads a thumbnail of a photo in it, moves a photo into or out of it (one listing
// per folder per process, never one per file).  Any thread.
#include "imaging/LargeBuffer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace zsv::imaging {

// The bytes of a file or of a compressed picture.
struct Bytes {
    LargeBuffer buffer;
    std::size_t size = 0;
    const unsigned char* data() const { return buffer.data(); }
};

// A regular file's size and modification time (nanoseconds since the epoch); -1 and -1 for a
// missing file or anything else.
struct FileState {
    qint64 size = -1;
    qint64 modifiedNs = -1;
    bool exists() const { return size >= 0; }
    bool operator==(const FileState&) const = default;
};
FileState fileStateOf(const QString& path);

// Which file a path named when it was read: its device and inode, with its state.  A file
// renamed keeps its identity; one written anew in its place (even with the same size and time)
// does not.
struct FileIdentity {
    qint64 device = -1;
    qint64 inode = -1;
    FileState state;
    bool exists() const { return inode >= 0; }
    bool operator==(const FileIdentity&) const = default;
};

// The whole file in memory.  Throws "Impossibile leggere il file <path>" for a missing or
// unreadable file and for anything but a regular file, and "File <path> non valido come JPEG"
// beyond 2 GB.  `state`, when given, receives the state of the file that was read (from the open
// descriptor, so it is the file's and not a later one's at the same path); `identity` likewise
// receives which file it was.
Bytes readWholeFile(const QString& path, FileState* state = nullptr,
                    FileIdentity* identity = nullptr);

// At most `limit` bytes from the start of a regular file, opened as readWholeFile does; fewer
// when the file is shorter.  Throws as readWholeFile.
QByteArray readFileStart(const QString& path, std::size_t limit, FileState* state = nullptr);

// Throws, with the reason in the user's terms, when the user may not change the regular file at
// `path` in place of a new one: the file is read-only for him or another user's, its folder does
// not let him write, or the folder lets only owners replace their files.  "Impossibile leggere il
// file <path>" when it is missing or not a regular file.
void checkMayModify(const QString& path);

// Writes the bytes to `path` through a temporary file of ours in the same folder, synced and then
// renamed over the target: readers see the old file or the whole new one, never a part.  A
// replaced target's mode is kept, and its owner and group as far as the user may give them (the
// owner needs root; a group needs the user to belong to it).  The first write of the process into a
// folder removes the stale temporaries of ours there (sweepFolderOnce).  On failure the temporary
// file is removed and the target is left as it was.  Throws "Impossibile scrivere il file <path>".
// `stillWanted`, when given, is asked once the new bytes are on disk, just before the rename: a
// false answer drops them and leaves the target as it was (no error).  It is asked again right
// after the rename, for what changed in between: a false answer then removes the new file, as
// long as it is still the one this call wrote.
void replaceFile(const QString& path, const void* data, std::size_t size,
                 const std::function<bool()>& stillWanted = {});

// replaceFile with what the caller already knows, so that no file is looked at twice.
struct ReplaceOptions {
    std::function<bool()> stillWanted;
    // The caller found nothing at `path` just now: no status read of the target is made.
    bool targetAbsent = false;
    // A missing folder of `path` is made (that one level) when the temporary cannot be created
    // for want of it; its existence is not asked beforehand.
    bool makeFolder = false;
    // Receives the state of the file written, or none when `stillWanted` or `onlyOver` dropped
    // it.
    FileState* written = nullptr;
    // The target is replaced only while it is this file (as read by the caller): the new file
    // and the target change places in one step (a rename exchange), and when what was there is
    // not that file, or nothing was, it is put back and the new bytes are dropped (no error,
    // `written` none).  So a file moved aside, replaced or changed by another program meanwhile
    // is never overwritten, nor does a copy come back in its place.  Where the file system has
    // no exchange (some network file systems) the target is looked at just before the rename.
    std::optional<FileIdentity> onlyOver;
};
void replaceFile(const QString& path, const void* data, std::size_t size,
                 const ReplaceOptions& options);

// The whole regular file at `path`, or none when nothing is there (no such file or folder).
// Throws as readWholeFile for anything else at the path (a FIFO, a folder, a file that cannot be
// read).  `state` receives the state of the file read.
std::optional<Bytes> readWholeFileIfPresent(const QString& path, FileState* state = nullptr);

// A temporary of ours is left for this long before it counts as abandoned: a write takes
// seconds, and another viewer may be writing into the same shared folder right now.
inline constexpr std::chrono::minutes kStaleTemporaryAge{15};

// Whether the file name has the form of our temporaries.
bool isTemporaryName(const QString& fileName);

// Removes the abandoned temporaries of ours in the folder: regular files with our name form,
// last written before `olderThan`, empty or holding the start of a JPEG (all we ever write).
// Anything else is left alone.  Errors are ignored: this is only tidying.
void removeStaleTemporaries(const QString& folder, const QDateTime& olderThan);

// removeStaleTemporaries with the usual age, the first time the process asks for this folder;
// later calls for it do nothing.
void sweepFolderOnce(const QString& folder);

// sweepFolderOnce for the folder that holds `path` (POSIX path).
void sweepFolderOfOnce(const QString& path);

// Folder listings made by removeStaleTemporaries since the process started (a test seam: a write
// must not list its folder).
long long temporarySweepListings();

// A user's login name, or his number when the system has no name for him.
QString userName(unsigned uid);
// Whether the user may add and remove names in `folder` (write and search rights).
bool folderWritable(const QString& folder);
// Six letters or digits drawn at random, for the names of temporary and record files.
QString randomPart();

} // namespace zsv::imaging
