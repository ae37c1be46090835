#pragma once
// What is wrong with a photo that libjpeg decodes only with a warning, in the words the user
// reads.  Any thread.
#include <QImage>
#include <QString>

namespace zsv::imaging {

enum class PhotoDamage {
    None,
    Incomplete, // the data ends before the picture does (a copy cut short)
    Corrupt,    // the data holds rubbish (a damaged stretch, stray bytes)
};

// The damage that libjpeg's warning with this message code (a JWRN_* code) means.
PhotoDamage damageOfWarning(int messageCode);
// The same from TurboJPEG's text of the warning it stopped at.
PhotoDamage damageOfWarningText(const char* text);

// "Foto danneggiata: dati incompleti" / "Foto danneggiata: dati non validi"; empty for None.
QString damageText(PhotoDamage damage);

// A decoded picture carries its damage as an image text, so that it travels with the picture
// through scaling and queued signals (QImage::text of kDamageKey: damageText's words).
inline constexpr const char* kDamageKey = "Danno";
void markDamage(QImage& image, PhotoDamage damage);
// The words of the damage the picture carries; empty when none.
QString damageOf(const QImage& image);

// The error of a turn refused because the photo is damaged: "Foto danneggiata: dati incompleti
// (<path>): non è stata ruotata".
QString turnRefusedText(PhotoDamage damage, const QString& path);

} // namespace zsv::imaging
