// What a panel says beyond its thumbnail: texts too long for their rows end with "..." on a whole
// line and are whole in the tool tip; a damaged photo carries a mark and its reason.
#include "RighePannello.h"
#include "browser/PanelDelegate.h"
#include "browser/PanelGeometry.h"
#include "browser/PhotoGridModel.h"
#include "browser/TestoPannello.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/Thumbnail.h"
#include "platform/PageBuffer.h"
#include "support/Installation.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// As long as the archive's columns allow: a title of 98 characters, a classification of 44, a
// note of 612 over several paragraphs.
const QString kTitolo = QStringLiteral(
    "Pannello frontale in acciaio inox satinato con cornice di alluminio anodizzato e viti a "
    "scomparsa");
const QString kClassificazione = QStringLiteral("Componenti strutturali - carpenteria leggera");
QString nota() {
    QString n;
    for (int i = 0; n.size() < 600; ++i)
        n += QStringLiteral("Riga %1 della nota: controllare la verniciatura e il serraggio. ")
                 .arg(i) +
             (i % 3 == 2 ? QStringLiteral("\n") : QString());
    return n.left(611) + u'Z';
}

void riempiRiga(zsv::PageBuffer& buffer, const QString& titolo, const QString& classe,
                const QString& note) {
    riempiRighePannello(buffer, {});
    buffer.AppendRow({QStringLiteral("ART-1001"), QString(), QVariant(), titolo, classe, note});
}

bool attendiCompletate(TThumbnailLoader& loader) {
    QSignalSpy spy(&loader, &TThumbnailLoader::Avanzamento);
    while (loader.Completate() < loader.Richieste())
        if (!spy.wait(20000))
            return false;
    return true;
}

// Pixels of a row of the surface between two columns that are not the background.
int inchiostro(const QImage& img, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += img.pixelColor(x, y) != QColor(Qt::white);
    return n;
}

struct Pannello {
    Pannello(std::function<QString(int)> foto, TThumbnailLoader& loader)
        : delegate(buffer, std::move(foto), loader) {
        option.rect = QRect(0, 0, 985, 128);
        option.palette = QApplication::palette();
    }
    void dipingi() {
        superficie.fill(Qt::black);
        QPainter p(&superficie);
        delegate.paint(&p, option, model.index(0));
    }
    zsv::PageBuffer buffer;
    TPhotoGridModel model{buffer};
    TPanelDelegate delegate;
    QStyleOptionViewItem option;
    QImage superficie{985, 128, QImage::Format_RGB32};
};

} // namespace

TEST(TestoPannello, LongTextsKeepWholeLinesEndingInDotsShortOnesStayWhole) {
    const TPanelGeometry g = TPanelGeometry::Calcola(985, 128);
    const struct {
        const char* cosa;
        QString testo;
        QFont font;
        QRect box;
        int tagliato; // -1: either, as the font's widths make it
    } casi[] = {
        {"title", kTitolo, zsv::Tahoma(13), g.Valore[2], true},
        {"classification", kClassificazione, zsv::Tahoma(13, true), g.Valore[3], -1},
        {"note", nota(), zsv::Tahoma(13), g.Note, true},
        {"short title", QStringLiteral("Pannello"), zsv::Tahoma(13), g.Valore[2], false},
        {"empty", QString(), zsv::Tahoma(13), g.Note, false},
    };
    for (const auto& c : casi) {
        const TTestoAdattato a = AdattaTesto(c.testo, c.font, c.box.size());
        const QFontMetricsF fm(c.font);
        if (c.tagliato >= 0) {
            EXPECT_EQ(a.Tagliato, c.tagliato == 1) << c.cosa;
        }
        // Whole lines only, each within the box's width.
        EXPECT_LE(a.Righe.size() * fm.lineSpacing(), c.box.height() + 0.5) << c.cosa;
        for (const QString& riga : a.Righe)
            EXPECT_LE(fm.horizontalAdvance(riga), c.box.width() + 0.5) << c.cosa;
        if (!a.Tagliato) {
            EXPECT_EQ(a.Righe.join(u' ').simplified(), c.testo.simplified()) << c.cosa;
            continue;
        }
        ASSERT_FALSE(a.Righe.isEmpty()) << c.cosa;
        EXPECT_TRUE(a.Righe.last().endsWith(QStringLiteral("..."))) << c.cosa;
        // What is shown is the start of the text.
        QString shown = a.Righe.join(u' ');
        shown.chop(3);
        EXPECT_TRUE(c.testo.simplified().startsWith(shown.simplified())) << c.cosa;
    }
}

