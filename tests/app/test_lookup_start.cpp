// The lookup window opens on the code already typed in the main window, ready for Enter.
#include "AttesaArchivio.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "external/DatiRicerca.h"
#include "external/FormRicerca.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Fixture for the lookup started from the main window; each test types a code, opens the lookup
// through open() and checks what it showed and what came back.
class LookupStart : public ::testing::Test {
protected:
    LookupStart() {
        // Lookup setup 1 searches the RICERCA column and returns CODICE; setup 2 searches
        // DESCRIZIONE, so a typed code cannot match there.
        inst.archive().exec(QStringLiteral(
            "CREATE TABLE CODICI (CODICE VARCHAR(20), RICERCA VARCHAR(20), DESCRIZIONE VARCHAR(40));"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, CAMPORITORNO) VALUES (1, 'COD', 'CODICI', 'RICERCA', 'CODICE');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, CAMPORITORNO) VALUES (2, 'DESCR', 'CODICI', 'DESCRIZIONE', 'CODICE')"));
        inst.archive().exec(QStringLiteral(
            "INSERT INTO CODICI VALUES ('A-100', 'A-100', 'Sedia rossa');"
            "INSERT INTO CODICI VALUES ('A-200', 'A-200', 'Tavolo');"
            "INSERT INTO CODICI VALUES ('B-100', 'B-100', 'Lampada')"));
        // Photos only for A-100, so a lookup that returns A-100 leads to a filtered page of these
        // photos.
        inst.addPhotos(QStringLiteral("A-100"), 2, 1, false);
        apri({"CERCAVIEWER_CODICESITUAZIONE=1", "CERCAVIEWER_CONTROLLOCODICE=COD"});
    }
    // Any earlier window is closed before the ini is rewritten, and a new window is built and
    // initialised afterwards, so each call starts from the settings passed in.
    void apri(const QStringList& ini) {
        if (form)
            form->close();
        inst.writeDefaultIni(ini);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
    }
    ~LookupStart() override { form->close(); }

    // Opens the lookup, notes what it opened with once its rows are in, then acts on it.
    struct Seen {
        QString text;
        int rows = -1;
        bool gridHasFocus = false;
        // False when the lookup's rows did not arrive within 5 s; the other fields are still
        // filled in.
        bool ready = false; // its rows are in
    };
    // ActionSearchExecute returns only once the lookup closes, so the 10 ms poll is what reaches
    // the lookup while it is open.
    Seen open(const std::function<void(TFormRicerca&)>& then) {
        Seen seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, form.get(), [&] {
            auto* r = qobject_cast<TFormRicerca*>(QApplication::activeModalWidget());
            if (!r || !r->isVisible())
                return;
            poll.stop();
            // Waits up to 5 s for the rows before anything is read, so text, count and focus
            // describe the window ready for input.
            const bool rows = QTest::qWaitFor([&] { return r->HaRighe(); }, 5000);
            seen = {r->EditRicerca->text(), r->DBGrid->model()->rowCount(),
                    r->focusWidget() == r->DBGrid, rows};
            then(*r);
            // A window the step left open is closed, so that a failure cannot hang the run.
            if (r->isVisible())
                r->reject();
        });
        poll.start(10);
        form->ActionSearchExecute();
        return seen;
    }

    RecordingDialogs dialogs;
    Installation inst;
    std::unique_ptr<TFormMain> form;
};
} // namespace

