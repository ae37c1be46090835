#pragma once
#include <QFont>

namespace zsv {
// Tahoma at a character height in pixels, as the windows are designed.
QFont Tahoma(int pixelSize, bool bold = false);
// Registers the Tahoma-compatible face shipped with the system, when present.
void RegistraFontTahoma();
} // namespace zsv
