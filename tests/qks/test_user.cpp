/*
 * Tests TQKSUser against a temporary user database: loading a user row by code, the password
 * check, the per-company parameter block that the class renders into UTENTI.XELVAMO from
 * TABXELVAMO rows, batched writes, a failed write that leaves the block unchanged, the user and
 * company check, the window handle write and the default connection path. The fixture inserts two
 * users, connects and selects user 1 before every test. The xelvamo helper reads the rendered
 * column straight from the database, so the tests see the stored text rather than what the class
 * parses back.
 */
#include "platform/Error.h"
#include "platform/FbError.h"
#include "platform/ProgramFolder.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSUser.h"
#include "support/TempDatabase.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Each test gets a fresh database of the user schema and a TQKSUser already connected to it with
// user 1 loaded.
class UserTest : public ::testing::Test {
protected:
    // User 1 has every column the tests read. User 2 has only name and company, so its XELVAMO
    // starts empty. ConnettiDB has to come before SetCodiceUtente, which loads the row through
    // that connection.
    UserTest() {
        db.exec(QStringLiteral(
            "INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA, PWDUTENTE, INFO2, PROFILOSICUREZZA)"
            " VALUES (1, 'Mario', '01', 'segreta', 'info', 3);"
            "INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA) VALUES (2, 'Anna', '02')"));
        user.ConnettiDB(db.filePath());
        user.SetCodiceUtente(1);
    }
    // Returns the raw XELVAMO column of the given user, bypassing TQKSUser, so a test can tell
    // what was actually written.
    QString xelvamo(int code = 1) {
        return db.scalar(QStringLiteral("SELECT XELVAMO FROM UTENTI WHERE CODICE=%1").arg(code));
    }
    // Declared before user, so the database exists before the constructor body runs and is
    // destroyed only after user has gone.
    TempDatabase db{Schema::User};
    TQKSUser user;
};

} // namespace

// A code with no row throws with the code in the message, and the user loaded before stays in
// place. The password comparison is case-sensitive: "Segreta" is rejected where "segreta" passes.
TEST_F(UserTest, LoadsTheRowAndKeepsThePreviousUserWhenACodeHasNoRow) {
    EXPECT_EQ(user.CodiceUtente(), 1);
    EXPECT_EQ(user.NomeUtente(), QStringLiteral("Mario"));
    EXPECT_EQ(user.DittaUtente(), QStringLiteral("01"));
    EXPECT_EQ(user.Info2(), QStringLiteral("info"));
    EXPECT_EQ(user.ProfiloSicurezza(), 3);
    try {
        user.SetCodiceUtente(42);
        FAIL();
    } catch (const zsv::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Utente 42 non trovato"));
    }
    EXPECT_EQ(user.CodiceUtente(), 1);
    EXPECT_EQ(user.NomeUtente(), QStringLiteral("Mario"));
    EXPECT_NO_THROW(user.CheckPassword(QStringLiteral("segreta")));
    EXPECT_THROW(user.CheckPassword(QStringLiteral("Segreta")), zsv::Error);
}

