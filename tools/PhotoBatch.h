#pragma once
// Writes the demo photos as JPEG files, with a progress bar.
#include "DemoCatalog.h"

#include <QList>
#include <QString>

namespace zsctl {

struct PhotoFolders {
    QString defaultFolder; // where rows without PERCORSOFOTO are looked for
    QString otherFolder;   // the explicit PERCORSOFOTO of a few rows
};

// Every row whose file is not meant to be missing gets its file; an existing file is replaced.
void writeDemoPhotos(const QList<DemoPhoto>& photos, const PhotoFolders& folders);

} // namespace zsctl
