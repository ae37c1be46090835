/*
 * Tests the two ways another program drives the viewer through the archive database. In the first,
 * a ZOLVIEWERCALL row is named on the command line together with user and company. The viewer
 * opens in external-call mode to view or choose a photo of an item, and writes the choice back to
 * that row. In the second, the lookup window, TFormRicerca, is configured by the ZOLSCANCONTROL
 * row the ini names. It searches a table and returns a prefixed code into the code filter. Each
 * fixture pairs an Installation with a RecordingDialogs that collects message boxes instead of
 * showing them. Its start helper waits for archive work after CheckInit and again after show.
 */
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "AttesaArchivio.h"
#include "external/DatiRicerca.h"
#include "external/FormRicerca.h"
#include "external/ZolViewerCall.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class External : public ::testing::Test {
protected:
    // Item A ends up with four photos, one of them with extension X. Five call rows follow. Row 1
    // (NULL choice) and row 3 (0) open for choosing, and row 2 (-1) opens for viewing only. Row 4
    // asks for extension X, and row 5 has no item code.
    External() {
        inst.writeDefaultIni();
        inst.addPhotos(QStringLiteral("A"), 3, 1, false);
        Photo p;
        p.id = 10;
        p.codice = QStringLiteral("A");
        p.estensione = QStringLiteral("X");
        p.classificazione = QStringLiteral("Interni");
        p.nomeFile = QStringLiteral("x.jpg");
        inst.addPhoto(p, false);
        inst.archive().exec(QStringLiteral(
            "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM, IDFOTOSCELTA) VALUES (1, 'A', NULL);"
            "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM, IDFOTOSCELTA) VALUES (2, 'A', -1);"
            "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM, IDFOTOSCELTA, CLASSIFICAZIONE) VALUES (3, 'A', 0, 'Esterni');"
            "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM, ESTENSIONECODICE) VALUES (4, 'A', 'X');"
            "INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM) VALUES (5, NULL)"));
    }
    // start waits for the archive after both CheckInit and show, so each test begins with its page
    // loaded. A timeout fails the test without stopping it.
    std::unique_ptr<TFormMain> start(const QStringList& args) {
        auto f = std::make_unique<TFormMain>(args);
        f->CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
        f->show();
        EXPECT_TRUE(attendiArchivio(f));
        return f;
    }
    QString chosen(int id) {
        // IDFOTOSCELTA as text, empty while it is NULL.
        return inst.archive().scalar(QStringLiteral("SELECT IDFOTOSCELTA FROM ZOLVIEWERCALL WHERE ID=%1").arg(id));
    }
    // dialogs is declared before inst, so it is built first and destroyed last.
    RecordingDialogs dialogs;
    Installation inst;
};

QStringList call(int id) {
    // ZOLVIEWERCALL is honoured only together with UTENTE and DITTA;
    // CallOnlyFromTheCommandLineWithUserAndCompany checks this.
    return {"UTENTE=1", "DITTA=01", QStringLiteral("ZOLVIEWERCALL=%1").arg(id)};
}

} // namespace

TEST_F(External, ChoiceRequestShowsReturnAndCancelAndWritesTheSelectedPhoto) {
    auto f = start(call(1));
    EXPECT_EQ(f->Mode(), TMode::mExternalCall);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Scegli foto A"));
    EXPECT_FALSE(f->PanelFiltro->isVisible());
    EXPECT_FALSE(f->ButtonHelp->isVisible());
    EXPECT_FALSE(f->ButtonEsci->isVisible());
    EXPECT_TRUE(f->PanelBottom->isVisible());
    QTest::qWait(50);
    EXPECT_TRUE(f->isMaximized());
    EXPECT_EQ(f->Browser()->Conta(), 4);  // extension not asked for: every photo of the item
    // The user moves to another photo before "Ritorna".
    f->Browser()->Righe().MoveTo(2);
    const QString id = f->Browser()->Righe().Value(QStringLiteral("ID")).toString();
    f->ButtonRitorna->click();
    // The choice is written on the archive's thread; the window closes once it is.
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_FALSE(f->isVisible());
    // Ritorna leaves exit code 0, while Annulla gives 1.
    EXPECT_EQ(f->ExitCode(), 0);
    EXPECT_EQ(chosen(1), id);
}