// Companies are rendered in alphabetical order, Alfa before Beta, although Beta was written first.
// Within a company, rows follow PROGRESSIVO: A, the second row written for this user, gets 2, then
// the hand-made B at 3, then C. Rewriting A keeps its PROGRESSIVO, so it stays first.
TEST_F(UserTest, RendersTheBlockByCompanyThenInsertionAndKeepsPlaceOnUpdate) {
    user.SetDittaUtente(QStringLiteral("Beta"));
    user.SetParamXelvamo(QStringLiteral("X"), QStringLiteral("y"));
    user.SetDittaUtente(QStringLiteral("Alfa"));
    user.SetParamXelvamo(QStringLiteral("A"), QStringLiteral("1"));
    // A row added behind the class's back, with a NULL value, still appears in the block, rendered
    // as "B=" with nothing after the sign.
    db.exec(QStringLiteral("INSERT INTO TABXELVAMO (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)"
                           " VALUES (1, 'Alfa', 'B', NULL, 3)"));
    // The apostrophe in the value comes out doubled in the rendered block, as "l''a".
    user.SetParamXelvamo(QStringLiteral("C"), QStringLiteral("l'a"));
    EXPECT_EQ(xelvamo(), QStringLiteral("[Alfa]\nA=1\nB=\nC=l''a\n[Beta]\nX=y\n"));

    user.SetParamXelvamo(QStringLiteral("A"), QStringLiteral("2"));
    EXPECT_EQ(xelvamo(), QStringLiteral("[Alfa]\nA=2\nB=\nC=l''a\n[Beta]\nX=y\n"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT PROGRESSIVO FROM TABXELVAMO WHERE PARAMETRO='A'")),
              QStringLiteral("2"));
    // Reading back returns the stored form with the doubled apostrophe, not the value that was
    // passed in.
    EXPECT_EQ(user.GetParamXelvamo(QStringLiteral("C")), QStringLiteral("l''a"));
    // X was written while the company was Beta, and the current company is now Alfa, so the lookup
    // finds nothing.
    EXPECT_EQ(user.GetParamXelvamo(QStringLiteral("X")), QString());  // another company's
    EXPECT_TRUE(xelvamo(2).isEmpty());                                   // another user untouched
}

// The company name goes into the header with its apostrophe as written, unlike values. Between
// BeginUpdate and EndUpdate the writes are stored but the block is rendered only once, at
// EndUpdate.
TEST_F(UserTest, CompanyWithApostropheAndBatchRenderingOnce) {
    user.SetDittaUtente(QStringLiteral("D'Amico"));
    user.BeginUpdate();
    user.SetParamXelvamo(QStringLiteral("P1"), QStringLiteral("1"));
    user.SetParamXelvamo(QStringLiteral("P2"), QStringLiteral("2"));
    user.SetParamXelvamo(QStringLiteral("P3"), QStringLiteral("3"));
    EXPECT_TRUE(xelvamo().isEmpty());  // nothing rendered during the batch
    user.EndUpdate();
    EXPECT_EQ(xelvamo(), QStringLiteral("[D'Amico]\nP1=1\nP2=2\nP3=3\n"));
    EXPECT_EQ(user.GetParamXelvamo(QStringLiteral("P2")), QStringLiteral("2"));
}

// A 65-character parameter name makes the database layer throw fb::Error. The block still shows
// only A under the loaded company "01", and a later write works normally.
TEST_F(UserTest, AFailedMergeLeavesTheBlockAsItWas) {
    user.SetParamXelvamo(QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_THROW(user.SetParamXelvamo(QString(65, u'N'), QStringLiteral("v")), fb::Error);
    EXPECT_EQ(xelvamo(), QStringLiteral("[01]\nA=1\n"));
    user.SetParamXelvamo(QStringLiteral("B"), QStringLiteral("2"));  // still usable
    EXPECT_EQ(xelvamo(), QStringLiteral("[01]\nA=1\nB=2\n"));
}

// Writing A first gives user 1 a block with the [01] section. User 2 has a row in UTENTI but no
// parameter block, and the check reports it with the same "not found" message as a missing user.
TEST_F(UserTest, CheckUtenteDittaOutcomes) {
    user.SetParamXelvamo(QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_NO_THROW(user.CheckUtenteDitta(1, QStringLiteral("01")));
    try {
        user.CheckUtenteDitta(1, QStringLiteral("99"));
        FAIL();
    } catch (const zsv::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ditta \"99\" non trovata nell'utente 1"));
    }
    try {
        user.CheckUtenteDitta(2, QStringLiteral("02"));
        FAIL();
    } catch (const zsv::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Utente 2 non trovato"));
    }
}

// 4000000000 is beyond the signed 32-bit range, so reading it back unchanged shows the full
// unsigned value is stored. Window 8 has no VOSKALOGFUNZ row, and writing its handle must not
// throw.
TEST_F(UserTest, WindowHandleIsWrittenAndAMissingEntryIsNoError) {
    db.exec(QStringLiteral("INSERT INTO VOSKALOGFUNZ (IDFINESTRA) VALUES (7)"));
    user.ScritturaHandleDiApertura(7, 4000000000u);
    user.ScritturaHandleDiApertura(8, 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT HANDLEFINESTRA FROM VOSKALOGFUNZ WHERE IDFINESTRA=7")),
              QStringLiteral("4000000000"));
}

// With no argument, ConnettiDB opens "<program folder>/user/user.fdb". The test makes a sibling
// folder "prog-<temp folder name>", puts a "user" link in it that points at the database's folder,
// and overrides the program folder with it.
TEST(QKSUser, ConnettiDBWithoutArgumentsOpensUserFdbInTheProgramFolder) {
    TempDatabase db(Schema::User, Access::Embedded, QStringLiteral("user.fdb"));
    // The temporary folder plays the program folder; the database sits in its "user" subfolder.
    QDir parent(db.dir());
    parent.cdUp();
    // The name is derived from the temporary folder's own name, so parallel runs do not share a
    // program folder.
    const QString programDir = parent.filePath(QStringLiteral("prog-") + QDir(db.dir()).dirName());
    ASSERT_TRUE(QDir().mkpath(programDir));
    ASSERT_TRUE(QFile::link(db.dir(), programDir + QStringLiteral("/user")));
    zsv::ProgramFolderOverride folder(programDir);
    TQKSUser user;
    user.ConnettiDB();
    EXPECT_TRUE(user.DBUser().connected());
    // The expected name is built from the link path, so the connection must keep that path rather
    // than the resolved one.
    EXPECT_EQ(user.DBUser().databaseName(), programDir + QStringLiteral("/user/user.fdb"));
    user.DBUser().detach();
    QDir(programDir).removeRecursively();
}
