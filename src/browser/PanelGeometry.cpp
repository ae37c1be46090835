/*
 * Turns a panel's width and height into fixed pixel columns and four equal rows of height (H - 8)
 * / 4. Each edge is rounded on its own, so neighbouring boxes meet without gaps.
 */
#include "browser/PanelGeometry.h"

#include <QtMath>

namespace {
// Boxes are computed with fractions and rounded corner by corner.
QRect box(double left, double top, double right, double bottom) {
    const int l = qRound(left), t = qRound(top), r = qRound(right), b = qRound(bottom);
    return QRect(l, t, r - l, b - t);
}
} // namespace

TPanelGeometry TPanelGeometry::Calcola(int W, int H) {
    TPanelGeometry g;
    // For H = 130, h = 30.5. Row 0 spans 4 to 35 (34.5 rounds up), and row 1 starts at 35.
    const double h = (H - 8) / 4.0;
    g.Sfondo = box(4, 4, W - 4, H - 4);
    g.Miniatura = box(4, 4, 184, H - 4);
    for (int r = 0; r < 4; ++r) {
        g.Etichetta[r] = box(192, 4 + r * h, 282, 4 + (r + 1) * h);
        g.Valore[r] = box(290, 4 + r * h, 490, 4 + (r + 1) * h);
    }
    g.Note = box(498, 4, 748, H - 4);
    return g;
}

QRect TPanelGeometry::AdattaMiniatura(QSize immagine, const QRect& b) {
    double w = immagine.width(), h = immagine.height();
    // An image with no width or height gives an empty rectangle.
    if (w <= 0 || h <= 0)
        return {};
    if (w > b.width() || h > b.height()) {
        const double scala = qMin(b.width() / w, b.height() / h);
        w *= scala;
        h *= scala;
    }
    const double left = b.left() + (b.width() - w) / 2.0;
    const double top = b.top() + (b.height() - h) / 2.0;
    return box(left, top, left + w, top + h);
}
