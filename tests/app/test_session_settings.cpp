/*
 * Tests, against a throwaway installation, how start-up numbers its session and creates its
 * command table and generators in the user database. It also checks how the photos-per-page choice
 * is stored per user on closing and restored on the next showing, how a failed save at closing is
 * reported, and what the information box lists. Each test builds a fresh Installation and writes
 * its parameter file, then starts forms through avviato. Between starts, some tests write settings
 * straight through TQKSTabX, so that the next start reads them.
 */
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "AttesaArchivio.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSTabX.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Builds a form from the given command-line words, runs the start-up check and waits for the
// archive's pending work. A failed wait is recorded as a test failure, but the form is still
// returned. An exception from CheckInit reaches the caller.
std::unique_ptr<TFormMain> avviato(const QStringList& args = {}) {
    auto f = std::make_unique<TFormMain>(args);
    f->CheckInit();
    EXPECT_TRUE(attendiArchivio(f));
    return f;
}

// Lists a table's column names in declared order from Firebird's system catalogue. TRIM is needed
// because the catalogue keeps names blank-padded. The table name must be given as the catalogue
// stores it, in upper case.
QStringList colonne(TempDatabase& db, const QString& table) {
    fb::Database conn = db.connect();
    fb::Transaction tr(conn);
    tr.start();
    fb::Statement st(conn, tr);
    st.prepare(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                              "RDB$RELATION_NAME='%1' ORDER BY RDB$FIELD_POSITION").arg(table));
    QStringList out;
    for (st.execute(); !st.eof(); st.next())
        out << st.asText(0);
    return out;
}
} // namespace

TEST(Session, FreshUserDatabaseGetsItsObjectsAndNumbersStartAtOne) {
    Installation inst;
    inst.writeDefaultIni();
    // A fresh user database lacks the command table, so the start itself must create it.
    EXPECT_EQ(inst.userDb().scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='COMANDIVIEWER'")),
              QStringLiteral("0"));
    auto f = avviato();
    // The first session of a database draws 1, and its text form pads that number to ten digits
    // after the prefix.
    EXPECT_EQ(f->Avvio().IdSessione(), 1);
    EXPECT_EQ(f->Avvio().GetTestoSessione(), QStringLiteral("QKSSESSVIEWER0000000001"));
    // Comparing whole lists also fixes the order in which the columns are declared.
    EXPECT_EQ(colonne(inst.userDb(), QStringLiteral("COMANDIVIEWER")),
              (QStringList{"ID", "CERTIFICATOINVIANTE", "DATAORA", "IDSESSIONEDESTINAZIONE", "COMANDO",
                           "ESECUZIONECOMANDOAVVENUTA", "CODICEITEM", "ESTENSIONECODICE"}));
    // Both named generators must be created, not just one of them.
    EXPECT_EQ(inst.userDb().scalar(QStringLiteral(
                  "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME IN ('IDSESSIONEVIEWER','IDCOMANDIVIEWER')")),
              QStringLiteral("2"));
    // Destroys the first viewer before the archive is altered, so only the two failing starts
    // follow it.
    f.reset();

    // A start that fails after drawing its number still used it up.
    inst.archive().exec(QStringLiteral("DROP TABLE ZOLITEMPHOTO"));
    // Dropping the photo table makes CheckInit throw. Two such starts in a row give 2 and then 3,
    // so a number drawn by a failed start is never handed out again.
    TFormMain failing({});
    EXPECT_THROW(failing.CheckInit(), std::exception);
    EXPECT_EQ(failing.Avvio().IdSessione(), 2);
    TFormMain again({});
    EXPECT_THROW(again.CheckInit(), std::exception);
    EXPECT_EQ(again.Avvio().IdSessione(), 3);
}

TEST(Session, OnlyTheMissingObjectsAreCreated) {
    Installation inst;
    inst.writeDefaultIni();
    // The table already exists with other columns. The start must leave it exactly as it is, yet
    // still number the session from 1.
    inst.userDb().exec(QStringLiteral("CREATE TABLE COMANDIVIEWER (ID INTEGER NOT NULL PRIMARY KEY, EXTRA INTEGER)"));
    auto f = avviato();
    EXPECT_EQ(colonne(inst.userDb(), QStringLiteral("COMANDIVIEWER")), (QStringList{"ID", "EXTRA"}));
    EXPECT_EQ(f->Avvio().IdSessione(), 1);
}

