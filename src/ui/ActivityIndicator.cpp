/*
 * Draws a spinning wait indicator. A timer advances a step counter, and each repaint draws a grey
 * disc, a highlighted quarter sector rotated by that step, and a window-coloured inner disc, which
 * together leave a ring.
 */
#include "ui/ActivityIndicator.h"

#include <QPainter>

TActivityIndicator::TActivityIndicator(QWidget* parent) : QWidget(parent) {
    resize(48, 48);
    // Mouse events pass through to the widget underneath, so the indicator can lie over other
    // controls.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FTimer.setInterval(80);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        // There are 12 steps of 30 degrees at 80 ms each, so the sector makes one full turn every
        // 960 ms.
        FPasso = (FPasso + 1) % 12;
        update();
    });
}

void TActivityIndicator::SetAnimate(bool on) {
    if (on)
        FTimer.start();
    else
        FTimer.stop();
}

void TActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(r);
    p.setBrush(palette().highlight());
    // Angles are in sixteenths of a degree. The start goes clockwise by 30 degrees per step, and
    // the negative span draws a quarter turn clockwise from there.
    p.drawPie(r, (90 - FPasso * 30) * 16, -90 * 16);
    p.setBrush(palette().window());
    // The inset of a quarter of the width on each side leaves a hole half the disc's size.
    p.drawEllipse(r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4));
}
