/*
 * Builds the label's text from the position, the scale and the note, sizes it to that text and
 * sets it in the parent's bottom-right corner. Flash shows it at full opacity and starts a
 * single-shot hold timer. When the timer fires, a fade runs from 1 to 0 and drives the painting
 * opacity, then hides the label and emits Faded. The setters only re-place and repaint a label
 * already visible. The parent's resizes reach it through an event filter.
 */
#include "viewer/ViewIndicator.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <cmath>

namespace zsv::viewer {

namespace {
constexpr int kMargin = 10; // from the parent's corner
constexpr int kPadX = 8;
constexpr int kPadY = 3;
const QString kSeparator = QStringLiteral("  ·  ");
} // namespace

ViewIndicator::ViewIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    FHold.setSingleShot(true);
    FFade.setStartValue(1.0);
    FFade.setEndValue(0.0);
    // Defaults of 1200 ms hold and 400 ms fade, which SetTimes may change later.
    SetTimes(1200, 400);
    connect(&FHold, &QTimer::timeout, this, [this] { FFade.start(); });
    connect(&FFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        FOpacity = v.toDouble();
        update();
    });
    connect(&FFade, &QVariantAnimation::finished, this, [this] {
        hide();
        emit Faded();
    });
    // The parent is dereferenced, so it must not be null; its Resize events reach eventFilter.
    parent->installEventFilter(this);
}

void ViewIndicator::SetTimes(int holdMs, int fadeMs) {
    FHold.setInterval(holdMs);
    FFade.setDuration(fadeMs);
}

QString ViewIndicator::PositionText(int position, int total) {
    // A non-positive value gives an empty part, e.g. (0, 24) gives "", which Text leaves out.
    if (position <= 0 || total <= 0)
        return {};
    return QStringLiteral("%1 / %2").arg(position).arg(total);
}

QString ViewIndicator::ScaleText(double scale) {
    if (scale <= 0)
        return {};
    // e.g. 0.354 becomes 35.4, rounded to "35%".
    return QStringLiteral("%1%").arg(std::lround(scale * 100));
}

QString ViewIndicator::Text() const {
    QStringList parts;
    // Empty parts are skipped, so separators fall only between present ones: "7 / 24  ·  35%".
    for (const QString& p : {PositionText(FPosition, FTotal), ScaleText(FScale), FNote})
        if (!p.isEmpty())
            parts.append(p);
    return parts.join(kSeparator);
}

void ViewIndicator::SetPosition(int position, int total) {
    FPosition = position;
    FTotal = total;
    Changed();
}

void ViewIndicator::SetScale(double scale) {
    FScale = scale;
    Changed();
}

void ViewIndicator::SetNote(const QString& note) {
    FNote = note;
    Changed();
    Flash();
}

void ViewIndicator::Changed() {
    // A hidden label is not shown here; it is placed at its next Flash.
    if (isVisible()) {
        Place();
        update();
    }
}

void ViewIndicator::Flash() {
    // Stopping the fade first keeps a running animation from lowering the opacity just reset.
    FFade.stop();
    FOpacity = 1.0;
    if (Text().isEmpty()) {
        FHold.stop();
        hide();
        return;
    }
    Place();
    show();
    raise();
    update();
    // A held note stays until it is taken away.
    if (FNote.isEmpty())
        FHold.start();
    else
        FHold.stop();
}

void ViewIndicator::Place() {
    const QFontMetrics fm(font());
    const QSize s(fm.horizontalAdvance(Text()) + 2 * kPadX, fm.height() + 2 * kPadY);
    const QWidget* p = parentWidget();
    // Text width plus padding, set kMargin from the parent's right and bottom edges.
    setGeometry(p->width() - s.width() - kMargin, p->height() - s.height() - kMargin, s.width(),
                s.height());
}

void ViewIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(FOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, Text());
}

bool ViewIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        Place();
    return QWidget::eventFilter(watched, event);
}

} // namespace zsv::viewer
