#pragma once
#include <QFont>

namespace zsv {
// Tahoma at a character height in pixels, as the windows are designed.
QFont Tahoma(int pixelSize, bool bold = false);
// Registers the Tahoma-compatible regular face shipped with the system, when present; bold is
// synthesized from it.
void RegistraFontTahoma();
} // namespace zsv
