#pragma once
// What the demo installation holds: a few items and a few hundred photo rows of them, with the
// odd cases a real archive has (code extensions, cancelled rows, notes on several lines, names
// without extension, a photo in another folder, files that are gone).  Deterministic for a
// given count and moment, so that two runs make the same archive.
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>

namespace zsctl {

struct DemoItem {
    QString code;
    QString description;
};

struct DemoPhoto {
    int sequence = 0; // 1-based, also the number in the file name
    QString item;
    QString extension; // ESTENSIONECODICE, mostly empty (stored as empty text)
    QDateTime taken;
    QString title;
    QString classification; // a null QString stands for NULL
    QString note;
    bool otherFolder = false; // in the explicit folder instead of the default one
    QString fileName;         // NOMEFILE as stored; the file always ends in .jpg
    bool fileMissing = false;
    QString status;
    QSize size;
};

QList<DemoItem> demoItems();
// The photo rows, oldest item first; one item has more than a page of 72 once count >= 250.
QList<DemoPhoto> demoPhotos(int count, const QDateTime& now);
// The file name on disk: the stored name, with ".jpg" when it has no extension.
QString diskFileName(const DemoPhoto& photo);

} // namespace zsctl
