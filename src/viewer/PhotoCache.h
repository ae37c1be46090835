#pragma once
// The last few fitted pictures of the viewer (the photo shown and its neighbours), keyed by the
// file's state, so that a photo decoded ahead shows at once and a changed file is decoded again.
// Window thread only.
#include "viewer/PhotoLoader.h"

#include <QImage>
#include <QList>
#include <QSize>

namespace zsv::viewer {

class PhotoCache {
public:
    struct Entry {
        FileKey key;
        QImage picture;
        QSize original;
        QSize area; // the area it was fitted to
    };

    explicit PhotoCache(int capacity = 6) : FCapacity(capacity) {}
    // The entry of exactly this file state, made the most recent; null when there is none.
    const Entry* Find(const FileKey& key);
    void Put(Entry entry);
    int Count() const { return int(FEntries.size()); }

private:
    int FCapacity;
    QList<Entry> FEntries; // most recent first
};

} // namespace zsv::viewer
