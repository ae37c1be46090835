#pragma once
class QWidget;

namespace zsv {
// Moves the window to the middle of the desktop's available area.
void CentraSulDesktop(QWidget* window);
} // namespace zsv
