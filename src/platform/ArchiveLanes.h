#pragma once
// The archive worker's lanes, every one of the program in one list.  A newer request replaces
// the one still queued, and cancels the one running, in its own lane only; kept and background
// jobs are never replaced (see ArchiveWorker.h).

namespace zsv {

enum class ArchiveLane : int {
    Pages = 1,           // the browser's pages: a newer page replaces the older
    ReadAhead = 2,       // the page after the one on screen, read while nothing else waits
    Classifications = 3, // the classification list of the filter
    Deletes = 4,         // a confirmed delete, row and files: always runs and answers
    Lookup = 5,          // the lookup window's search: a newer text replaces the older
    LookupMore = 6,      // the lookup's further blocks of rows
    FilterLimits = 7,    // the filter boxes' column sizes
    Settings = 8,        // the user's stored choices, read and written
    Choice = 9,          // the picker's choice written back to the caller's record
    Watch = 10,          // the photo table's trigger, made and checked
};

} // namespace zsv
