/*
 * Paints a landscape for a demo row: a sky gradient, a sun glow, translucent clouds, hills, a
 * ground gradient, shapes standing on the ground and a caption box. Every random choice comes from
 * one generator seeded from the row's sequence, and the helpers share it in a fixed order.
 * Changing the order of the calls, or adding a draw, therefore shifts every later choice and
 * changes every photo. Sizes scale from unit, one hundredth of the shorter side, so the scene
 * keeps its proportions at any resolution.
 */
#include "PhotoPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace zsctl {

namespace {

// Base colours of one scene. The sky and ground colours are varied by jitter, while the sun colour
// is used as it is.
struct Palette {
    QColor skyTop, skyHorizon, ground, groundNear, sun;
};

// Times of day and seasons, so that neighbouring panels do not look alike.
const Palette kPalettes[] = {
    {QColor(40, 110, 200), QColor(170, 210, 240), QColor(90, 150, 60), QColor(50, 95, 35),
     QColor(255, 245, 200)},
    {QColor(60, 40, 120), QColor(250, 150, 80), QColor(110, 90, 60), QColor(60, 45, 30),
     QColor(255, 190, 120)},
    {QColor(120, 130, 140), QColor(200, 205, 210), QColor(120, 120, 110), QColor(70, 70, 65),
     QColor(235, 235, 235)},
    {QColor(20, 60, 140), QColor(120, 180, 230), QColor(190, 160, 90), QColor(130, 100, 50),
     QColor(255, 250, 220)},
    {QColor(15, 20, 50), QColor(70, 80, 130), QColor(40, 60, 50), QColor(20, 30, 25),
     QColor(230, 230, 250)},
};

// Shifts each channel independently by a uniform amount between -amount and +amount, then clamps
// it to 0..255. For example, red 250 with amount 25 becomes anything from 225 to 255, and never
// goes above 255.
QColor jitter(QRandomGenerator& rng, const QColor& c, int amount) {
    const auto j = [&](int v) { return std::clamp(v + rng.bounded(-amount, amount + 1), 0, 255); };
    return QColor(j(c.red()), j(c.green()), j(c.blue()));
}

// Fills a jagged band above the horizon. steps is 6 to 11, which gives 7 to 12 points spread
// evenly across the width. Each point is raised between height/4 and height pixels, and the path
// closes back along the horizon. With height unit*20 and unit 5, that is 25 to 100 pixels.
void paintHills(QPainter& p, QRandomGenerator& rng, int w, int horizon, const QColor& colour,
                int height) {
    QPainterPath path;
    path.moveTo(0, horizon);
    const int steps = 6 + rng.bounded(6);
    for (int s = 0; s <= steps; ++s)
        path.lineTo(w * s / steps, horizon - rng.bounded(height / 4, height + 1));
    path.lineTo(w, horizon);
    path.closeSubpath();
    p.fillPath(path, colour);
}

// Draws 4 to 11 shapes whose base lies in the upper two thirds of the ground band. depth grows
// from 0 at the horizon to about 2/3 at the lowest base, so lower shapes are larger. With unit 5,
// a shape is 18 to 48 px at depth 0 and 51 to 136 px at depth 0.5. max(1, ...) keeps the bounded
// ranges non-empty when the band is tiny.
void paintShapes(QPainter& p, QRandomGenerator& rng, int w, int h, int horizon, int unit) {
    const int count = 4 + rng.bounded(8);
    for (int s = 0; s < count; ++s) {
        const int base = horizon + rng.bounded(std::max(1, (h - horizon) * 2 / 3));
        const double depth = double(base - horizon) / std::max(1, h - horizon); // 0 far, 1 near
        const int size = int(unit * (6 + 22 * depth) * (0.6 + rng.generateDouble()));
        // x can start up to half a shape left of the image, so shapes are cut at the left edge as
        // well as the right.
        const int x = rng.bounded(-size / 2, w);
        const QColor colour =
            QColor::fromHsv(rng.bounded(360), 90 + rng.bounded(120), 110 + rng.bounded(120));
        p.setPen(QPen(colour.darker(160), std::max(1, unit / 4)));
        switch (rng.bounded(3)) {
        case 0: { // a building or a crate, lit from the left
            QLinearGradient g(x, 0, x + size, 0);
            g.setColorAt(0, colour.lighter(125));
            g.setColorAt(1, colour.darker(130));
            p.setBrush(g);
            p.drawRect(x, base - size, size, size);
            break;
        }
        case 1: { // a tree
            p.setBrush(QColor(90, 60, 30));
            p.drawRect(x + size * 2 / 5, base - size / 2, size / 5, size / 2);
            p.setBrush(QColor::fromHsv(90 + rng.bounded(60), 150, 90 + rng.bounded(80)));
            p.drawEllipse(QPoint(x + size / 2, base - size * 3 / 4), size / 2, size / 2);
            break;
        }
        default: { // a tank or a drum
            QRadialGradient g(x + size / 3, base - size * 2 / 3, size);
            g.setColorAt(0, colour.lighter(140));
            g.setColorAt(1, colour.darker(150));
            p.setBrush(g);
            p.drawEllipse(x, base - size, size, size);
        }
        }
    }
}

// Draws a translucent rounded box at the bottom left holding three lines. The first two are the
// item code (with /extension when there is one) and the number, both in the big font. The third is
// the date and title in the small font. The box fits the wider of code and caption plus margins,
// but never exceeds the image width minus two margins. Only the caption is elided to the inner
// width.
void paintLabel(QPainter& p, const DemoPhoto& photo, int w, int h, int unit) {
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setBold(true);
    big.setPixelSize(unit * 9);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(unit * 3);
    const QString code =
        photo.extension.isEmpty() ? photo.item : photo.item + u'/' + photo.extension;
    // Sequence 7 gives "N. 0007". A number with more than four digits is padded with nothing and
    // not cut.
    const QString number = QStringLiteral("N. %1").arg(photo.sequence, 4, 10, QLatin1Char('0'));
    const QString caption = photo.taken.toString(QStringLiteral("dd/MM/yyyy HH:mm")) +
                            QStringLiteral("  ") + photo.title;

    const QFontMetrics bigMetrics(big);
    const QFontMetrics smallMetrics(small);
    const int margin = unit * 3;
    const int boxWidth =
        std::min(w - 2 * margin, std::max(bigMetrics.horizontalAdvance(code),
                                          smallMetrics.horizontalAdvance(caption)) +
                                     2 * margin);
    const int boxHeight = 2 * bigMetrics.height() + smallMetrics.height() + 2 * margin;
    const QRect box(margin, h - margin - boxHeight, boxWidth, boxHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(box, unit * 2, unit * 2);

    p.setPen(Qt::white);
    p.setFont(big);
    const QRect inner = box.adjusted(margin, margin / 2, -margin, -margin / 2);
    p.drawText(inner.left(), inner.top() + bigMetrics.ascent(), code);
    p.setPen(QColor(255, 220, 90));
    p.drawText(inner.left(), inner.top() + bigMetrics.height() + bigMetrics.ascent(), number);
    p.setPen(QColor(230, 230, 230));
    p.setFont(small);
    p.drawText(inner.left(), inner.top() + 2 * bigMetrics.height() + smallMetrics.ascent(),
               smallMetrics.elidedText(caption, Qt::ElideRight, inner.width()));
}

} // namespace

// Format_RGB32 has no alpha and the image is not cleared first. The sky fill (0..horizon) and the
// ground fill (horizon..h) together cover every pixel.
QImage paintDemoPhoto(const DemoPhoto& photo) {
    QImage image(photo.size, QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    // A 1600x1200 photo gives unit 12. Very small images still get 1.
    const int unit = std::max(1, std::min(w, h) / 100);
    QRandomGenerator rng(quint32(photo.sequence) * 7919u + 17u);
    const Palette& pal = kPalettes[rng.bounded(int(std::size(kPalettes)))];
    // The horizon falls between 40% and 64% of the height.
    const int horizon = h * (40 + rng.bounded(25)) / 100;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, jitter(rng, pal.skyTop, 25));
    sky.setColorAt(1, jitter(rng, pal.skyHorizon, 25));
    p.fillRect(0, 0, w, horizon, sky);

    // The sun centre lies 15% to 64% of the way down the sky. The glow radius is four times
    // sunRadius: it is solid out to a quarter of that radius, then fades to transparent at the
    // edge.
    const QPoint sunAt(rng.bounded(w), horizon * (15 + rng.bounded(50)) / 100);
    const int sunRadius = unit * (4 + rng.bounded(5));
    QRadialGradient glow(sunAt, sunRadius * 4);
    glow.setColorAt(0, pal.sun);
    glow.setColorAt(0.25, pal.sun);
    glow.setColorAt(1, QColor(pal.sun.red(), pal.sun.green(), pal.sun.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(sunAt, sunRadius * 4, sunRadius * 4);

    p.setBrush(QColor(255, 255, 255, 70 + rng.bounded(60)));
    // Draws 0 to 5 clouds, all in the upper two thirds of the sky, sharing one white brush with
    // alpha 70 to 129.
    for (int c = rng.bounded(6); c > 0; --c) {
        const QPoint at(rng.bounded(w), rng.bounded(std::max(1, horizon * 2 / 3)));
        p.drawEllipse(at, unit * (8 + rng.bounded(14)), unit * (2 + rng.bounded(4)));
    }

    // The hill colour is groundNear lightened by 40%, then darkened by a random factor of 100 to
    // 139. The hills lie wholly above the horizon, so the ground fill does not cover them.
    paintHills(p, rng, w, horizon, pal.groundNear.lighter(140).darker(100 + rng.bounded(40)),
               unit * 20);
    QLinearGradient ground(0, horizon, 0, h);
    ground.setColorAt(0, jitter(rng, pal.ground, 20));
    ground.setColorAt(1, jitter(rng, pal.groundNear, 20));
    p.fillRect(0, horizon, w, h - horizon, ground);

    paintShapes(p, rng, w, h, horizon, unit);
    // The label is painted last so it sits above every shape.
    paintLabel(p, photo, w, h, unit);
    return image;
}

} // namespace zsctl
