/*
 * Applies a secondary window's common setup: caption, the 13-pixel Tahoma font and an icon.
 */
#include "ui/SecondaryWindow.h"

#include "ui/DataModuleMedia.h"
#include "ui/Fonts.h"

#include <QWidget>

namespace zsv {

void PreparaFinestraSecondaria(QWidget* window, const QString& titolo, int indiceIcona) {
    window->setWindowTitle(titolo);
    window->setFont(Tahoma(13));
    // When no data module exists, the window keeps its default icon.
    if (auto* media = TDataModuleMedia::Instance()) {
        QIcon icon;
        media->GetIco(indiceIcona, icon);
        window->setWindowIcon(icon);
    }
}

} // namespace zsv
