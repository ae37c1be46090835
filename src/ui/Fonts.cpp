#include "ui/Fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace zsv {

QFont Tahoma(int pixelSize, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void RegistraFontTahoma() {
    // Only the regular face: the bold face of that package draws strokes no wider than the
    // regular one, so bold text would look regular.  Without it the bold is made from the
    // regular face by thickening its strokes, with the regular face's metrics.
    const QLatin1String file("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(file))
        QFontDatabase::addApplicationFont(file);
}

} // namespace zsv