TEST_F(External, ReturnDuringAReloadChoosesNothingUntilTheRowsAreOnScreen) {
    auto f = start(call(1));
    f->Browser()->Righe().MoveTo(1);
    // A reload replaces the page: its rows are greyed, "Ritorna" is off and chooses nothing.
    f->AggiornaGriglia();
    ASSERT_TRUE(f->Browser()->Caricamento());
    EXPECT_FALSE(f->ButtonRitorna->isEnabled());
    // Calling the slot directly goes past the disabled button. It must write nothing and show no
    // dialog.
    f->ButtonRitornaClick();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(chosen(1), QString());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // Once the page is on screen, the row the user sees is the one chosen.
    EXPECT_TRUE(f->ButtonRitorna->isEnabled());
    const QString id = f->Browser()->Righe().Value(QStringLiteral("ID")).toString();
    f->ButtonRitorna->click();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(chosen(1), id);
}

TEST_F(External, ViewingOnlyAndZeroAndExtensionAndClassification) {
    auto view = start(call(2));
    // A -1 request only views, so Esci replaces the Ritorna/Annulla panel.
    EXPECT_TRUE(view->ButtonEsci->isVisible());
    EXPECT_FALSE(view->PanelBottom->isVisible());
    view->close();
    // Closing a view-only call leaves the -1 as it was.
    EXPECT_EQ(chosen(2), QStringLiteral("-1"));
    EXPECT_EQ(view->ExitCode(), 0);

    auto zero = start(call(3));
    // 0 is treated like NULL: a choice request.
    EXPECT_TRUE(zero->PanelBottom->isVisible());
    EXPECT_FALSE(zero->ButtonEsci->isVisible());
    EXPECT_EQ(zero->Browser()->Conta(), 4);  // the request's classification has no effect
    zero->close();

    auto ext = start(call(4));
    // Only the one photo with extension X.
    EXPECT_EQ(ext->Browser()->Conta(), 1);
    ext->close();
}

TEST_F(External, CancelExitsOneAndLeavesTheRowAlone) {
    auto f = start(call(1));
    f->ButtonAnnulla->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->ExitCode(), 1);
    // Annulla leaves IDFOTOSCELTA NULL.
    EXPECT_EQ(chosen(1), QString());
}

TEST_F(External, EmptyItemCodeAsksToChooseAPhoto) {
    auto f = start(call(5));
    // A NULL item code finds no photos.
    EXPECT_EQ(f->Browser()->Conta(), 0);
    f->ButtonRitorna->click();
    // With no photo to choose, Ritorna shows this message and the window stays open.
    EXPECT_EQ(dialogs.texts(), QStringList{"Scegliere una foto"});
    EXPECT_TRUE(f->isVisible());
    f->close();
}

