/*
 * Checks how ViewIndicator builds its text from position, total, scale and note, and how it shows
 * and fades over its parent. The parts are joined by "  ·  ". The position appears only when both
 * numbers are above 0, the scale appears as a rounded percent (0.126 gives 13%) only when above 0,
 * and any note comes last. When all are empty, the text is empty.
 */
#include "viewer/ViewIndicator.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using zsv::viewer::ViewIndicator;

TEST(ViewIndicator, Texts) {
    const struct {
        int position, total;
        double scale;
        QString note, text;
    } cases[] = {
        {7, 24, 0.35, {}, QStringLiteral("7 / 24  ·  35%")},
        {1, 1, 1.0, {}, QStringLiteral("1 / 1  ·  100%")},
        {0, 24, 2.5, {}, QStringLiteral("250%")},
        {3, 0, 0.126, {}, QStringLiteral("13%")},
        {2, 5, 0, {}, QStringLiteral("2 / 5")},
        {2, 5, 0.5, QStringLiteral("In pausa"), QStringLiteral("2 / 5  ·  50%  ·  In pausa")},
        {0, 0, 0, {}, QString()},
    };
    QWidget parent;
    ViewIndicator ind(&parent);
    for (const auto& c : cases) {
        ind.SetPosition(c.position, c.total);
        ind.SetScale(c.scale);
        ind.SetNote(c.note);
        EXPECT_EQ(ind.Text(), c.text) << c.position << ' ' << c.scale;
    }
}

TEST(ViewIndicator, FadesAfterAMomentUnlessANoteIsHeld) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    ViewIndicator ind(&parent);
    // Short show and fade times keep the test quick; a held note must outlast them.
    ind.SetTimes(20, 40);
    ind.SetPosition(7, 24);
    QSignalSpy faded(&ind, &ViewIndicator::Faded);
    ind.Flash();
    EXPECT_TRUE(ind.isVisible());
    EXPECT_EQ(ind.Opacity(), 1.0);
    // In the parent's bottom-right corner, inside it.
    EXPECT_TRUE(parent.rect().contains(ind.geometry()));
    EXPECT_GT(ind.geometry().center().x(), 200);
    EXPECT_GT(ind.geometry().center().y(), 150);
    // Faded fires when the fade ends, leaving the opacity near 0 and the widget hidden.
    ASSERT_TRUE(faded.wait(5000));
    EXPECT_FALSE(ind.isVisible());
    EXPECT_LT(ind.Opacity(), 0.01);

    // A held note stays well past the fade's time; taking it away lets it fade.
    ind.SetNote(QStringLiteral("In pausa"));
    EXPECT_TRUE(ind.isVisible());
    EXPECT_FALSE(faded.wait(300));
    EXPECT_TRUE(ind.isVisible());
    ind.SetNote(QString());
    EXPECT_TRUE(ind.isVisible());
    ASSERT_TRUE(faded.wait(5000));
    EXPECT_FALSE(ind.isVisible());
    // Nothing to say: nothing shown.
    ind.SetPosition(0, 0);
    ind.SetScale(0);
    ind.Flash();
    EXPECT_FALSE(ind.isVisible());
}