TEST(PageSizeSettings, RoundTripPerUserThroughClosingAndShowing) {
    Installation inst;
    inst.writeDefaultIni();
    // A second user, code 2, whose stored settings must stay empty while user 1 saves.
    inst.userDb().exec(QStringLiteral("INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA) VALUES (2, 'Altro', '01')"));
    {
        auto f = avviato();
        f->show();
        EXPECT_TRUE(attendiArchivio(f));
        // First run: nothing stored.
        EXPECT_EQ(f->ComboFotoPerPagina->currentIndex(), -1);
        EXPECT_EQ(f->EditFotoPaginaPers->text(), QStringLiteral("1"));
        EXPECT_FALSE(f->EditFotoPaginaPers->isVisible());
        // With nothing stored, the browser pages by 24 photos.
        EXPECT_EQ(f->Browser()->FotoPerPagina(), 24);
        f->ComboFotoPerPagina->setCurrentIndex(3);  // "Pers."
        f->EditFotoPaginaPers->setText(QStringLiteral("10"));
        // Closing stores, for user 1, both the chosen entry and the custom size.
        f->close();
        EXPECT_FALSE(f->isVisible());
    }
    {
        auto f = avviato();
        f->show();
        EXPECT_TRUE(attendiArchivio(f));
        // The next start restores both. It shows the custom box because the custom entry is
        // chosen, and the browser pages by its 10.
        EXPECT_EQ(f->ComboFotoPerPagina->currentText(), QStringLiteral("Pers."));
        EXPECT_TRUE(f->EditFotoPaginaPers->isVisible());
        EXPECT_EQ(f->EditFotoPaginaPers->text(), QStringLiteral("10"));
        EXPECT_EQ(f->Browser()->FotoPerPagina(), 10);
        f->close();
    }
    // Another user's settings are untouched; a stored choice that is no entry selects nothing.
    {
        fb::Database db = inst.archive().connect();
        TQKSTabX store;
        store.SetDatabase(&db);
        // The third argument picks the user, and user 2 has nothing stored. User 1 is then given a
        // choice that matches no combo entry and an empty custom size.
        EXPECT_EQ(store.GetParametroTesto(QStringLiteral("ZOLSCANVIEWER_NUMFOTO"), 2), QString());
        store.SetParametroTesto(QStringLiteral("ZOLSCANVIEWER_NUMFOTO"), QStringLiteral("36"), 1);
        store.SetParametroTesto(QStringLiteral("ZOLSCANVIEWER_NUMFOTOPERS"), QString(), 1);
    }
    {
        auto f = avviato();
        f->show();
        EXPECT_TRUE(attendiArchivio(f));
        // The unmatched choice selects nothing and keeps the custom box hidden. The empty custom
        // size shows as 1, as on a first run.
        EXPECT_EQ(f->ComboFotoPerPagina->currentIndex(), -1);
        EXPECT_FALSE(f->EditFotoPaginaPers->isVisible());
        EXPECT_EQ(f->EditFotoPaginaPers->text(), QStringLiteral("1"));
        f->close();
    }
    // The lower-case stored choice matches its entry.
    {
        // The block ends this direct connection before the next start reads the setting.
        fb::Database db = inst.archive().connect();
        TQKSTabX store;
        store.SetDatabase(&db);
        store.SetParametroTesto(QStringLiteral("ZOLSCANVIEWER_NUMFOTO"), QStringLiteral("pers."), 1);
    }
    auto f = avviato();
    f->show();
    EXPECT_TRUE(attendiArchivio(f));
    EXPECT_EQ(f->ComboFotoPerPagina->currentText(), QStringLiteral("Pers."));
    f->close();
}

