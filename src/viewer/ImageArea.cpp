/*
 * Draws one picture of a photo, either fitted to the widget (FZoom 0) or at a zoom with a pan
 * origin, and turns wheel, double click and left-button drag into zoom and panning. SetPicture
 * starts a new photo at the fitted view, ReplacePicture swaps in other pixels for the same photo
 * without touching the view, and SetMessaggio shows text in place of any picture. Sizes are
 * reckoned in device pixels through Rapporto() and divided by it for painting in logical
 * coordinates. Every view change emits VistaCambiata, and zoom changes also emit ZoomCambiato.
 */
#include "viewer/ImageArea.h"

#include "imaging/PhotoDamage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TImageArea::TImageArea(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

// photoSize is the photo's own size and drives all geometry; the picture may be smaller, such as a
// coarse first decode, and is stretched into the same rectangle.
void TImageArea::SetPicture(const QImage& picture, QSize photoSize) {
    FPicture = picture;
    FPhotoSize = photoSize;
    FMessaggio.clear();
    AggiornaDanno();
    FZoom = 0;
    FTrascinando = false;
    AggiornaCursore();
    update();
}

// Zoom, origin and message stay as they are, so a sharper decode lands in the same place on
// screen.
void TImageArea::ReplacePicture(const QImage& picture) {
    FPicture = picture;
    AggiornaDanno();
    update();
}

void TImageArea::SetMessaggio(const QString& messaggio) {
    // SetPicture clears the message, so the text is set only after it.
    SetPicture(QImage(), QSize());
    FMessaggio = messaggio;
    update();
}

QSize TImageArea::AreaDispositivo() const {
    return (QSizeF(size()) * Rapporto()).toSize();
}

// Fits the photo inside the area keeping its ratio, never enlarging. Example: 4000x3000 in
// 1920x1080 gives a width of 1920 and a height of 1440, too tall, so 1080 by 1440. The qint64
// arithmetic keeps the products from overflowing.
QSize TImageArea::DimensioneVisualizzata(QSize photo, QSize area) {
    const qint64 w = photo.width(), h = photo.height();
    const qint64 aw = area.width(), ah = area.height();
    if (w <= 0 || h <= 0)
        return {};
    if (w <= aw && h <= ah)
        return photo;
    qint64 nw, nh;
    if (w > h) {
        nw = aw;
        nh = h * aw / w;
        if (nh > ah) {
            nh = ah;
            nw = w * ah / h;
        }
    } else {
        nh = ah;
        nw = w * ah / h;
        if (nw > aw) {
            nw = aw;
            nh = h * aw / w;
        }
    }
    return QSize(int(nw), int(nh));
}

// Device pixels per photo pixel when fitted, e.g. 1440/4000 = 0.36; 1.0 with no photo.
double TImageArea::ScalaAdattata() const {
    if (FPhotoSize.width() <= 0)
        return 1.0;
    return double(DimensioneVisualizzata(FPhotoSize, AreaDispositivo()).width()) /
           FPhotoSize.width();
}

double TImageArea::Scala() const {
    return FZoom > 0 ? FZoom : ScalaAdattata();
}

QRectF TImageArea::DisplayRectF() const {
    const double r = Rapporto();
    if (FZoom > 0)
        return QRectF(FOrigine, QSizeF(FPhotoSize.width() * FZoom / r,
                                       FPhotoSize.height() * FZoom / r));
    // Centred on whole device pixels, so that a picture of the size shown is drawn pixel for
    // pixel.
    const QSize area = AreaDispositivo();
    const QSize s = DimensioneVisualizzata(FPhotoSize, area);
    // The margins are halved in whole device pixels before dividing by the ratio.
    return QRectF((area.width() - s.width()) / 2 / r, (area.height() - s.height()) / 2 / r,
                  s.width() / r, s.height() / r);
}

void TImageArea::ImpostaZoom(double zoom, QPointF anchor) {
    if (FPhotoSize.isEmpty())
        return;
    // The fit is read before FZoom changes, since Scala() and DisplayRectF() depend on it.
    const double fitted = ScalaAdattata();
    zoom = std::min(zoom, kZoomMassimo);
    const QRectF before = DisplayRectF();
    const double r = Rapporto();
    const double scale = Scala();
    // The small tolerance lets a zoom that returns to the fit through rounding drop back to fitted
    // mode.
    if (zoom <= fitted + 1e-9) {
        FZoom = 0;
    } else {
        // The photo point under the anchor stays under it.
        const QPointF photoPoint = (anchor - before.topLeft()) * r / scale;
        FZoom = zoom;
        FOrigine = anchor - photoPoint * zoom / r;
        LimitaOrigine();
    }
    AggiornaCursore();
    update();
    emit VistaCambiata();
    emit ZoomCambiato();
}

void TImageArea::ZoomAt(double factor, QPointF anchor) {
    // The factor is relative to the current scale: fitted at 0.36 with 1.25 asks for 0.45.
    ImpostaZoom(Scala() * factor, anchor);
}

void TImageArea::UnoAUno(QPointF anchor) {
    ImpostaZoom(1.0, anchor);
}

void TImageArea::Adatta() {
    // Already fitted: nothing changes and no signal is sent.
    if (FZoom == 0)
        return;
    FZoom = 0;
    AggiornaCursore();
    update();
    emit VistaCambiata();
    emit ZoomCambiato();
}

