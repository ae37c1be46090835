#pragma once
// Shows one picture centred, shrunk to fit keeping its proportions, never enlarged.
#include <QImage>
#include <QWidget>

class TImageArea : public QWidget {
    Q_OBJECT
public:
    explicit TImageArea(QWidget* parent = nullptr);
    // The picture to draw and the size of the photo it shows (the picture may have been
    // decoded smaller than the photo; the shown size is computed from the photo's).
    void SetPicture(const QImage& picture, QSize photoSize);
    QSize PhotoSize() const { return FPhotoSize; }
    QSize PictureSize() const { return FPicture.size(); }
    // Where the picture is drawn in the current area.
    QRect DisplayRect() const;

    // The size a photo is shown at in an area: its own when it fits, else the largest that fits.
    static QSize DimensioneVisualizzata(QSize photo, QSize area);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage FPicture;
    QSize FPhotoSize;
};