TEST_F(External, AFailedWriteBackKeepsTheWindowOpenAndTheExitCode) {
    auto f = start(call(1));
    // A second connection holds row 1 with an uncommitted update in a no-wait transaction, so the
    // viewer's write-back fails at once.
    fb::Database rival = inst.archive().connect();
    fb::Transaction tr(rival, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement hold(rival, tr);
    hold.prepare(QStringLiteral("UPDATE ZOLVIEWERCALL SET OPERATORE=9 WHERE ID=1"));
    hold.execute();
    f->ButtonRitorna->click();
    EXPECT_TRUE(attendiArchivio(f));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    // The message starts with a fixed header and CRLF, followed by the error.
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Fallito aggiornamento ZOLVIEWERCALL\r\n")));
    EXPECT_TRUE(f->isVisible());
    // A failed write keeps exit code 0 and the window open, so the user can try again.
    EXPECT_EQ(f->ExitCode(), 0);
    tr.rollback();
    // After the rival rolls back, the same click succeeds and closes the window.
    f->ButtonRitorna->click();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_FALSE(f->isVisible());
    EXPECT_NE(chosen(1), QString());
}

TEST_F(External, CallOnlyFromTheCommandLineWithUserAndCompany) {
    inst.writeDefaultIni();
    // With no UTENTE or DITTA, the argument is ignored and the viewer starts stand-alone, with
    // filter panel and default title.
    auto f = start({"ZOLVIEWERCALL=1"});
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
    EXPECT_TRUE(f->PanelFiltro->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("ZolScanViewer"));
    f->close();
}

TEST(ZolViewerCallRecord, NullsReadAsZeroAndEmpty) {
    TempDatabase db(Schema::Archive);
    // A row with only its ID set, so every other column is NULL.
    db.exec(QStringLiteral("INSERT INTO ZOLVIEWERCALL (ID) VALUES (8)"));
    fb::Database c = db.connect();
    fb::Transaction tr(c);
    tr.start();
    fb::Statement st(c, tr);
    st.prepare(QStringLiteral("SELECT * FROM ZOLVIEWERCALL WHERE ID=8"));
    st.execute();
    TZolViewerCall call;
    call.Assign(st);
    EXPECT_EQ(call.Id, 8);
    EXPECT_EQ(call.IdFotoScelta, 0);
    EXPECT_EQ(call.Operatore, 0);
    EXPECT_FALSE(call.DataOra.isValid());
    EXPECT_EQ(call.CodiceItem, QString());
    // With no item code or other criteria, the filter holds no values.
    EXPECT_FALSE(call.GetFiltro().HasValues());
}

// ---- Lookup ----

namespace {
// The lookup's statement runs on the archive worker: waits for its rows.
bool attendiRicerca(TFormRicerca& r) {
    // Serves the event loop while polling InCorso, for up to 20 s.
    return QTest::qWaitFor([&] { return !r.InCorso(); }, 20000);
}

class Lookup : public ::testing::Test {
protected:
    Lookup() {
        // Each ZOLSCANCONTROL row is one configuration case. Row 1 (DEMO) is valid and returns
        // codes with the P- prefix. Row 2 has an apostrophe in its name. Row 3 has an empty search
        // field. Row 4 has a statement in its table name, and row 5 names a table that does not
        // exist. Row 6 has blanks around its names, and row 7 adds an alias to the table.
        inst.archive().exec(QStringLiteral(
            "CREATE TABLE ARTICOLI (CODICE VARCHAR(20), DESCRIZIONE VARCHAR(60));"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO, PREFISSORITORNO) VALUES (1, 'DEMO', 'ARTICOLI', 'DESCRIZIONE', "
            "'CODICE', 'P-');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (2, 'L''APICE', 'ARTICOLI', 'DESCRIZIONE', 'CODICE');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (3, 'VUOTA', 'ARTICOLI', '', 'CODICE');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (4, 'INIEZIONE', 'ARTICOLI; DROP TABLE ARTICOLI', 'DESCRIZIONE', "
            "'CODICE');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (5, 'ROTTA', 'NON_ESISTE', 'DESCRIZIONE', 'CODICE');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (6, 'SPAZI', 'ARTICOLI ', ' DESCRIZIONE ', '  CODICE');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (7, 'ALIAS', ' ARTICOLI A ', 'DESCRIZIONE', 'CODICE')"));
        // 1005 articles C1 to C1005, with descriptions zero-padded to four digits ("Articolo
        // 0001"), so ordering by description follows the number. V1 has an acute accent in its
        // description, and N1 has a NULL description.
        QStringList rows;
        for (int i = 1; i <= 1005; ++i)
            rows << QStringLiteral("INSERT INTO ARTICOLI VALUES ('C%1', 'Articolo %2')").arg(i).arg(i, 4, 10, QLatin1Char('0'));
        rows << QStringLiteral("INSERT INTO ARTICOLI VALUES ('V1', 'Vite dell´acciaio')")
             << QStringLiteral("INSERT INTO ARTICOLI VALUES ('N1', NULL)");
        inst.archive().exec(rows.join(u';'));
        // Photos under P-C7, the code the lookup returns for C7 with prefix P-.
        inst.addPhotos(QStringLiteral("P-C7"), 2, 1, false);
    }
    std::unique_ptr<TFormMain> start(const QStringList& ini) {
        // The lookup settings go into the ini before the form is built.
        inst.writeDefaultIni(ini);
        auto f = std::make_unique<TFormMain>(QStringList{});
        f->CheckInit();
        EXPECT_TRUE(attendiArchivio(f));
        f->show();
        EXPECT_TRUE(attendiArchivio(f));
        return f;
    }
    RecordingDialogs dialogs;
    Installation inst;
};
} // namespace

TEST_F(Lookup, ConfigurationRulesForTheSearchButton) {
    const struct {
        QStringList ini;
        bool configured;
        bool enabled;
    } cases[] = {
        {{"CERCAVIEWER_CODICESITUAZIONE=1", "CERCAVIEWER_CONTROLLOCODICE=DEMO"}, true, true},
        {{"CERCAVIEWER_CODICESITUAZIONE=2", "CERCAVIEWER_CONTROLLOCODICE=L'APICE"}, true, true},
        {{"CERCAVIEWER_CODICESITUAZIONE=3", "CERCAVIEWER_CONTROLLOCODICE=VUOTA"}, false, false},
        {{"CERCAVIEWER_CODICESITUAZIONE=1"}, false, true},
        {{}, false, true},
        {{"CERCAVIEWER_CODICESITUAZIONE=9", "CERCAVIEWER_CONTROLLOCODICE=DEMO"}, false, true},
        {{"CERCAVIEWER_CODICESITUAZIONE=4", "CERCAVIEWER_CONTROLLOCODICE=INIEZIONE"}, false, true},
        // Blanks around a name are not part of it; an alias stays refused.
        {{"CERCAVIEWER_CODICESITUAZIONE=6", "CERCAVIEWER_CONTROLLOCODICE=SPAZI"}, true, true},
        {{"CERCAVIEWER_CODICESITUAZIONE=7", "CERCAVIEWER_CONTROLLOCODICE=ALIAS"}, false, true},
    };
    for (const auto& c : cases) {
        auto f = start(c.ini);
        // DatiRicerca exists only for a configuration that passes every check.
        EXPECT_EQ(f->Avvio().DatiRicerca() != nullptr, c.configured) << c.ini.join(u' ').toStdString();
        EXPECT_EQ(f->ButtonSearch->isEnabled(), c.enabled) << c.ini.join(u' ').toStdString();
        dialogs.boxes.clear();
        // A missing configuration keeps the button on, but pressing it only shows "Ricerca non
        // configurata".
        if (!c.configured && c.enabled) {
            f->ActionSearchExecute();
            ASSERT_EQ(dialogs.boxes.size(), 1);
            EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Ricerca non configurata")));
        }
        if (c.configured) {
            EXPECT_EQ(f->Avvio().DatiRicerca()->PreparaSQLRicerca(QString()).mid(2, 4),
                      (QStringList{"  CODICE,", "  DESCRIZIONE", "FROM", "  ARTICOLI"}))
                << c.ini.join(u' ').toStdString();
        }
        f->close();
    }
    // 1005 articles plus V1 and N1 make 1007, so the table survived case 4.
    EXPECT_EQ(inst.archive().scalar(QStringLiteral("SELECT COUNT(*) FROM ARTICOLI")), QStringLiteral("1007"));
}

TEST_F(Lookup, EscapeClosesTheWindowAsAnnullaDoesWhereverTheFocusIs) {
    auto f = start({"CERCAVIEWER_CODICESITUAZIONE=1", "CERCAVIEWER_CONTROLLOCODICE=DEMO"});
    // Each pass gives focus to a different widget (dialog, edit, grid, button), and Esc must
    // reject the dialog exactly once, with no message box.
    for (int bersaglio = 0; bersaglio < 4; ++bersaglio) {
        TFormRicerca r(f.get());
        r.SetDatiRicerca(f->Avvio().DatiRicerca());
        r.SetArchivio(f->Browser()->Worker());
        r.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
        QWidget* const w[] = {&r, r.EditRicerca, r.DBGrid, r.ButtonRitorna};
        w[bersaglio]->setFocus();
        QSignalSpy rifiutata(&r, &QDialog::rejected);
        QTest::keyClick(w[bersaglio], Qt::Key_Escape);
        EXPECT_FALSE(r.isVisible()) << bersaglio;
        EXPECT_EQ(r.result(), QDialog::Rejected) << bersaglio;
        EXPECT_EQ(rifiutata.size(), 1) << bersaglio;
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << bersaglio;
    }
    f->close();
}

TEST_F(Lookup, StatementsAndRows) {
    auto f = start({"CERCAVIEWER_CODICESITUAZIONE=1", "CERCAVIEWER_CONTROLLOCODICE=DEMO"});
    // With no text, the statement takes at most 1000 rows with a non-NULL description, ordered by
    // description.
    EXPECT_EQ(f->Avvio().DatiRicerca()->PreparaSQLRicerca(QString()),
              (QStringList{"SELECT", "FIRST 1000", "  CODICE,", "  DESCRIZIONE", "FROM", "  ARTICOLI", "WHERE",
                           "  DESCRIZIONE IS NOT NULL", "ORDER BY", "  DESCRIZIONE"}));
    EXPECT_EQ(f->Avvio().DatiRicerca()->PreparaSQLRicerca(QStringLiteral("dell'acc")).value(6),
              QStringLiteral("  DESCRIZIONE CONTAINING 'dell´acc'"));

    TFormRicerca r(f.get());
    r.SetDatiRicerca(f->Avvio().DatiRicerca());
    r.SetArchivio(f->Browser()->Worker());
    r.EseguiRicerca();
    ASSERT_TRUE(attendiRicerca(r));
    QAbstractItemModel* m = r.DBGrid->model();
    // FIRST 1000 caps the statement without text, so fetching until nothing more is left still
    // ends at 1000 rows.
    while (m->canFetchMore(QModelIndex())) {
        m->fetchMore(QModelIndex());
        ASSERT_TRUE(attendiRicerca(r));
    }
    EXPECT_EQ(m->rowCount(), 1000);
    EXPECT_EQ(m->data(m->index(0, 1)).toString(), QStringLiteral("Articolo 0001"));
    // Ritorno is the prefix plus CODICE of the current row: "P-" + "C1".
    EXPECT_EQ(r.Ritorno(), QStringLiteral("P-C1"));

    // Beyond a block of 1000 rows, the next block comes when the grid asks for it.
    r.EditRicerca->setText(QStringLiteral("articolo"));
    r.EseguiRicerca();
    ASSERT_TRUE(attendiRicerca(r));
    EXPECT_EQ(m->rowCount(), 1000);
    // With search text, there is no cap: the first block is 1000 rows and more can be fetched.
    ASSERT_TRUE(m->canFetchMore(QModelIndex()));
    m->fetchMore(QModelIndex());
    EXPECT_FALSE(m->canFetchMore(QModelIndex())); // asked once, until it comes
    ASSERT_TRUE(attendiRicerca(r));
    // The second block adds the last 5 rows.
    EXPECT_EQ(m->rowCount(), 1005);
    EXPECT_EQ(m->data(m->index(1004, 1)).toString(), QStringLiteral("Articolo 1005"));
    EXPECT_FALSE(m->canFetchMore(QModelIndex()));

    // Any case; a typed apostrophe is searched as the acute accent.
    r.EditRicerca->setText(QStringLiteral("ARTICOLO 100"));
    r.EseguiRicerca();
    ASSERT_TRUE(attendiRicerca(r));
    EXPECT_EQ(r.DBGrid->model()->rowCount(), 6);  // 0100 and 1000..1005
    r.EditRicerca->setText(QStringLiteral("dell'acc"));
    r.EseguiRicerca();
    ASSERT_TRUE(attendiRicerca(r));
    ASSERT_EQ(r.DBGrid->model()->rowCount(), 1);
    EXPECT_EQ(r.Ritorno(), QStringLiteral("P-V1"));
    r.EditRicerca->setText(QStringLiteral("nessuno"));
    r.EseguiRicerca();
    ASSERT_TRUE(attendiRicerca(r));
    // No rows gives an empty Ritorno, and Ritorna then shows a message instead of closing.
    EXPECT_EQ(r.Ritorno(), QString());
    r.ButtonRitornaClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"Nessun record selezionato"});
    f->close();
}

