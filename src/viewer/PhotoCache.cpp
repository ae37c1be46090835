#include "viewer/PhotoCache.h"

namespace zsv::viewer {

const PhotoCache::Entry* PhotoCache::Find(const FileKey& key) {
    for (qsizetype i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].key == key) {
            FEntries.move(i, 0);
            return &FEntries.front();
        }
    return nullptr;
}

void PhotoCache::Put(Entry entry) {
    // Another state of the same file is of no use any more.
    FEntries.removeIf([&](const Entry& e) { return e.key.path == entry.key.path; });
    FEntries.prepend(std::move(entry));
    while (FEntries.size() > FCapacity)
        FEntries.removeLast();
}

} // namespace zsv::viewer
