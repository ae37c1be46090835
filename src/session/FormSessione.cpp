#include "session/FormSessione.h"

#include "session/QKSQrCode.h"
#include "ui/WindowPlacement.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

// Shows its picture centred at natural size; a picture larger than the box is scaled down to
// fit, keeping its proportions.  Never enlarged.
class TFormSessione::PictureBox : public QWidget {
public:
    using QWidget::QWidget;

    void setPicture(const QImage& picture) {
        picture_ = picture;
        update();
    }
    const QImage& picture() const { return picture_; }

    QRect pictureRect() const {
        if (picture_.isNull())
            return {};
        QSize s = picture_.size();
        if (s.width() > width() || s.height() > height())
            s.scale(size(), Qt::KeepAspectRatio);
        return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(), picture_);
    }

private:
    QImage picture_;
};

namespace {

QFont tahoma(int pixels) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    return f;
}

} // namespace

TFormSessione::TFormSessione(QWidget* owner, const QIcon& icon) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Sessione"));
    setWindowIcon(icon);
    setFont(tahoma(13));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(784, 561);

    LabelHint = new QLabel(
        QStringLiteral(
            "Inquadra il QRCode con la app ZolScan per accoppiare il dispositivo con il Viewer"),
        this);
    LabelHint->setObjectName(QStringLiteral("LabelHint"));
    LabelHint->setAlignment(Qt::AlignCenter);
    LabelHint->setFont(tahoma(20));
    LabelHint->setFixedHeight(24);
    // A long hint is cut at the edges rather than widening the window.
    LabelHint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    Image = new PictureBox(this);
    Image->setObjectName(QStringLiteral("Image"));

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setFixedHeight(56);

    // The panel is pinned to the bottom edge, so the button stays there on resizing.
    ButtonChiudi = new QPushButton(QStringLiteral("Chiudi"), PanelBottom);
    ButtonChiudi->setObjectName(QStringLiteral("ButtonChiudi"));
    ButtonChiudi->setGeometry(352, 14, 80, 28);
    connect(ButtonChiudi, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(LabelHint);
    layout->addWidget(Image, 1);
    layout->addWidget(PanelBottom);
}

TFormSessione::~TFormSessione() = default;

void TFormSessione::DrawQrCode(const QString& AText) {
    setWindowTitle(AText);
    Image->setPicture(CreaBitmapQrCode(AText, 10));
}

QImage TFormSessione::Picture() const {
    return Image->picture();
}

QRect TFormSessione::PictureRect() const {
    return Image->pictureRect();
}

void TFormSessione::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, not on the owner as a dialog would be; again once the frame is
    // known.
    if (!event->spontaneous())
        zsv::CentraSulDesktop(this);
}