TEST(TestoPannello, APanelWithLongTextsCutsNoLineInHalfAndItsToolTipHasThemWhole) {
    TThumbnailLoader loader;
    Pannello pannello([](int) { return QString(); }, loader);
    riempiRiga(pannello.buffer, kTitolo, kClassificazione, nota());
    pannello.dipingi();
    if (qEnvironmentVariableIsSet("ZSV_TEST_SAVE"))
        pannello.superficie.save(qEnvironmentVariable("ZSV_TEST_SAVE"));
    const TPanelGeometry g = TPanelGeometry::Calcola(985, 128);
    // No glyph crosses the edges of the boxes of the title and the note, which do not hold them
    // whole: the rows right at their edges stay blank (a line cut in half leaves its middle
    // there).
    for (const QRect& box : {g.Valore[2], g.Note}) {
        EXPECT_EQ(inchiostro(pannello.superficie, box.top(), box.left(), box.right()), 0)
            << box.top();
        EXPECT_EQ(inchiostro(pannello.superficie, box.bottom(), box.left(), box.right()), 0)
            << box.bottom();
    }
    // The tool tip over the texts has them whole.
    for (const QPoint at : {g.Valore[2].center(), g.Note.center()}) {
        const QString tip =
            pannello.delegate.Suggerimento(at, pannello.option, pannello.model.index(0));
        EXPECT_TRUE(tip.contains(kTitolo)) << tip.toStdString();
        EXPECT_TRUE(tip.contains(kClassificazione)) << tip.toStdString();
        EXPECT_TRUE(tip.contains(nota().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))))
            << tip.toStdString();
    }
}

TEST(PanelDamage, ADamagedPhotoShowsAMarkAndItsReasonFromThePhotoAndLaterFromItsThumbnail) {
    QTemporaryDir dir;
    const QString danneggiata = dir.filePath(QStringLiteral("tagliata.jpg"));
    const QString sana = dir.filePath(QStringLiteral("sana.jpg"));
    writeQuadrantJpeg(sana, QSize(320, 240));
    writeQuadrantJpeg(danneggiata, QSize(320, 240));
    {
        // A copy cut short: half the file.
        QFile f(danneggiata);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    const TPanelGeometry g = TPanelGeometry::Calcola(985, 128);
    const QRect area = TPanelGeometry::AdattaMiniatura(QSize(160, 120), g.Miniatura);
    const QPoint badge(area.right() - 16, area.top() + 7); // inside the badge, beside the "!"
    const QPoint inMiniatura = area.center();
    // The first loader makes the thumbnail from the photo; the second finds it made.
    for (int volta = 0; volta < 2; ++volta) {
        for (const QString& foto : {danneggiata, sana}) {
            const bool danno = foto == danneggiata;
            const std::string cosa =
                (danno ? "damaged" : "sound") + std::string(" pass ") + std::to_string(volta);
            TThumbnailLoader loader;
            Pannello pannello([&](int) { return foto; }, loader);
            riempiRiga(pannello.buffer, QStringLiteral("Titolo"), QString(), QString());
            pannello.dipingi();
            ASSERT_TRUE(attendiCompletate(loader)) << cosa;
            pannello.dipingi();
            const QColor c = pannello.superficie.pixelColor(badge);
            if (danno) {
                EXPECT_EQ(c, QColor(0xFF, 0xC4, 0x30)) << cosa;
            } else {
                EXPECT_NE(c, QColor(0xFF, 0xC4, 0x30)) << cosa;
            }
            const QString tip = pannello.delegate.Suggerimento(inMiniatura, pannello.option,
                                                               pannello.model.index(0));
            EXPECT_EQ(tip, danno ? QStringLiteral("Foto danneggiata: dati incompleti") : QString())
                << cosa;
        }
        EXPECT_TRUE(QFile::exists(zsv::imaging::GetFileMiniatura(danneggiata)));
    }
}