TEST_F(Lookup, TypingRunsOneLookupAfterThePause) {
    auto f = start({"CERCAVIEWER_CODICESITUAZIONE=1", "CERCAVIEWER_CONTROLLOCODICE=DEMO"});
    TFormRicerca r(f.get());
    r.SetDatiRicerca(f->Avvio().DatiRicerca());
    r.SetArchivio(f->Browser()->Worker());
    r.show();
    const int before = r.Ricerche();
    // Four keystrokes start no lookup while typing goes on.
    QTest::keyClicks(r.EditRicerca, QStringLiteral("0007"));
    EXPECT_EQ(r.Ricerche(), before);
    // After the pause exactly one lookup runs, for the whole text.
    QTest::qWait(350);
    EXPECT_EQ(r.Ricerche(), before + 1);
    ASSERT_TRUE(attendiRicerca(r));
    // "0007" matches only "Articolo 0007".
    EXPECT_EQ(r.DBGrid->model()->rowCount(), 1);
    r.close();
    f->close();
}

TEST_F(Lookup, ReturnFillsTheCodeAndReloadsAtOnceCancelLeavesTheFilter) {
    auto f = start({"CERCAVIEWER_CODICESITUAZIONE=1", "CERCAVIEWER_CONTROLLOCODICE=DEMO"});
    f->EditFiltroCodice->setText(QStringLiteral("prima"));
    // The first opening is cancelled from inside its modal loop, so the filter keeps "prima".
    QTimer::singleShot(150, [] {
        if (auto* r = qobject_cast<TFormRicerca*>(QApplication::activeModalWidget()))
            r->ButtonAnnullaClick();
    });
    f->ActionSearchExecute();
    EXPECT_EQ(f->EditFiltroCodice->text(), QStringLiteral("prima"));

    // The second opening searches for 0007 and confirms with Return on the grid.
    QTimer::singleShot(150, [] {
        auto* r = qobject_cast<TFormRicerca*>(QApplication::activeModalWidget());
        if (!r)
            return;
        r->EditRicerca->setText(QStringLiteral("0007"));
        r->EseguiRicerca();
        QTest::keyClick(r->DBGrid, Qt::Key_Return);
    });
    f->ActionSearchExecute();
    // The code comes back with its prefix: P-C7.
    EXPECT_EQ(f->EditFiltroCodice->text(), QStringLiteral("P-C7"));
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_EQ(f->Browser()->Conta(), 2);
    // The reload runs at once rather than waiting on the filter's typing delay.
    EXPECT_FALSE(f->Browser()->RitardoFiltroAttivo());
    f->close();
}

