/*
 * Drives the photo window TFormFoto and its TImageArea through fitted sizes, the stored resize
 * state, list cycling, progressive decoding, keyboard handling and the position and zoom
 * indicator. The Viewer fixture builds an installation, connects a user and a settings store to
 * its databases and writes three small JPEGs. memoria ties a window's resize state to that store.
 * Arrow presses are observed as change-photo messages on the default TMessageManager. Keys go to
 * whichever widget holds focus, so tests make the window active before pressing.
 */
#include "platform/MessageManager.h"
#include "qks/QKSTabX.h"
#include "qks/QKSUser.h"
#include "support/Installation.h"
#include "ui/DataModuleMedia.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"
#include "viewer/ViewIndicator.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;

TEST(ImageArea, DisplaySizes) {
    const struct {
        QSize photo, shown;
    } cases[] = {
        {{4000, 3000}, {656, 492}}, {{400, 300}, {400, 300}}, {{3000, 4000}, {378, 505}},
        {{656, 505}, {656, 505}},   {{2000, 500}, {656, 164}}, {{500, 2000}, {126, 505}},
        {{700, 600}, {589, 505}},
    };
    // The fit keeps the aspect ratio using the smaller of the two ratios, never enlarges, and the
    // listed cases round down. For example, 3000 x 4000 uses 505 / 4000 = 0.12625, giving 378.75
    // wide, shown as 378; 700 x 600 uses 505 / 600, giving 589.17, shown as 589.
    for (const auto& c : cases)
        EXPECT_EQ(TImageArea::DimensioneVisualizzata(c.photo, {656, 505}), c.shown) << c.photo.width();
    TImageArea area;
    area.resize(656, 505);
    // The rect follows the photo size passed in, not the 40 x 30 picture. It is 656 x 492, centred
    // vertically at (505 - 492) / 2 = 6.5, which becomes 6.
    area.SetPicture(QImage(40, 30, QImage::Format_RGB32), {4000, 3000});
    EXPECT_EQ(area.DisplayRect(), QRect(0, 6, 656, 492));
    // A photo smaller than the area is not enlarged: 400 x 300 is centred at (656 - 400) / 2 = 128
    // and (505 - 300) / 2 = 102.
    area.SetPicture(QImage(400, 300, QImage::Format_RGB32), {400, 300});
    EXPECT_EQ(area.DisplayRect(), QRect(128, 102, 400, 300));
}

namespace {
class Viewer : public ::testing::Test {
protected:
    // Members are built in declaration order, so inst exists before conn is opened on its archive.
    // The user is connected to the installation's user database with code 1, and store reads and
    // writes through conn.
    Viewer() : conn(inst.archive().connect()) {
        user.ConnettiDB(inst.userDb().connectionString());
        user.SetCodiceUtente(1);
        store.SetDatabase(&conn);
        for (int i = 1; i <= 3; ++i)
            writeQuadrantJpeg(file(i), QSize(64 * i, 48));
    }
    QString file(int i) const { return inst.scanDir() + QStringLiteral("/f%1.jpg").arg(i); }
    // Empty when nothing has been stored; the tests compare against QString() for that case.
    QString stored() { return store.GetParametroTesto(QStringLiteral("ZolScanViewer_Foto_Ridimensionamento"), 1); }
    // The window's size kept in the settings store, as the main window keeps it.
    void memoria(TFormFoto& f) {
        // Passes the stored state as a number (empty text gives 0) and a callback that writes each
        // new state back as text. The tests see 1 after maximising and 2 after reducing.
        f.SetMemoriaRidimensionamento(stored().toInt(), [this](qint16 stato) {
            store.SetParametroTesto(QStringLiteral("ZolScanViewer_Foto_Ridimensionamento"),
                                    QString::number(stato), 1);
        });
    }
    Installation inst;
    fb::Database conn;
    TQKSUser user;
    TQKSTabX store;
};
} // namespace

