// The photo window at the platform's own scale and, in a second run under QT_SCALE_FACTOR=2, at
// two device pixels a pixel: the fitted picture has the device size and is drawn pixel for pixel;
// 1:1 ("100%") is one photo pixel a device pixel.
#include "support/DevicePixels.h"
#include "support/Installation.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"
#include "viewer/ViewIndicator.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
constexpr int kWaitMs = 20000;

bool attendiCompleta(TFormFoto& f) {
    if (f.ImmagineCompletaMostrata())
        return true;
    QSignalSpy spy(&f, &TFormFoto::ImmagineCompleta);
    return spy.wait(kWaitMs);
}

// The device pixels the area shows where the photo is drawn, and the part of the picture that
// should be there.
double scartoDalDisegno(TImageArea& area) {
    // The zoom indicator over the photo is not part of it.
    for (QWidget* figlio : area.findChildren<QWidget*>())
        figlio->hide();
    const QImage schermo = area.grab().toImage();
    const double r = area.Rapporto();
    const QRectF mostrata = area.DisplayRectF().intersected(QRectF(area.rect()));
    const QRect dispositivo(int(std::round(mostrata.x() * r)), int(std::round(mostrata.y() * r)),
                            int(std::round(mostrata.width() * r)),
                            int(std::round(mostrata.height() * r)));
    const QRectF tutta = area.DisplayRectF();
    const QPoint origine(int(std::round((mostrata.x() - tutta.x()) * r)),
                         int(std::round((mostrata.y() - tutta.y()) * r)));
    return meanDifference(schermo.copy(dispositivo),
                          area.Picture().copy(QRect(origine, dispositivo.size())));
}
} // namespace

TEST(DevicePixels, ThePhotoWindowFitsAndDrawsThePhotoAtDevicePixels) {
    const double scala = expectedScale();
    QTemporaryDir dir;
    const QString foto = dir.filePath(QStringLiteral("grande.jpg"));
    writeQuadrantJpeg(foto, QSize(2400, 1800), 90);
    TFormFoto f;
    f.LoadImmagine(foto);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_EQ(f.devicePixelRatio(), scala); // the run is at the scale it was started for
    ASSERT_TRUE(attendiCompleta(f));
    TImageArea& area = *f.Image;
    EXPECT_EQ(area.AreaDispositivo(), area.size() * scala);
    // The designed rule applied to the area's device pixels: no upscaling on screen.
    const QSize atteso = TImageArea::DimensioneVisualizzata({2400, 1800}, area.AreaDispositivo());
    EXPECT_EQ(area.PictureSize(), atteso);
    EXPECT_EQ(area.DisplayRectF().size() * scala, QSizeF(atteso));
    EXPECT_EQ(scartoDalDisegno(area), 0.0);
    EXPECT_EQ(f.Indicatore->Text(),
              zsv::viewer::ViewIndicator::ScaleText(double(atteso.width()) / 2400));

    // 1:1: one photo pixel a device pixel, and "100%".
    area.UnoAUno(QRectF(area.rect()).center());
    EXPECT_DOUBLE_EQ(area.Scala(), 1.0);
    EXPECT_EQ(f.Indicatore->Text(), QStringLiteral("100%"));
    EXPECT_EQ(area.DisplayRectF().size() * scala, QSizeF(2400, 1800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.PictureSize() == QSize(2400, 1800); }, kWaitMs));
    EXPECT_EQ(scartoDalDisegno(area), 0.0);
    f.close();
}

// Run by its own ctest entry on two offscreen screens, at 100 % and at 200 % (two-screens.json).
TEST(TwoScreens, AWindowMovedToAScreenOfAnotherRatioGetsAPictureForIt) {
    const QList<QScreen*> schermi = QGuiApplication::screens();
    QScreen* doppio = nullptr;
    for (QScreen* s : schermi)
        if (s->devicePixelRatio() == 2.0)
            doppio = s;
    if (schermi.size() < 2 || !doppio)
        GTEST_SKIP() << "needs the two screens of two-screens.json";
    QTemporaryDir dir;
    const QString foto = dir.filePath(QStringLiteral("grande.jpg"));
    writeQuadrantJpeg(foto, QSize(2400, 1800), 90);
    TFormFoto f;
    f.LoadImmagine(foto);
    f.move(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(50, 50));
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(attendiCompleta(f));
    TImageArea& area = *f.Image;
    const double prima = area.Rapporto();
    const QSize primaImmagine = area.PictureSize();
    // Onto the other screen.
    QScreen* altro = prima == 2.0 ? schermi.value(schermi.indexOf(doppio) == 0 ? 1 : 0) : doppio;
    f.windowHandle()->setScreen(altro);
    f.move(altro->geometry().topLeft() + QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.Rapporto() == altro->devicePixelRatio(); }, kWaitMs));
    QTest::qWait(200);
    ASSERT_EQ(area.Rapporto(), altro->devicePixelRatio()) << "the window went back to its screen";
    const QSize atteso = TImageArea::DimensioneVisualizzata({2400, 1800}, area.AreaDispositivo());
    ASSERT_NE(atteso, primaImmagine);
    const bool arrivata = QTest::qWaitFor([&] { return area.PictureSize() == atteso; }, kWaitMs);
    ASSERT_TRUE(arrivata) << "picture " << area.PictureSize().width() << "x"
                          << area.PictureSize().height() << ", expected " << atteso.width() << "x"
                          << atteso.height() << ", device area " << area.AreaDispositivo().width()
                          << "x" << area.AreaDispositivo().height() << ", ratio "
                          << area.Rapporto();
    EXPECT_TRUE(f.ImmagineCompletaMostrata());
    EXPECT_EQ(scartoDalDisegno(area), 0.0);
    f.close();
}
