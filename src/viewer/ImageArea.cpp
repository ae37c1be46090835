#include "viewer/ImageArea.h"

#include <QPainter>

TImageArea::TImageArea(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void TImageArea::SetPicture(const QImage& picture, QSize photoSize) {
    FPicture = picture;
    FPhotoSize = photoSize;
    update();
}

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

QRect TImageArea::DisplayRect() const {
    const QSize s = DimensioneVisualizzata(FPhotoSize, size());
    return QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void TImageArea::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(DisplayRect(), FPicture);
}
