#pragma once
#include <QString>

class QWidget;

namespace zsv {
// What every secondary window sets when it is made: its caption, the designed font and its
// icon from the shared image list.
void PreparaFinestraSecondaria(QWidget* window, const QString& titolo, int indiceIcona);
} // namespace zsv