TEST_F(LookupStart, OpensOnTheTypedCodeAndEnterReturnsItsMatch) {
    form->EditFiltroCodice->setText(QStringLiteral("a-1"));
    const Seen seen = open([](TFormRicerca& r) {
        // Enter goes to the focused widget, or to the window itself when nothing has focus.
        QTest::keyClick(r.focusWidget() ? r.focusWidget() : &r, Qt::Key_Return);
    });
    ASSERT_TRUE(seen.ready) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(seen.text, QStringLiteral("a-1"));
    // Of A-100, A-200 and B-100, only A-100 begins with "a-1" when case is ignored.
    EXPECT_EQ(seen.rows, 1);
    EXPECT_TRUE(seen.gridHasFocus);
    // The returned code replaces the typed text, in the table's own case.
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A-100"));
    ASSERT_TRUE(attendiArchivio(form));
    // The two photos added for A-100 in the fixture.
    EXPECT_EQ(form->Browser()->Conta(), 2);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(LookupStart, AnEmptyCodeOpensAsDesignedWithTheTypingInTheSearchBox) {
    const Seen seen = open([](TFormRicerca& r) { r.ButtonAnnullaClick(); });
    ASSERT_TRUE(seen.ready) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(seen.text, QString());
    // No code typed: every row shows, and the focus stays in the search box rather than the grid.
    EXPECT_EQ(seen.rows, 3);
    EXPECT_FALSE(seen.gridHasFocus);
    EXPECT_EQ(form->EditFiltroCodice->text(), QString());
}

TEST_F(LookupStart, TypingWhileTheGridHasTheFocusGoesToTheSearchText) {
    form->EditFiltroCodice->setText(QStringLiteral("A-"));
    QString typed;
    bool editHasFocus = false;
    int rowsAfter = -1;
    const Seen seen = open([&](TFormRicerca& r) {
        // A key typed on the grid is added to the search text: "A-" plus "2" gives "A-2", which
        // only A-200 matches.
        QTest::keyClicks(r.DBGrid, QStringLiteral("2"));
        typed = r.EditRicerca->text();
        editHasFocus = r.focusWidget() == r.EditRicerca;
        // The search runs again after the pause in typing, as for any typing in the box.
        if (QTest::qWaitFor([&] { return r.DBGrid->model()->rowCount() == 1; }, 5000))
            rowsAfter = r.DBGrid->model()->rowCount();
        r.ButtonAnnullaClick();
    });
    ASSERT_TRUE(seen.ready) << dialogs.texts().join(u'|').toStdString();
    // "A-" matches A-100 and A-200.
    EXPECT_EQ(seen.rows, 2);
    EXPECT_TRUE(seen.gridHasFocus);
    EXPECT_EQ(typed, QStringLiteral("A-2"));
    EXPECT_TRUE(editHasFocus);
    EXPECT_EQ(rowsAfter, 1);
    // Cancel leaves the main window's code as it was typed.
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A-"));
}

// A search column other than the return column (descriptions, as in the demo) would find no
// code: the window opens as designed, with every row, and the code field stays.
TEST_F(LookupStart, ASearchColumnOfDescriptionsOpensAsDesigned) {
    // Reopens the main window with setup 2, which searches descriptions.
    apri({"CERCAVIEWER_CODICESITUAZIONE=2", "CERCAVIEWER_CONTROLLOCODICE=DESCR"});
    form->EditFiltroCodice->setText(QStringLiteral("A-1"));
    const Seen seen = open([](TFormRicerca& r) { r.ButtonAnnullaClick(); });
    ASSERT_TRUE(seen.ready) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(seen.text, QString());
    EXPECT_EQ(seen.rows, 3);
    EXPECT_FALSE(seen.gridHasFocus);
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A-1"));
}

// The typed code with PrefissoRitorno taken off its start: "P-A100" becomes "A100", "A100" without
// the prefix stays, and "P-" alone becomes empty.
TEST(LookupPrefill, TheCodeLessTheReturnPrefix) {
    const struct {
        QString prefisso, codice, atteso;
    } casi[] = {
        {"", "A-100", "A-100"}, {"P-", "P-A100", "A100"}, {"P-", "A100", "A100"},
        {"", "", ""},           {"P-", "P-", ""},
    };
    for (const auto& c : casi) {
        TDatiRicerca dati;
        dati.TabellaRicerca = QStringLiteral("ARTICOLI");
        dati.CampoRicerca = QStringLiteral("RICERCA");
        dati.CampoRitorno = QStringLiteral("CODICE");
        dati.PrefissoRitorno = c.prefisso;
        EXPECT_EQ(TFormRicerca::TestoIniziale(dati, c.codice), c.atteso) << c.codice.toStdString();
    }
}
