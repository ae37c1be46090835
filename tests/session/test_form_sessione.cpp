/*
 * GUI tests of TFormSessione, the dialog that shows a session's QR code for pairing. They cover
 * its design texts, fonts and icon, the geometry of its children at two sizes, and the QR picture:
 * shown at natural size and centred, or scaled down when it does not fit. They also check that the
 * form is centred on the screen and that Chiudi ends a modal exec. The QR shown is checked with
 * decodeQr from test_qr_code.cpp, so what the user would see must also read back. Every test first
 * makes sure a QApplication exists.
 */
#include "session/FormSessione.h"
#include "session/QKSQrCode.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace sessiontest {
// Defined in test_qr_code.cpp in this same namespace; the two files are linked into one test
// program.
std::optional<QString> decodeQr(const QImage& image); // test_qr_code.cpp
}
using sessiontest::decodeQr;

namespace {

// Upper-case letters and digits only, 23 characters, which fits an alphanumeric version 1 symbol.
const QString kSession1 = QStringLiteral("QKSSESSVIEWER0000000001");

// Widgets need a QApplication, and only one may exist per process, so it is created on first use
// and never deleted. argc and argv are static because QApplication requires them to stay valid for
// its whole lifetime.
void ensureApp() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_session";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv); // lives as long as the process
    }
}

class FormSessioneTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }

    // Looks a child up by its objectName. A missing child is recorded as a test failure but still
    // returns nullptr, so callers must check it (ASSERT_NE, or geometryOf's empty QRect).
    template <class W> W* child(const TFormSessione& form, const char* name) {
        auto* w = form.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QRect geometryOf(const TFormSessione& form, const char* name) {
        auto* w = child<QWidget>(form, name);
        return w ? w->geometry() : QRect();
    }
};

} // namespace

TEST_F(FormSessioneTest, DesignTextsFontsAndIcon) {
    QPixmap pm(16, 16);
    pm.fill(Qt::red);
    const QIcon icon(pm);
    TFormSessione form(nullptr, icon);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sessione"));
    EXPECT_EQ(form.windowIcon().pixmap(16).toImage(), pm.toImage());
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pixelSize(), 13);

    auto* hint = child<QLabel>(form, "LabelHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(),
              QStringLiteral("Inquadra il QRCode con la app ZolScan per accoppiare il "
                             "dispositivo con il Viewer"));
    EXPECT_EQ(hint->alignment(), Qt::AlignCenter);
    EXPECT_EQ(hint->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(hint->font().pixelSize(), 20);

    auto* button = child<QPushButton>(form, "ButtonChiudi");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Chiudi"));
    EXPECT_EQ(button->parentWidget()->objectName(), QStringLiteral("PanelBottom"));
    EXPECT_TRUE(form.Picture().isNull());
}

// The hint keeps 24 pixels at the top and the panel 56 at the bottom, and the image takes the
// rest: 561 - 24 - 56 = 481, and 700 - 24 - 56 = 620. The button stays at x 352, which is (784 -
// 80) / 2, so it is centred only at the design width of 784.
TEST_F(FormSessioneTest, LayoutAtDesignSizeAndWhenResized) {
    TFormSessione form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    struct Case {
        QSize client;
        QRect hint, image, panel, button;
    };
    const Case cases[] = {
        {{784, 561}, {0, 0, 784, 24}, {0, 24, 784, 481}, {0, 505, 784, 56}, {352, 14, 80, 28}},
        {{600, 700}, {0, 0, 600, 24}, {0, 24, 600, 620}, {0, 644, 600, 56}, {352, 14, 80, 28}},
    };
    for (const auto& c : cases) {
        form.resize(c.client);
        // Delivers the resize and layout events before the geometries are read.
        QApplication::processEvents();
        EXPECT_EQ(form.size(), c.client);
        EXPECT_EQ(geometryOf(form, "LabelHint"), c.hint) << c.client.height();
        EXPECT_EQ(geometryOf(form, "Image"), c.image) << c.client.height();
        EXPECT_EQ(geometryOf(form, "PanelBottom"), c.panel) << c.client.height();
        EXPECT_EQ(geometryOf(form, "ButtonChiudi"), c.button) << c.client.height();
    }
}

// 29 modules at 10 pixels give 290. In the 784 x 481 area the picture lands at (247, 95), from
// (784 - 290) / 2 and (481 - 290) / 2.
TEST_F(FormSessioneTest, ShowsTheSessionTextAsCaptionAndQrCodeAtNaturalSize) {
    TFormSessione form;
    form.DrawQrCode(kSession1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.windowTitle(), kSession1);
    EXPECT_EQ(form.Picture(), CreaBitmapQrCode(kSession1, 10));
    ASSERT_EQ(form.Picture().size(), QSize(290, 290));
    // Centred in the 784 x 481 image area, not enlarged.
    EXPECT_EQ(form.PictureRect(), QRect((784 - 290) / 2, (481 - 290) / 2, 290, 290));

    auto* image = child<QWidget>(form, "Image");
    ASSERT_NE(image, nullptr);
    // The grab is converted to RGB32 so that the cut-out can be compared pixel by pixel with the
    // picture.
    const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(form.PictureRect()), form.Picture());
    EXPECT_EQ(decodeQr(shown), kSession1);
}

// At 400 x 300 the image area is 400 x (300 - 24 - 56) = 220 tall. The 290-pixel picture is shrunk
// to 220 x 220, square, and centred at x (400 - 220) / 2 = 90, y 0. It must still decode.
TEST_F(FormSessioneTest, PictureLargerThanTheAreaIsScaledDownKeepingItsShape) {
    TFormSessione form;
    form.DrawQrCode(kSession1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(400, 300); // image area 400 x 220
    QApplication::processEvents();
    EXPECT_EQ(form.PictureRect(), QRect(90, 0, 220, 220));
    auto* image = child<QWidget>(form, "Image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(decodeQr(image->grab().toImage()), kSession1);
}

// Passes when the frame's centre is within 1 pixel of the centre of the screen's available area on
// both axes. Polling every 20 ms for up to 3 seconds gives the window manager time to settle the
// frame.
TEST_F(FormSessioneTest, CentredOnTheScreen) {
    TFormSessione form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint centre = form.screen()->availableGeometry().center();
    const auto offCentre = [&] {
        const QPoint actual = form.frameGeometry().center();
        return std::max(std::abs(actual.x() - centre.x()), std::abs(actual.y() - centre.y()));
    };
    // Under a window manager the frame arrives after the window is shown: centred again then.
    QDeadlineTimer deadline(3000);
    while (offCentre() > 1 && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_LE(offCentre(), 1) << form.frameGeometry().x() << "," << form.frameGeometry().y();
}

// The zero-delay timer fires once exec's event loop runs and clicks Chiudi, which must give
// Rejected. The 10-second fallback ends the dialog with Accepted, so if the click never happens
// the test fails instead of hanging.
TEST_F(FormSessioneTest, ChiudiEndsTheModalShowing) {
    TFormSessione form;
    form.DrawQrCode(kSession1);
    bool clicked = false;
    QTimer::singleShot(0, &form, [&] {
        auto* button = form.findChild<QPushButton*>(QStringLiteral("ButtonChiudi"));
        // The visibility check makes sure the click goes to a dialog that is already shown.
        if (button && form.isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            clicked = true;
        }
    });
    QTimer::singleShot(10000, &form, [&] { form.done(QDialog::Accepted); }); // never hang
    const int result = form.exec();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), kSession1); // the object stays usable after closing
}