void TImageArea::LimitaOrigine() {
    // A side smaller than the area is centred; a larger one leaves no margin at either end.
    const QSizeF shown = DisplayRectF().size();
    // Origin, extent and area are in logical pixels. Example: 3000 wide in 800 keeps the origin
    // between -2200 and 0; 500 wide in 800 puts it at 150.
    const auto limit = [](double origin, double extent, double area) {
        if (extent <= area)
            return (area - extent) / 2;
        return std::clamp(origin, area - extent, 0.0);
    };
    FOrigine = QPointF(limit(FOrigine.x(), shown.width(), width()),
                       limit(FOrigine.y(), shown.height(), height()));
}

void TImageArea::AggiornaCursore() {
    if (FZoom > 0)
        setCursor(FTrascinando ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        unsetCursor();
}

void TImageArea::paintEvent(QPaintEvent*) {
    // A ratio change first seen here refits the zoom before drawing.
    VerificaRapporto();
    if (FPicture.isNull()) {
        if (!FMessaggio.isEmpty()) {
            QPainter p(this);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(rect().adjusted(16, 16, -16, -16),
                       Qt::AlignCenter | Qt::TextWordWrap, FMessaggio);
        }
        return;
    }
    QPainter p(this);
    DisegnaFoto(p);
    if (!FDanno.isEmpty())
        DisegnaDanno(p);
}

void TImageArea::DisegnaFoto(QPainter& p) {
    p.save();
    const QRectF target = DisplayRectF();
    const double r = Rapporto();
    const QSizeF device = target.size() * r;
    // When the target matches the picture's size, it is drawn unscaled at rounded device
    // coordinates, with no resampling.
    if (std::abs(device.width() - FPicture.width()) < 0.01 &&
        std::abs(device.height() - FPicture.height()) < 0.01) {
        // Pixel for pixel: drawn in device pixels.
        p.scale(1 / r, 1 / r);
        p.drawImage(QPointF(std::round(target.x() * r), std::round(target.y() * r)), FPicture);
        p.restore();
        return;
    }
    // Only the visible part of the picture is scaled.
    const QRectF visible = target.intersected(QRectF(rect()));
    if (!visible.isEmpty()) {
        // Picture pixels per logical pixel; the source rectangle covers just the visible part, so
        // a large zoomed picture is never scaled whole.
        const double sx = FPicture.width() / target.width();
        const double sy = FPicture.height() / target.height();
        const QRectF source((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                            visible.width() * sx, visible.height() * sy);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(visible, FPicture, source);
    }
    p.restore();
}

QRect TImageArea::RigaDanno() const {
    // One line of text with 8 pixels of padding.
    const int h = fontMetrics().height() + 8;
    return QRect(0, height() - h, width(), h);
}

void TImageArea::DisegnaDanno(QPainter& p) {
    // A line across the bottom of the area, over the photo: what is shown is only what could be
    // decoded, and the user must not take grey or smeared parts for the photo.
    const QRect riga = RigaDanno();
    p.fillRect(riga, QColor(0xFF, 0xF4, 0xCE, 235));
    p.setPen(QColor(0xC0, 0x90, 0x20));
    p.drawLine(riga.topLeft(), riga.topRight());
    p.setPen(QColor(0x70, 0x40, 0x00));
    p.drawText(riga.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
               FDanno);
}

void TImageArea::AggiornaDanno() {
    FDanno = zsv::imaging::damageOf(FPicture);
    setToolTip(FDanno);
}

bool TImageArea::event(QEvent* event) {
    // A move to a screen of another ratio.
    if (event->type() == QEvent::ScreenChangeInternal)
        QMetaObject::invokeMethod(this, &TImageArea::VerificaRapporto, Qt::QueuedConnection);
    return QWidget::event(event);
}

void TImageArea::VerificaRapporto() {
    const double r = Rapporto();
    if (r == FRapporto)
        return;
    // The first ratio recorded only sets the reference: no refit and no signal.
    const bool prima = FRapporto == 0;
    FRapporto = r;
    if (prima)
        return;
    RiadattaZoom();
    update();
    emit VistaCambiata();
}

void TImageArea::RiadattaZoom() {
    // A zoom no larger than the fit falls back to the fit; a larger one keeps its origin inside.
    if (FZoom <= 0)
        return;
    if (FZoom <= ScalaAdattata())
        FZoom = 0;
    else
        LimitaOrigine();
    AggiornaCursore();
}

void TImageArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Recording the ratio here keeps the next paint from taking the resize for a ratio change.
    FRapporto = Rapporto();
    RiadattaZoom();
    emit VistaCambiata();
}

void TImageArea::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units; each multiplies the scale by 1.25, so -1 gives 0.8, and
    // fractional steps give fractional powers.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || FPhotoSize.isEmpty()) {
        // Ignored, the event goes on to the parent.
        event->ignore();
        return;
    }
    ZoomAt(std::pow(1.25, steps), event->position());
    event->accept();
}

void TImageArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // A second double click goes back to fitted.
    if (FZoom == 1.0)
        Adatta();
    else
        UnoAUno(event->position());
}

void TImageArea::mousePressEvent(QMouseEvent* event) {
    // Dragging only starts when zoomed; a fitted view has nothing to pan.
    if (event->button() == Qt::LeftButton && FZoom > 0) {
        FTrascinando = true;
        FTrascina = event->position();
        AggiornaCursore();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TImageArea::mouseMoveEvent(QMouseEvent* event) {
    if (!FTrascinando)
        return QWidget::mouseMoveEvent(event);
    // The origin moves by the pointer's logical movement since the last event, then is kept inside
    // the limits.
    FOrigine += event->position() - FTrascina;
    FTrascina = event->position();
    LimitaOrigine();
    update();
    emit VistaCambiata();
}

void TImageArea::mouseReleaseEvent(QMouseEvent* event) {
    if (FTrascinando && event->button() == Qt::LeftButton) {
        FTrascinando = false;
        AggiornaCursore();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
