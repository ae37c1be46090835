#include "qks/QKSTabX.h"
#include "qks/QKSUser.h"
#include "support/Installation.h"
#include "ui/DataModuleMedia.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testsupport;

TEST(ImageArea, DisplaySizes) {
    const struct {
        QSize photo, shown;
    } cases[] = {
        {{4000, 3000}, {656, 492}}, {{400, 300}, {400, 300}}, {{3000, 4000}, {378, 505}},
        {{656, 505}, {656, 505}},   {{2000, 500}, {656, 164}}, {{500, 2000}, {126, 505}},
        {{700, 600}, {589, 505}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TImageArea::DimensioneVisualizzata(c.photo, {656, 505}), c.shown) << c.photo.width();
    TImageArea area;
    area.resize(656, 505);
    area.SetPicture(QImage(40, 30, QImage::Format_RGB32), {4000, 3000});
    EXPECT_EQ(area.DisplayRect(), QRect(0, 6, 656, 492));
    area.SetPicture(QImage(400, 300, QImage::Format_RGB32), {400, 300});
    EXPECT_EQ(area.DisplayRect(), QRect(128, 102, 400, 300));
}

namespace {
class Viewer : public ::testing::Test {
protected:
    Viewer() : conn(inst.archive().connect()) {
        user.ConnettiDB(inst.userDb().connectionString());
        user.SetCodiceUtente(1);
        store.SetDatabase(&conn);
        for (int i = 1; i <= 3; ++i)
            writeQuadrantJpeg(file(i), QSize(64 * i, 48));
    }
    QString file(int i) const { return inst.scanDir() + QStringLiteral("/f%1.jpg").arg(i); }
    QString stored() { return store.GetParametroTesto(QStringLiteral("ZolScanViewer_Foto_Ridimensionamento"), 1); }
    Installation inst;
    fb::Database conn;
    TQKSUser user;
    TQKSTabX store;
};
} // namespace

TEST_F(Viewer, NoStoredStateOpensAtDesignSizeAndTheButtonStoresTheChoice) {
    TFormFoto f;
    f.SetQKSUser(&user);
    f.SetQKSTabX(&store);
    f.LoadImmagine(file(1));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("f1.jpg"));
    QTimer::singleShot(100, &f, [&] {
        EXPECT_FALSE(f.isMaximized());
        EXPECT_EQ(f.size(), QSize(784, 561));
        EXPECT_EQ(f.ButtonRidimensionamento->defaultAction(), f.ActionIngrandisci);
        EXPECT_EQ(stored(), QString());
        f.ButtonRidimensionamento->click();
        QTimer::singleShot(50, &f, [&] {
            EXPECT_TRUE(f.isMaximized());
            EXPECT_EQ(f.ButtonRidimensionamento->toolTip(), QStringLiteral("Riduci"));
            f.close();
        });
    });
    f.ShowModal();
    EXPECT_EQ(stored(), QStringLiteral("1"));
}

TEST_F(Viewer, StoredStateOneOpensMaximisedAndReduceStoresTwo) {
    store.SetParametroTesto(QStringLiteral("ZolScanViewer_Foto_Ridimensionamento"), QStringLiteral("1"), 1);
    TFormFoto f;
    f.SetQKSUser(&user);
    f.SetQKSTabX(&store);
    f.LoadImmagine(file(2));
    QTimer::singleShot(100, &f, [&] {
        EXPECT_TRUE(f.isMaximized());
        EXPECT_EQ(f.ButtonRidimensionamento->defaultAction(), f.ActionRiduci);
        const QIcon nine = TDataModuleMedia::Instance()->Icon(TDataModuleMedia::IcoRiduci);
        EXPECT_EQ(f.ButtonRidimensionamento->icon().pixmap(16).toImage(), nine.pixmap(16).toImage());
        f.ButtonRidimensionamento->click();
        QTimer::singleShot(50, &f, [&] {
            EXPECT_FALSE(f.isMaximized());
            EXPECT_EQ(f.ButtonRidimensionamento->toolTip(), QStringLiteral("Ingrandisci"));
            // One action at a time: no menu of both on the button.
            EXPECT_EQ(f.ButtonRidimensionamento->actions().size(), 1);
            f.close();
        });
    });
    f.ShowModal();
    EXPECT_EQ(stored(), QStringLiteral("2"));
}

TEST_F(Viewer, CaptionsCycleOverTheListAndAnUnreadableFileIsSkipped) {
    const QStringList files{file(1), file(2), file(3)};
    TFormFoto f;
    f.LoadImmagini(&files);
    EXPECT_TRUE(f.TimerSkip.isActive());
    EXPECT_EQ(f.TimerSkip.interval(), 2000);
    QStringList captions{f.windowTitle()};
    for (int i = 0; i < 3; ++i) {
        f.TimerSkipTimer();
        captions << f.windowTitle();
    }
    EXPECT_EQ(captions, (QStringList{"f1.jpg", "f2.jpg", "f3.jpg", "f1.jpg"}));
    // The picture is shown from the photo's own size.
    EXPECT_EQ(f.Image->PhotoSize(), QSize(64, 48));

    const QStringList one{file(2)};
    TFormFoto g;
    g.LoadImmagini(&one);
    g.TimerSkipTimer();
    EXPECT_EQ(g.windowTitle(), QStringLiteral("f2.jpg"));
    // A file that cannot be read: an error, and what was shown stays.
    QFile bad(file(3));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("x");
    bad.close();
    EXPECT_THROW(g.LoadImmagine(file(3)), std::exception);
    EXPECT_EQ(g.windowTitle(), QStringLiteral("f2.jpg"));
}

TEST_F(Viewer, LargePhotosAreDecodedNoLargerThanShown) {
    const QString big = inst.scanDir() + QStringLiteral("/grande.jpg");
    writeQuadrantJpeg(big, QSize(4000, 3000), 80);
    TFormFoto f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.LoadImmagine(big);
    EXPECT_EQ(f.Image->PhotoSize(), QSize(4000, 3000));
    // First the 1/8-scale picture, then one decoded at the smallest DCT scale that covers the
    // shown size and shrunk to exactly that size.
    EXPECT_EQ(f.Image->PictureSize(), QSize(500, 375));
    if (!f.ImmagineCompletaMostrata()) {
        QSignalSpy full(&f, &TFormFoto::ImmagineCompleta);
        ASSERT_TRUE(full.wait(20000));
    }
    const QSize shown = TImageArea::DimensioneVisualizzata({4000, 3000}, f.Image->size());
    EXPECT_EQ(f.Image->DisplayRect().size(), shown);
    EXPECT_EQ(f.Image->PictureSize(), shown);
}
