#pragma once
// Placement of top-level windows.  Under a window manager the frame around a window is known
// only once the manager has taken the window, some time after it is shown; what depends on the
// outer size (centring, the minimum outer size) is applied again then.
#include <QMargins>

#include <functional>
#include <optional>

class QWidget;

namespace zsv {

// The frame's widths around the window, or none while the window system has not told them.
std::optional<QMargins> Cornice(const QWidget* window);

// Runs fn once, as soon as the window's frame is known (at once when it already is).  The
// functions given for one window run in the order they were given.  Main thread only.
void QuandoCorniceNota(QWidget* window, std::function<void()> fn);

// Moves the window to the middle of the desktop's available area now (its frame guessed), and
// again once its frame is known, unless it has been maximised, minimised or made full screen.
void CentraSulDesktop(QWidget* window);

} // namespace zsv