TEST(PageSizeSettings, TheCustomBoxShowsTheSizeInUseAfterEnter) {
    Installation inst;
    inst.writeDefaultIni();
    auto f = avviato();
    f->show();
    EXPECT_TRUE(attendiArchivio(f));
    f->ComboFotoPerPagina->setCurrentIndex(3); // "Pers."
    // The custom box is made visible by hand before text is typed into it.
    f->EditFotoPaginaPers->setVisible(true);
    // Sizes that are no page size page by 24, and the box says so; a real one stays as typed.
    const struct {
        QString typed, shown;
        int used;
    } cases[] = {{"0", "24", 24}, {"-5", "24", 24}, {"abc", "24", 24}, {"", "24", 24},
                 {"10", "10", 10}};
    // Enter applies the typed size. The archive wait lets that work finish before the browser's
    // size is read. Each failure message carries the typed text.
    for (const auto& c : cases) {
        f->EditFotoPaginaPers->setText(c.typed);
        QTest::keyClick(f->EditFotoPaginaPers, Qt::Key_Return);
        EXPECT_TRUE(attendiArchivio(f));
        EXPECT_EQ(f->Browser()->FotoPerPagina(), c.used) << c.typed.toStdString();
        EXPECT_EQ(f->EditFotoPaginaPers->text(), c.shown) << c.typed.toStdString();
    }
    f->close();
}

TEST(PageSizeSettings, AFailedWriteAtClosingIsReportedOnceAndTheWindowClosesAllTheSame) {
    Installation inst;
    inst.writeDefaultIni();
    RecordingDialogs dialogs;
    auto f = avviato();
    f->show();
    EXPECT_TRUE(attendiArchivio(f));
    // A second connection stores 24 for user 1, then opens an update and writes 48 without ending
    // it. That pending change on the same parameter is what makes the form's own save at closing
    // fail.
    fb::Database rival = inst.archive().connect();
    TQKSTabX holder;
    holder.SetDatabase(&rival);
    holder.SetParametroTesto(QStringLiteral("ZOLSCANVIEWER_NUMFOTO"), QStringLiteral("24"), 1);
    holder.BeginUpdate();
    holder.SetParametroTesto(QStringLiteral("ZOLSCANVIEWER_NUMFOTO"), QStringLiteral("48"), 1);
    // Closing still succeeds: the window hides, the command monitor thread is gone, and exactly
    // one error box appears, whose text starts with the fixed heading line.
    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->ThreadComandiMonitor(), nullptr);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Impostazioni non salvate\r\n")));
    // Ending the update lets the rival's 48 through. The last check shows that the second close
    // did not overwrite it.
    holder.EndUpdate();
    // A later close event (the program's own end) reports nothing more and writes nothing.
    EXPECT_TRUE(f->close());
    EXPECT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(inst.archive().scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME='ZOLSCANVIEWER_NUMFOTO'")),
              QStringLiteral("48"));
}

TEST(InformationBox, ListsBothTablesTheSourceAndTheSessionWithSecretsMasked) {
    Installation inst;
    // Extra parameter-file lines: a password that must be masked and a key with an empty value.
    inst.writeDefaultIni({"PasswordArchivio=chiave", "VUOTO="});
    {
        auto f = avviato();
        // In INI mode, keys are listed upper-cased in file order. The password shows as eight
        // asterisks whatever its length (chiave has six), and the empty value shows as nothing
        // after the equals sign. The mode and the ten-digit session text follow.
        EXPECT_EQ(f->Avvio().TestoInformazioni(),
                  QStringLiteral("Parametri CMD riconosciuti:\r\n- NESSUNO\r\n\r\nParametri INI riconosciuti:\r\n"
                                 "- UTENTE = 1\r\n- DITTA = 01\r\n- PASSWORDARCHIVIO = ********\r\n- VUOTO = \r\n\r\n"
                                 "Modalità funzionamento: INI\r\n\r\nSessione corrente: QKSSESSVIEWER0000000001\r\n"));
        // Created just before the help action, so the single box expected is that action's.
        RecordingDialogs dialogs;
        f->ActionHelpExecute();
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Information);
        EXPECT_FALSE(dialogs.boxes[0].text.contains(QStringLiteral("chiave")));
    }
    // UTENTE and DITTA both on the command line select CMD mode. The unknown keys foo and pwd are
    // still listed, upper-cased, and the empty pwd shows empty. A second start in the same user
    // database draws session 2.
    auto f = avviato({"UTENTE=1", "DITTA=01", "foo=1", "pwd="});
    const QString t = f->Avvio().TestoInformazioni();
    EXPECT_TRUE(t.startsWith(QStringLiteral("Parametri CMD riconosciuti:\r\n- UTENTE = 1\r\n- DITTA = 01\r\n- FOO = 1\r\n- PWD = \r\n\r\n")))
        << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Modalità funzionamento: CMD\r\n")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("Sessione corrente: QKSSESSVIEWER0000000002\r\n")));
}