TEST_F(Lookup, AQueryTheDatabaseRejectsShowsItsMessageAndTheWindowStaysUsable) {
    // Row 5 passes the configuration checks but names a table the database does not have.
    auto f = start({"CERCAVIEWER_CODICESITUAZIONE=5", "CERCAVIEWER_CONTROLLOCODICE=ROTTA"});
    ASSERT_NE(f->Avvio().DatiRicerca(), nullptr);
    TFormRicerca r(f.get());
    r.SetDatiRicerca(f->Avvio().DatiRicerca());
    r.SetArchivio(f->Browser()->Worker());
    r.EseguiRicerca();
    ASSERT_TRUE(attendiRicerca(r));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    // The database's own error, naming the table, is shown in one box.
    EXPECT_TRUE(dialogs.boxes[0].text.contains(QStringLiteral("NON_ESISTE")));
    EXPECT_EQ(r.DBGrid->model()->rowCount(), 0);
    // The window stays usable: Ritorna with no rows shows the usual message.
    r.ButtonRitornaClick();
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("Nessun record selezionato"));
    f->close();
}

TEST(DatiRicerca, IdentifiersOnly) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"ARTICOLI", true}, {"Articoli_2$", true}, {"\"Tabella Mista\"", true},
                 {"\"a\"\"b\"", true}, {"A B", false},      {"A;DROP", false},
                 {"1ABC", false},      {"\"x\" \"y\"", false}, {"T--", false}, {"", false}};
    // Accepted: plain names of letters, digits, _ and $, and one quoted name with doubled inner
    // quotes. Refused: blanks, a semicolon, a leading digit, two quoted parts, a comment dash, and
    // the empty name.
    for (const auto& c : cases)
        EXPECT_EQ(TDatiRicerca::IsIdentificatore(QString::fromUtf8(c.name)), c.ok) << c.name;
    TDatiRicerca d;
    d.TabellaRicerca = QStringLiteral("T");
    d.CampoRicerca = QStringLiteral("S");
    // IsCompilato needs the table, the search field and the return field.
    EXPECT_FALSE(d.IsCompilato());
    d.CampoRitorno = QStringLiteral("R");
    EXPECT_TRUE(d.IsCompilato());
    // Clone copies the fields into a new object.
    auto copy = d.Clone();
    EXPECT_EQ(copy->CampoRitorno, QStringLiteral("R"));
}
