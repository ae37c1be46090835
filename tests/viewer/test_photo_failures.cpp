// The photo window on a photo that cannot be shown, and message boxes wide enough for their
// caption.
#include "support/Installation.h"
#include "ui/Dialogs.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

TEST(PhotoWindow, StepsOntoAMissingOrUnreadablePhotoShowWhyNotThePreviousPhoto) {
    QTemporaryDir dir;
    const QString buona = dir.filePath(QStringLiteral("buona.jpg"));
    writeQuadrantJpeg(buona, QSize(640, 480), 90);
    const QString rotta = dir.filePath(QStringLiteral("rotta.jpg"));
    {
        QFile f(rotta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("non una foto");
    }
    const struct {
        QString foto;
        QString inizio; // how the message in the window starts
    } casi[] = {
        {dir.filePath(QStringLiteral("manca.jpg")), QStringLiteral("Foto non trovata")},
        {rotta, QStringLiteral("File ")},
    };
    for (const auto& c : casi) {
        TFormFoto f;
        // Before the window is shown the error goes to the opener, as designed.
        EXPECT_THROW(f.LoadImmagine(c.foto), std::exception);
        f.LoadImmagine(buona);
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        ASSERT_NO_THROW(f.LoadImmagine(c.foto));
        EXPECT_EQ(f.windowTitle(), QFileInfo(c.foto).fileName());
        EXPECT_TRUE(f.Image->Picture().isNull());
        EXPECT_TRUE(f.Image->Messaggio().startsWith(c.inizio)) << f.Image->Messaggio().toStdString();
        // Nothing of the photo before it is drawn: no red of its top-left quarter.
        const QImage schermo = f.Image->grab().toImage();
        int rossi = 0;
        for (int y = 0; y < schermo.height(); y += 2)
            for (int x = 0; x < schermo.width(); x += 2)
                rossi += colourAt(schermo.copy(x, y, 1, 1), 0.5, 0.5) == 'R';
        EXPECT_EQ(rossi, 0);
        // The next photo shows again as usual.
        f.LoadImmagine(buona);
        EXPECT_TRUE(f.Image->Messaggio().isEmpty());
        EXPECT_FALSE(f.Image->Picture().isNull());
        f.close();
    }
}

TEST(PhotoWindow, ADamagedPhotoIsShownAsDecodedWithALineSayingWhy) {
    QTemporaryDir dir;
    const QString buona = dir.filePath(QStringLiteral("buona.jpg"));
    writeQuadrantJpeg(buona, QSize(640, 480), 90);
    const QString tagliata = dir.filePath(QStringLiteral("tagliata.jpg"));
    writeQuadrantJpeg(tagliata, QSize(640, 480), 90);
    {
        // A copy cut short: half the file.
        QFile f(tagliata);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    TFormFoto f;
    f.resize(800, 600);
    f.LoadImmagine(buona);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QColor riga(0xFF, 0xF4, 0xCE);
    const auto rigaVisibile = [&] {
        const QImage schermo = f.Image->grab().toImage();
        // Sampled a little above the bottom edge, left of the text.
        const QColor c = schermo.pixelColor(4, schermo.height() - 5);
        return std::abs(c.red() - riga.red()) < 8 && std::abs(c.green() - riga.green()) < 8 &&
               std::abs(c.blue() - riga.blue()) < 16;
    };
    EXPECT_FALSE(rigaVisibile());
    EXPECT_TRUE(f.Image->toolTip().isEmpty());

    f.LoadImmagine(tagliata);
    // What could be decoded is shown: the red top-left quarter.
    ASSERT_FALSE(f.Image->Picture().isNull());
    EXPECT_TRUE(f.Image->Messaggio().isEmpty());
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.2, 0.2), 'R');
    EXPECT_TRUE(rigaVisibile());
    EXPECT_EQ(f.Image->toolTip(), QStringLiteral("Foto danneggiata: dati incompleti"));

    // The next photo shows without it.
    f.LoadImmagine(buona);
    EXPECT_FALSE(rigaVisibile());
    EXPECT_TRUE(f.Image->toolTip().isEmpty());
    f.close();
}

TEST(MessageBoxes, AreWideEnoughForTheirCaption) {
    const QString nome = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName(QStringLiteral("ZolScanViewer"));
    const QString testi[] = {QStringLiteral("OK"), QStringLiteral("Scegliere una foto"),
                             QStringLiteral("Nessun record selezionato")};
    QFont titolo = QApplication::font();
    titolo.setBold(true);
    const int didascalia = QFontMetrics(titolo).horizontalAdvance(QStringLiteral("ZolScanViewer"));
    for (const QString& t : testi) {
        auto box = zsv::Dialogs::CreaMessaggio(nullptr, zsv::BoxKind::Warning, t);
        box->show();
        EXPECT_GE(box->width(), zsv::Dialogs::LarghezzaPerTitolo(box->windowTitle()))
            << t.toStdString();
        // The caption and the frame's buttons beside it.
        EXPECT_GE(box->width(), didascalia + 4 * 24) << t.toStdString();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("ZolScanViewer"));
        box->close();
    }
    QApplication::setApplicationDisplayName(nome);
}
