/*
 * Paints and writes each demo photo whose file is not meant to be missing, as a JPEG at quality 85
 * in either the default or the other folder. The progress bar advances once per written file. A
 * failed write throws, which leaves the files already written on disk.
 */
#include "PhotoBatch.h"

#include "PhotoPainter.h"
#include "ProgressBar.h"

#include "platform/Error.h"

#include <QDir>
#include <QImageWriter>

using zsv::Error;

namespace zsctl {

void writeDemoPhotos(const QList<DemoPhoto>& photos, const PhotoFolders& folders) {
    // Rows meant to be missing are left out first, so the bar's total counts only the files that
    // will be written. For example, 10 rows with 2 missing give a total of 8.
    QList<const DemoPhoto*> todo;
    for (const DemoPhoto& p : photos)
        if (!p.fileMissing)
            todo.append(&p);
    ProgressBar bar(QStringLiteral("Generazione foto"), int(todo.size()));
    int done = 0;
    for (const DemoPhoto* photo : todo) {
        const QString folder = photo->otherFolder ? folders.otherFolder : folders.defaultFolder;
        const QString file = QDir(folder).filePath(diskFileName(*photo));
        QImageWriter writer(file, "jpg");
        writer.setQuality(85);
        if (!writer.write(paintDemoPhoto(*photo)))
            throw Error(
                QStringLiteral("scrittura di %1 fallita: %2").arg(file, writer.errorString()));
        bar.update(++done);
    }
    bar.finish();
}

} // namespace zsctl
