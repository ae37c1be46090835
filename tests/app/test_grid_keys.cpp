// The grid's keys and the panel's context menu run the designed actions exactly as the buttons
// do: the same prompts, the same boxes, the same effect.
#include "AttesaArchivio.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "imaging/Thumbnail.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "viewer/FormFoto.h"
#include "viewer/ViewIndicator.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class GridKeys : public ::testing::Test {
protected:
    GridKeys() {
        inst.writeDefaultIni();
        for (int i = 1; i <= 3; ++i) {
            Photo p;
            p.id = i;
            p.codice = QStringLiteral("A");
            p.nomeFile = QStringLiteral("a%1.jpg").arg(i);
            p.note = i == 2 ? QStringLiteral("Nota della foto 2") : QString();
            p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(10, 0)).addSecs(-60 * i); // 1 newest
            inst.addPhoto(p, true, QSize(160, 120));
        }
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        TFiltro f;
        f.CodiceItem = QStringLiteral("A");
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        EXPECT_TRUE(attendiArchivio(form));
        // The page is on screen, and nothing went wrong on the way.
        EXPECT_EQ(form->Browser()->Righe().RecordCount(), 3);
        EXPECT_EQ(dialogs.texts(), QStringList());
        form->Grid->setFocus();
    }
    ~GridKeys() override { form->close(); }
    int currentId() const { return form->Browser()->Righe().Value(QStringLiteral("ID")).toInt(); }
    QString rows() const {
        return inst.archive().scalar(
            QStringLiteral("SELECT LIST(ID) FROM (SELECT ID FROM ZOLITEMPHOTO ORDER BY ID)"));
    }
    QPoint panel(int row) const {
        return form->Grid->visualRect(form->Grid->model()->index(row, 0)).center();
    }
    // Right-clicks a point of the grid and picks the entry with this text from the menu that
    // opens (none: the menu is closed).  Returns the menu's entries; empty when none opened.
    QStringList rightClick(QPoint pos, const QString& entry = {}) {
        QStringList entries;
        QTimer::singleShot(0, form.get(), [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator())
                    entries << a->text();
                if (a->text() == entry)
                    pick = a;
            }
            if (pick) {
                // The pointer travels to the entry before the click, as a user's does: from Qt
                // 6.8 on a menu takes a click that follows no movement since it opened for the
                // end of the click that opened it, and closes without running the entry.
                const QPoint target = menu->actionGeometry(pick).center();
                const QPoint start(2, 2);
                for (int step = 1; step <= 8; ++step)
                    QTest::mouseMove(menu, start + (target - start) * step / 8);
                QTest::mouseClick(menu, Qt::LeftButton, {}, target);
            } else {
                menu->close();
            }
        });
        QWidget* viewport = form->Grid->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, pos);
        // What the window system sends for a right click.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &menuEvent);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, pos);
        // The popup took the activation; keys go to the active window.
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return entries;
    }
    // The prompts and boxes of one attempt to delete, answered empty, wrong, then Cancel.
    QString deleteAttempt(const std::function<void()>& how) {
        dialogs.boxes.clear();
        dialogs.prompts.clear();
        dialogs.answers = {QString(), QStringLiteral("x")};
        how();
        return dialogs.prompts.join(u'\n') + u'#' + dialogs.texts().join(u'\n');
    }
    QSize photoSize(const QString& name) const { return QImageReader(inst.photoPath(name)).size(); }

    RecordingDialogs dialogs;
    mutable Installation inst;
    std::unique_ptr<TFormMain> form;
};

// Runs fn on the next modal window once it is up, then closes it.
void whenModal(std::function<void(QWidget*)> fn) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            poll->stop();
            poll->deleteLater();
            fn(w);
            w->close();
        }
    });
    poll->start(10);
}

const QString kRuota = QStringLiteral("Ruota la foto in senso orario di 90 gradi");

} // namespace

