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
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFile::exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(QLatin1String(file));
}

} // namespace zsv
