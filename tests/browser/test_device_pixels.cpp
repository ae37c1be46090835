// The grid at the platform's own scale and, in a second run under QT_SCALE_FACTOR=2, at two
// device pixels a pixel: a panel's picture is drawn pixel for pixel from a picture as sharp as a
// thumbnail made at that size, and at 100 % it is the thumbnail as before.
#include "RighePannello.h"
#include "browser/PanelDelegate.h"
#include "browser/PhotoGridModel.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/Thumbnail.h"
#include "platform/PageBuffer.h"
#include "support/DevicePixels.h"

#include <QFileInfo>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

bool attendiCompletate(TThumbnailLoader& loader) {
    QSignalSpy spy(&loader, &TThumbnailLoader::Avanzamento);
    while (loader.Completate() < loader.Richieste() || loader.Richieste() == 0)
        if (!spy.wait(20000))
            return false;
    return true;
}

} // namespace

TEST(DevicePixels, APanelsPictureIsAsSharpAsAThumbnailMadeAtItsDeviceSize) {
    const double scala = expectedScale();
    QTemporaryDir dir;
    // 2560 x 1920 in cells of 16: the thumbnail (160 x 120) holds cells of one pixel, the
    // picture at two device pixels a pixel cells of two.
    const QString foto = dir.filePath(QStringLiteral("scacchi.jpg"));
    const QImage originale = checkerboard(QSize(2560, 1920), 16);
    ASSERT_TRUE(originale.save(foto, "jpeg", 95));

    zsv::PageBuffer buffer;
    riempiRighePannello(buffer, {QStringLiteral("A0")});
    TPhotoGridModel model(buffer);
    TThumbnailLoader loader;
    TPanelDelegate delegate(
        buffer, [&](int) { return foto; }, loader);
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(1000, 140);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.devicePixelRatio(), scala); // the run is at the scale it was started for
    QCoreApplication::processEvents();         // the first paint asks for the thumbnail
    ASSERT_TRUE(attendiCompletate(loader));
    // The file beside the photo is the designed thumbnail whatever the scale.
    EXPECT_EQ(QImage(zsv::imaging::GetFileMiniatura(foto), "jpeg").size(), QSize(160, 120));

    const QImage schermo = view.viewport()->grab().toImage();
    ASSERT_EQ(schermo.devicePixelRatio(), scala);
    const QRect pannello = view.visualRect(model.index(0));
    // The thumbnail area of a 160 x 120 picture in its 180 x 120 box, in device pixels.
    const QSize dispositivo(int(160 * scala), int(120 * scala));
    const QRect area(QPoint(int((pannello.left() + 14) * scala), int((pannello.top() + 4) * scala)),
                     dispositivo);
    const QImage disegnata = schermo.copy(area);
    const TThumbnailLoader::Vista vista = loader.Miniatura(foto, scala);
    ASSERT_EQ(vista.Esito, TThumbnailLoader::Stato::Pronta);
    EXPECT_EQ(vista.Dimensione, QSize(160, 120));
    EXPECT_EQ(vista.Immagine.size(), dispositivo); // no upscaling
    if (scala == 1.0) {
        // At 100 % the panel draws the thumbnail itself, as before.
        EXPECT_EQ(meanDifference(disegnata, vista.Immagine), 0.0);
        return;
    }
    // A thumbnail made at the device size, and the designed one blown up to it.
    const QImage nitida =
        originale.scaled(dispositivo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage sfocata =
        QImage(zsv::imaging::GetFileMiniatura(foto), "jpeg")
            .scaled(dispositivo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double daNitida = meanDifference(disegnata, nitida);
    EXPECT_LT(daNitida, 8.0);
    // The measure tells the two apart: the blown-up thumbnail is far from the sharp one.
    EXPECT_GT(meanDifference(sfocata, nitida), 4 * std::max(daNitida, 8.0));
}

TEST(DevicePixels, ASmallPhotoHasNoSharperPictureThanItsThumbnail) {
    const double scala = expectedScale();
    QTemporaryDir dir;
    const QString foto = dir.filePath(QStringLiteral("piccola.jpg"));
    ASSERT_TRUE(checkerboard(QSize(150, 100), 10).save(foto, "jpeg", 95));
    TThumbnailLoader loader;
    loader.Miniatura(foto, scala);
    ASSERT_TRUE(attendiCompletate(loader));
    const TThumbnailLoader::Vista vista = loader.Miniatura(foto, scala);
    ASSERT_EQ(vista.Esito, TThumbnailLoader::Stato::Pronta);
    // The photo is its own thumbnail: there is nothing sharper to decode, nor asked again.
    EXPECT_EQ(vista.Immagine.size(), QSize(150, 100));
    EXPECT_EQ(vista.Immagine.devicePixelRatio(), 1.0);
    EXPECT_EQ(loader.Richieste(), 1);
}