TEST_F(GridKeys, TheMenuOffersTheButtonsActionsAndMakesThePanelUnderThePointerCurrent) {
    ASSERT_EQ(currentId(), 1);
    const QStringList entries = rightClick(panel(2));
    EXPECT_EQ(entries, (QStringList{"Mostra foto", kRuota, "Mostra note", "Elimina foto"}));
    EXPECT_EQ(currentId(), 3);
    EXPECT_EQ(form->Grid->currentIndex().row(), 2);
    // Off the panels (one photo left on the page): no menu, and the current row stays.
    inst.archive().exec(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID<>3"));
    form->ApplicaFiltro();
    ASSERT_TRUE(attendiArchivio(form));
    ASSERT_EQ(currentId(), 3);
    const QPoint empty(form->Grid->viewport()->width() - 2, form->Grid->viewport()->height() - 2);
    ASSERT_FALSE(form->Grid->indexAt(empty).isValid());
    EXPECT_EQ(rightClick(empty), QStringList());
    EXPECT_EQ(currentId(), 3);
}

TEST_F(GridKeys, DeleteKeyAndMenuAskAsTheButtonAndDeleteTheCurrentRow) {
    const QString button = deleteAttempt([&] { form->ButtonDelete->click(); });
    EXPECT_EQ(dialogs.prompts.size(), 3);
    EXPECT_EQ(dialogs.texts(), (QStringList{"Password obbligatoria", "Password errata"}));
    const QString key = deleteAttempt([&] { QTest::keyClick(form->Grid, Qt::Key_Delete); });
    const QString menu =
        deleteAttempt([&] { rightClick(panel(0), QStringLiteral("Elimina foto")); });
    EXPECT_EQ(key, button);
    EXPECT_EQ(menu, button);
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));

    // With the password, the key deletes the current row; the menu the row clicked.
    form->Browser()->Righe().MoveTo(1);
    form->Grid->setFocus();
    dialogs.answers = {QStringLiteral("segreta")};
    QTest::keyClick(form->Grid, Qt::Key_Delete);
    ASSERT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("1,3"));
    EXPECT_FALSE(QFile::exists(inst.photoPath(QStringLiteral("a2.jpg"))));
    dialogs.answers = {QStringLiteral("segreta")};
    rightClick(panel(1), QStringLiteral("Elimina foto"));
    ASSERT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("1"));
}

TEST_F(GridKeys, DeleteInAFilterBoxEditsItsText) {
    form->EditFiltroTitolo->setFocus();
    form->EditFiltroTitolo->setText(QStringLiteral("AB"));
    form->EditFiltroTitolo->setCursorPosition(0);
    QTest::keyClick(form->EditFiltroTitolo, Qt::Key_Delete);
    EXPECT_EQ(form->EditFiltroTitolo->text(), QStringLiteral("B"));
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
}

TEST_F(GridKeys, CtrlRAndMenuTurnThePhotoAsTheButton) {
    ASSERT_EQ(photoSize(QStringLiteral("a1.jpg")), QSize(160, 120));
    const struct {
        const char* how;
        std::function<void()> run;
        QSize after;
    } ways[] = {
        {"button",
         [&] {
             form->ButtonRotate->click();
             // The user comes back to the grid (the button's reload moved the focus away).
             form->Grid->setFocus();
         },
         {120, 160}},
        {"Ctrl+R",
         [&] { QTest::keyClick(form->Grid, Qt::Key_R, Qt::ControlModifier); },
         {160, 120}},
        {"menu", [&] { rightClick(panel(0), kRuota); }, {120, 160}},
    };
    for (const auto& w : ways) {
        w.run();
        ASSERT_TRUE(attendiArchivio(form)) << w.how;
        EXPECT_EQ(photoSize(QStringLiteral("a1.jpg")), w.after) << w.how;
        EXPECT_EQ(currentId(), 1) << w.how;
        // The reload hid the grid for a moment; the keys still reach it.
        EXPECT_EQ(form->focusWidget(), form->Grid) << w.how;
    }
    // Each a quarter turn clockwise: after three, the top-right quadrant is at the top left.
    QImage img(inst.photoPath(QStringLiteral("a1.jpg")));
    EXPECT_EQ(colourAt(img, 0.25, 0.25), 'G');
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // No photo file: the button's warning, from the key as well.
    QFile::remove(inst.photoPath(QStringLiteral("a1.jpg")));
    form->ButtonRotate->click();
    QTest::keyClick(form->Grid, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(dialogs.texts(), (QStringList{"Immagine non rilevata nel record selezionato",
                                            "Immagine non rilevata nel record selezionato"}));
}

TEST_F(GridKeys, MenuOpensThePhotoAndTheNotesOfThePanelClicked) {
    QString caption, position;
    whenModal([&](QWidget* w) {
        caption = w->windowTitle();
        if (auto* viewer = qobject_cast<TFormFoto*>(w))
            position = viewer->Indicatore->Text().section(QStringLiteral("  ·  "), 0, 0);
    });
    rightClick(panel(2), QStringLiteral("Mostra foto"));
    EXPECT_EQ(caption, QStringLiteral("a3.jpg"));
    EXPECT_EQ(position, QStringLiteral("3 / 3"));

    QString notes;
    whenModal([&](QWidget* w) {
        notes = w->windowTitle() + u'|' + w->findChild<QPlainTextEdit*>()->toPlainText();
    });
    rightClick(panel(1), QStringLiteral("Mostra note"));
    EXPECT_EQ(notes, QStringLiteral("Note|Nota della foto 2"));
    EXPECT_EQ(currentId(), 2);
}