TEST_F(Viewer, NoStoredStateOpensAtDesignSizeAndTheButtonStoresTheChoice) {
    TFormFoto f;
    memoria(f);
    f.LoadImmagine(file(1));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("f1.jpg"));
    // ShowModal blocks until the window closes, so the checks are queued beforehand on timers
    // owned by the window, and they end by closing it. The stored value is read after the modal
    // loop returns.
    QTimer::singleShot(100, &f, [&] {
        EXPECT_FALSE(f.isMaximized());
        // With no stored state the window opens at 784 x 561, not maximised, and nothing is stored
        // until the button is clicked.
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
    memoria(f);
    f.LoadImmagine(file(2));
    QTimer::singleShot(100, &f, [&] {
        EXPECT_TRUE(f.isMaximized());
        EXPECT_EQ(f.ButtonRidimensionamento->defaultAction(), f.ActionRiduci);
        const QIcon nine = TDataModuleMedia::Instance()->Icon(TDataModuleMedia::IcoRiduci);
        // Icons cannot be compared directly, so both are rendered at 16 pixels and the images are
        // compared.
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
    // A list starts the advance timer at 2000 ms. The test calls TimerSkipTimer directly instead
    // of waiting, and the fourth caption shows that it wraps to the first file.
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
    // The window was never shown and the failed load throws; the caption keeps the last photo that
    // loaded.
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
    // The full picture may already be shown by now. Waiting on the signal only when it is not
    // avoids missing a signal that fired earlier.
    if (!f.ImmagineCompletaMostrata()) {
        QSignalSpy full(&f, &TFormFoto::ImmagineCompleta);
        ASSERT_TRUE(full.wait(20000));
    }
    // The rule is applied to the area's actual size, so the check holds whatever size the area was
    // given.
    const QSize shown = TImageArea::DimensioneVisualizzata({4000, 3000}, f.Image->size());
    EXPECT_EQ(f.Image->DisplayRect().size(), shown);
    EXPECT_EQ(f.Image->PictureSize(), shown);
}

namespace {
// The key as the user types it: to the widget that has the focus.
void press(QWidget& window, int key, Qt::KeyboardModifiers mods = {}) {
    // Falls back to the window itself when no widget has focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, Qt::Key(key), mods);
}

// Keys go to the focus widget, so tests wait until the window is active before pressing any.
bool showActive(QWidget& w) {
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// Returns the text before the first separator, so "7 / 24  ·  50%" gives "7 / 24".
QString position(const TFormFoto& f) {
    return f.Indicatore->Text().section(QStringLiteral("  ·  "), 0, 0);
}
} // namespace

TEST_F(Viewer, F11TogglesFullScreenAndEscapeLeavesItBeforeClosing) {
    TFormFoto f;
    memoria(f);
    f.LoadImmagine(file(1));
    ASSERT_TRUE(showActive(f));
    press(f, Qt::Key_F11);
    EXPECT_TRUE(f.isFullScreen());
    press(f, Qt::Key_F11);
    EXPECT_FALSE(f.isFullScreen());
    EXPECT_TRUE(f.isVisible());

    // Full screen over a maximised window: Escape goes back to maximised, and only the next
    // Escape closes.  The caption stays the photo's name.
    f.showMaximized();
    press(f, Qt::Key_F11);
    EXPECT_TRUE(f.isFullScreen());
    press(f, Qt::Key_Escape);
    EXPECT_FALSE(f.isFullScreen());
    EXPECT_TRUE(f.isMaximized());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("f1.jpg"));
    press(f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    // The designed size state is the button's alone.
    EXPECT_EQ(stored(), QString());
}

TEST_F(Viewer, ThePositionShowsAndTheArrowsAlwaysAskTheOpener) {
    QList<quint16> sent;
    auto& bus = TMessageManager::DefaultManager();
    // Records the value of each change-photo message. It is unsubscribed at the end so the
    // captured local list is not used afterwards.
    const int id = bus.SubscribeToMessage<TChangeFotoMessage>(
        std::function<void(QObject*, const TChangeFotoMessage&)>(
            [&](QObject*, const TChangeFotoMessage& m) { sent << m.Value(); }));
    TFormFoto f;
    f.LoadImmagine(file(1));
    ASSERT_TRUE(showActive(f));
    // At the page's ends too: the opener decides that the photo stays, as the design has it.
    const struct {
        TPosizioneFoto pos;
        bool left, right;
        QString text;
    } cases[] = {
        {{0, 0}, true, true, QString()},
        {{1, 3}, true, true, QStringLiteral("1 / 3")},
        {{2, 3}, true, true, QStringLiteral("2 / 3")},
        {{3, 3}, true, true, QStringLiteral("3 / 3")},
        {{1, 1}, true, true, QStringLiteral("1 / 1")},
    };
    // Every case enables both arrows, so each round of two clicks and two keys expects two
    // previous and two next messages. Both lists are sorted, so only the counts are compared, not
    // the order.
    for (const auto& c : cases) {
        f.ImpostaPosizione(c.pos);
        const QString label = QStringLiteral("%1/%2").arg(c.pos.Indice).arg(c.pos.Totale);
        EXPECT_EQ(f.ImageArrowLeft->isEnabled(), c.left) << label.toStdString();
        EXPECT_EQ(f.ImageArrowRight->isEnabled(), c.right) << label.toStdString();
        // With no position the indicator has no "n / m" part, which is checked by the absence of
        // '/'.
        if (c.text.isEmpty())
            EXPECT_FALSE(f.Indicatore->Text().contains(u'/')) << label.toStdString();
        else
            EXPECT_EQ(position(f), c.text);
        sent.clear();
        QTest::mouseClick(f.ImageArrowLeft, Qt::LeftButton);
        QTest::mouseClick(f.ImageArrowRight, Qt::LeftButton);
        press(f, Qt::Key_Left);
        press(f, Qt::Key_Right);
        QList<quint16> expected;
        for (int i = 0; i < 2; ++i) {
            if (c.left)
                expected << TChangeFotoMessage::Precedente;
            if (c.right)
                expected << TChangeFotoMessage::Successiva;
        }
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected) << label.toStdString();
    }
    bus.Unsubscribe<TChangeFotoMessage>(id);
}

TEST_F(Viewer, TheZoomLevelShowsWhileItChanges) {
    // Fitted at half its size in the design area of 656 x 505.
    const QString big = inst.scanDir() + QStringLiteral("/doppia.jpg");
    // 1312 x 1010 is exactly twice the 656 x 505 area, so the fitted zoom is 50%.
    writeQuadrantJpeg(big, QSize(1312, 1010), 80);
    TFormFoto f;
    f.LoadImmagine(big);
    f.ImpostaPosizione({7, 24});
    ASSERT_TRUE(showActive(f));
    ASSERT_EQ(f.Image->size(), QSize(656, 505));
    EXPECT_TRUE(f.Indicatore->isVisible());
    EXPECT_EQ(f.Indicatore->Text(), QStringLiteral("7 / 24  ·  50%"));
    // Hidden first, so the next check shows that a zoom change brings the indicator back.
    f.Indicatore->hide();
    press(f, Qt::Key_1);
    EXPECT_EQ(f.Indicatore->Text(), QStringLiteral("7 / 24  ·  100%"));
    EXPECT_TRUE(f.Indicatore->isVisible());
    // Plus steps from 100% to 125%, and 0 returns to the fitted 50%.
    press(f, Qt::Key_Plus);
    EXPECT_EQ(f.Indicatore->Text(), QStringLiteral("7 / 24  ·  125%"));
    press(f, Qt::Key_0);
    EXPECT_EQ(f.Indicatore->Text(), QStringLiteral("7 / 24  ·  50%"));
    // The indicator never takes the mouse from the photo below it.
    EXPECT_TRUE(f.Indicatore->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It fades on its own.
    QSignalSpy faded(f.Indicatore, &zsv::viewer::ViewIndicator::Faded);
    ASSERT_TRUE(faded.wait(10000));
    EXPECT_FALSE(f.Indicatore->isVisible());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("doppia.jpg"));
}

TEST_F(Viewer, SpacePausesAndResumesTheList) {
    const QStringList files{file(1), file(2), file(3)};
    TFormFoto f;
    f.LoadImmagini(&files);
    ASSERT_TRUE(showActive(f));
    EXPECT_TRUE(f.TimerSkip.isActive());
    EXPECT_EQ(position(f), QStringLiteral("1 / 3"));
    // A button has the focus, as when the window opens: Space would press it.
    ASSERT_NE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr);
    press(f, Qt::Key_Space);
    EXPECT_TRUE(f.InPausa());
    EXPECT_FALSE(f.TimerSkip.isActive());
    // Pausing stops the timer and adds a note at the end of the indicator's text, which keeps the
    // indicator visible.
    EXPECT_TRUE(f.Indicatore->Text().endsWith(QStringLiteral("In pausa")));
    EXPECT_TRUE(f.Indicatore->isVisible());
    // Space paused the list; it did not press the focused button.
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMaximized());
    press(f, Qt::Key_Space);
    EXPECT_FALSE(f.InPausa());
    EXPECT_TRUE(f.TimerSkip.isActive());
    EXPECT_FALSE(f.Indicatore->Text().contains(QStringLiteral("In pausa")));
    f.TimerSkipTimer();
    EXPECT_EQ(position(f), QStringLiteral("2 / 3"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("f2.jpg"));

    // One photo: no advance, nothing to pause.
    TFormFoto g;
    g.LoadImmagine(file(1));
    // With a single photo there is no timer, so Pausa leaves the window unpaused.
    g.Pausa();
    EXPECT_FALSE(g.InPausa());
    EXPECT_FALSE(g.TimerSkip.isActive());
}

// Space in a window opened for one photo does nothing: whichever button has the focus, it is
// not pressed, no size is stored and the photo stays.
TEST_F(Viewer, SpaceWithoutAListPressesNoButton) {
    // Runs once with the resize button focused and once with the close button focused. A press of
    // either would show as a click, a maximised or hidden window, or a stored value.
    for (int pulsante = 0; pulsante < 2; ++pulsante) {
        TFormFoto g;
        memoria(g);
        g.LoadImmagine(file(1));
        ASSERT_TRUE(showActive(g));
        QAbstractButton* const b[] = {g.ButtonRidimensionamento, g.ButtonChiudi};
        b[pulsante]->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), b[pulsante]);
        QSignalSpy premuto(b[pulsante], &QAbstractButton::clicked);
        int inviati = 0;
        // Counts change-photo messages, and is unsubscribed before the checks so later windows do
        // not reach this loop's locals.
        const int id = TMessageManager::DefaultManager().SubscribeToMessage<TChangeFotoMessage>(
            std::function<void(const TChangeFotoMessage&)>([&](const TChangeFotoMessage&) { ++inviati; }));
        press(g, Qt::Key_Space);
        // Lets any click or message queued by the key arrive before the counts are read.
        QCoreApplication::processEvents();
        TMessageManager::DefaultManager().Unsubscribe<TChangeFotoMessage>(id);
        EXPECT_EQ(premuto.size(), 0) << pulsante;
        EXPECT_TRUE(g.isVisible()) << pulsante;
        EXPECT_FALSE(g.isMaximized()) << pulsante;
        EXPECT_EQ(stored(), QString()) << pulsante;
        EXPECT_EQ(inviati, 0) << pulsante;
        EXPECT_FALSE(g.InPausa());
        EXPECT_EQ(g.windowTitle(), QStringLiteral("f1.jpg"));
        g.close();
    }
}
