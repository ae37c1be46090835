#pragma once
// Paints a photo-like picture for a demo row: sky and ground, hills, a sun, shapes standing on
// the ground, and a label with the item code and the photo's number, large enough to read on
// a thumbnail.  The scene depends only on the row, so a photo can be painted again identically.
#include "DemoCatalog.h"

#include <QImage>

namespace zsctl {

QImage paintDemoPhoto(const DemoPhoto& photo);

} // namespace zsctl
