#pragma once
// Shows one photo.  Fitted (the designed rule): centred, shrunk to fit keeping its proportions,
// never enlarged.  Zoomed on demand: the wheel zooms around the pointer, a double click toggles
// 1:1 at the pointer, dragging pans.  The picture drawn may be decoded smaller than the photo:
// positions are computed from the photo's own size, and the window asks for a sharper picture
// when the view needs one (VistaCambiata).  Everything is measured in device pixels, so that on a
// screen of 150 or 200 % the photo is as sharp as the screen allows: the designed rule fits the
// photo to the area's device pixels, 1:1 (100 %) is one photo pixel a device pixel, and a picture
// of the size shown is drawn pixel for pixel.  A move to a screen of another ratio is a change of
// the view.  Window thread only.
//
// A photo that could not be shown leaves the area with a message instead of a picture.  A
// damaged photo (its picture carries the damage, zsv::imaging::damageOf) is shown as decoded with
// a line across the bottom of the area saying what is wrong, repeated as the area's tool tip.
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QWidget>

class TImageArea : public QWidget {
    Q_OBJECT
public:
    explicit TImageArea(QWidget* parent = nullptr);

    // A new photo: its picture and its own size; the view goes back to fitted.
    void SetPicture(const QImage& picture, QSize photoSize);
    // A sharper (or exactly fitted) picture of the photo shown; the view stays.
    void ReplacePicture(const QImage& picture);
    // No photo: the message is shown in its place (empty: a blank area).
    void SetMessaggio(const QString& messaggio);
    const QString& Messaggio() const { return FMessaggio; }
    // What is wrong with the photo shown ("Foto danneggiata: dati incompleti"); empty when
    // nothing is.
    const QString& Danno() const { return FDanno; }
    // Where the line with the damage is drawn.
    QRect RigaDanno() const;
    // The area in device pixels, and device pixels a pixel.
    QSize AreaDispositivo() const;
    double Rapporto() const { return devicePixelRatio(); }
    QSize PhotoSize() const { return FPhotoSize; }
    QSize PictureSize() const { return FPicture.size(); }
    const QImage& Picture() const { return FPicture; }

    // Where the photo is drawn in the current area (may reach beyond it when zoomed), in the
    // widget's coordinates, and the same rounded to whole pixels.
    QRectF DisplayRectF() const;
    QRect DisplayRect() const { return DisplayRectF().toRect(); }
    // Device pixels per photo pixel in the current view.
    double Scala() const;
    bool Ingrandita() const { return FZoom > 0; }

    // Zooms by the factor around a point of the area; back to fitted when it would show the
    // photo no larger than fitted.  At most 8 device pixels a photo pixel.
    void ZoomAt(double factor, QPointF anchor);
    // 1:1 with the photo point under the anchor kept in place.
    void UnoAUno(QPointF anchor);
    void Adatta();

    // The size a photo is shown at in an area: its own when it fits, else the largest that fits.
    static QSize DimensioneVisualizzata(QSize photo, QSize area);
    static constexpr double kZoomMassimo = 8.0;

signals:
    // Zoom, pan or size changed.
    void VistaCambiata();
    // The user changed the zoom (also back to fitted).
    void ZoomCambiato();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double ScalaAdattata() const;
    void ImpostaZoom(double zoom, QPointF anchor);
    void LimitaOrigine();
    // After the area or the screen changed: the zoom kept, or back to the fit.
    void RiadattaZoom();
    void AggiornaCursore();

    // The ratio the view was last laid out for: a new one is a change of the view.
    void VerificaRapporto();
    void DisegnaFoto(QPainter& p);
    void DisegnaDanno(QPainter& p);
    void AggiornaDanno();

    QImage FPicture;
    QSize FPhotoSize;
    QString FMessaggio;
    QString FDanno;
    double FRapporto = 0;
    double FZoom = 0;  // 0: fitted
    QPointF FOrigine;  // top-left of the zoomed photo in the area
    QPointF FTrascina; // last pointer position of a drag
    bool FTrascinando = false;
};
