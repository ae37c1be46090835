/*
 * Maps libjpeg warnings, by message code or by TurboJPEG's text, to a PhotoDamage, where only a
 * premature end counts as Incomplete, and gives the Italian words for each. markDamage stores
 * those words as a QImage text under kDamageKey, and damageOf reads them back.
 */
#include "imaging/PhotoDamage.h"

#include <cstring>

// jpeglib.h needs the standard C declarations before it.
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace zsv::imaging {

PhotoDamage damageOfWarning(int messageCode) {
    // Every warning code other than JWRN_JPEG_EOF counts as Corrupt.
    return messageCode == JWRN_JPEG_EOF ? PhotoDamage::Incomplete : PhotoDamage::Corrupt;
}

PhotoDamage damageOfWarningText(const char* text) {
    // libjpeg's text of JWRN_JPEG_EOF.
    return text && std::strstr(text, "Premature end of JPEG file") ? PhotoDamage::Incomplete
                                                                   : PhotoDamage::Corrupt;
}

QString damageText(PhotoDamage damage) {
    switch (damage) {
    case PhotoDamage::None:
        break;
    case PhotoDamage::Incomplete:
        return QStringLiteral("Foto danneggiata: dati incompleti");
    case PhotoDamage::Corrupt:
        return QStringLiteral("Foto danneggiata: dati non validi");
    }
    // None reaches here and gives an empty string.
    return {};
}

void markDamage(QImage& image, PhotoDamage damage) {
    // None or a null image leaves the text unset, so damageOf returns empty for them.
    if (damage != PhotoDamage::None && !image.isNull())
        image.setText(QLatin1String(kDamageKey), damageText(damage));
}

QString damageOf(const QImage& image) {
    return image.text(QLatin1String(kDamageKey));
}

QString turnRefusedText(PhotoDamage damage, const QString& path) {
    return QStringLiteral("%1 (%2): non è stata ruotata").arg(damageText(damage), path);
}

} // namespace zsv::imaging
