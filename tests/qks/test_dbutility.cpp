/*
 * Tests of the connection helpers. GetIBFileName turns server, drive letter, database path and
 * alias settings into one connection string. ConnettiDatabase opens a database, following a
 * dati.ini beside the given file when there is one. ContaRecord counts the rows of a query given
 * as lines, inside the caller's transaction. SostituisciApici replaces apostrophes. The database
 * tests run against TempDatabase files made with the User and Archive schemas.
 */
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbTransaction.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSUtility.h"
#include "support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace testsupport;

TEST(GetIBFileName, ConnectionStringTable) {
    struct Case {
        const char *file, *server, *drive, *path, *alias, *expected;
    };
    const Case cases[] = {
        {"C:\\App\\user\\user.fdb", "", "", "", "", "C:\\App\\user\\user.fdb"},
        {"anything", "srv", "", "", "users", "srv:users"},
        {"D:\\App\\user\\user.fdb", "srv", "D", "", "", "\\\\srv\\D:\\App\\user\\user.fdb"},
        {"C:\\App\\user\\user.fdb", "srv", "D", "", "", "\\\\srv\\D:\\C:\\App\\user\\user.fdb"},
        {"\\\\srv\\dati\\App\\user.fdb", "srv", "E", "", "", "\\\\srv\\E:\\App\\user.fdb"},
        {"\\\\srv\\dati\\user.fdb", "srv", "E", "", "", "\\\\srv\\E:\\\\user.fdb"},
        {"", "srv", "", "D:\\Dati\\archivio.fdb", "", "\\\\srv\\D:\\Dati\\archivio.fdb"},
        {"", "srv", "E", "D:\\Dati\\archivio.fdb", "", "\\\\srv\\E:\\D:\\Dati\\archivio.fdb"},
        {"anything", "", "", "D:\\Dati\\archivio.fdb", "", "D:\\Dati\\archivio.fdb"},
        {"\\\\nas\\D\\Dati\\archivio.fdb", "", "", "", "", "\\\\nas\\D:\\Dati\\archivio.fdb"},
        {"\\\\nas\\D\\archivio.fdb", "", "", "", "", "\\\\nas\\D:\\\\archivio.fdb"},
        {"", "", "", "", "", ""},
        {"C:\\a.fdb", "", "", "", "users", "C:\\a.fdb"},  // an alias alone is ignored
        {"/srv/zsv/user/user.fdb", "", "", "", "", "/srv/zsv/user/user.fdb"},
    };
    for (const Case& c : cases) {
        TDBConnectionInfo info;
        info.FileName = QString::fromUtf8(c.file);
        info.NomeServer = QString::fromUtf8(c.server);
        info.LetteraDiscoServer = QString::fromUtf8(c.drive);
        info.PercorsoDatabase = QString::fromUtf8(c.path);
        info.Alias = QString::fromUtf8(c.alias);
        EXPECT_EQ(info.GetIBFileName(), QString::fromUtf8(c.expected)) << c.file << " " << c.server;
    }
    // A server with neither drive letter nor PercorsoDatabase throws zsv::Error with the exact
    // message checked below.
    TDBConnectionInfo incomplete;
    incomplete.NomeServer = QStringLiteral("srv");
    try {
        incomplete.GetIBFileName();
        FAIL();
    } catch (const zsv::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Riferimenti file .ini incompleti (specificare "
                                              "\"Lettera Disco Server\" o \"PercorsoDatabase\")"));
    }
}

TEST(ConnettiDatabase, HonoursDatiIniBesideTheFileAndWorksWithout) {
    TempDatabase tmp(Schema::User);
    fb::Database db;
    // With no dati.ini in the folder, the given path is attached as is, with the SYSDBA user.
    ConnettiDatabase(db, tmp.filePath());  // no dati.ini: the file itself
    EXPECT_TRUE(db.connected());
    EXPECT_EQ(db.databaseName(), tmp.filePath());
    EXPECT_EQ(db.param(QStringLiteral("user_name")), QStringLiteral("SYSDBA"));

    // A dati.ini naming the database path wins over the file name given.
    QFile ini(QDir(tmp.dir()).filePath(QStringLiteral("dati.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The section is written in lowercase, so this also shows that the section name is matched
    // case-insensitively.
    ini.write(QStringLiteral("[config]\nPercorsoDatabase = %1\n").arg(tmp.filePath()).toUtf8());
    ini.close();
    // altro.fdb does not exist; the connection succeeds only because the dati.ini in its folder
    // points to the real file.
    ConnettiDatabase(db, QDir(tmp.dir()).filePath(QStringLiteral("altro.fdb")));
    EXPECT_TRUE(db.connected());
    EXPECT_EQ(db.databaseName(), tmp.filePath());

    // Incomplete settings: the designed message, and the old connection is closed.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[CONFIG]\nNome Server=srv\n");
    ini.close();
    try {
        // db is still connected from the previous call, and this failure must also leave it
        // disconnected.
        ConnettiDatabase(db, tmp.filePath());
        FAIL();
    } catch (const zsv::Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Riferimenti file .ini incompleti")));
    }
    EXPECT_FALSE(db.connected());
}

TEST(ConnettiDatabase, WrongPathFailsWithTheClientMessage) {
    fb::Database db;
    try {
        ConnettiDatabase(db, QStringLiteral("/nessuna/cartella/archivio.fdb"));
        FAIL();
    } catch (const fb::Error& e) {
        // A path that cannot be opened surfaces as fb::Error whose message names the file.
        EXPECT_TRUE(e.message().contains(QStringLiteral("archivio.fdb"))) << e.what();
    }
    EXPECT_FALSE(db.connected());
}

TEST(ContaRecord, CountsRowsAndLeavesColonsInLiteralsAlone) {
    TempDatabase tmp(Schema::Archive);
    tmp.exec(QStringLiteral(
        "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, TITOLO, STATUS) VALUES (1, 'A', 'ore 12:30', 'ATTIVO');"
        "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, TITOLO, STATUS) VALUES (2, 'A', 'x', 'ATTIVO');"
        "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, TITOLO, STATUS) VALUES (3, 'B', 'x', 'ATTIVO')"));
    fb::Database db = tmp.connect();
    fb::Transaction tr(db);
    tr.start();
    // The query comes as separate lines, ORDER BY included, and is counted as one statement: two
    // rows have CODICEITEM 'A'.
    const QStringList all{"SELECT", "  *", "FROM", "  ZOLITEMPHOTO", "WHERE", "  CODICEITEM='A'",
                          "ORDER BY", "  DATAORA DESC"};
    EXPECT_EQ(ContaRecord(all, tr), 2);
    // The colon inside '12:30' must not be taken for a parameter, or the query would fail to run.
    EXPECT_EQ(ContaRecord({"SELECT * FROM ZOLITEMPHOTO WHERE TITOLO='ore 12:30'"}, tr), 1);
    EXPECT_EQ(ContaRecord({"SELECT * FROM ZOLITEMPHOTO WHERE ID IS NULL"}, tr), 0);
    // An error from the engine propagates, and the caller's transaction stays active afterwards.
    EXPECT_THROW(ContaRecord({"SELECT * FROM NESSUNA"}, tr), fb::Error);
    EXPECT_TRUE(tr.active());  // the caller's transaction is the caller's
}

TEST(SostituisciApici, ReplacesEveryApostrophe) {
    EXPECT_EQ(SostituisciApici(QStringLiteral("senza"), QStringLiteral("''")), QStringLiteral("senza"));
    EXPECT_EQ(SostituisciApici(QStringLiteral("l'a"), QStringLiteral("''")), QStringLiteral("l''a"));
    // Each apostrophe is replaced on its own, so a doubled one becomes four.
    EXPECT_EQ(SostituisciApici(QStringLiteral("'a''"), QStringLiteral("''")), QStringLiteral("''a''''"));
    EXPECT_EQ(SostituisciApici(QStringLiteral("l'ago"), QStringLiteral("´")), QStringLiteral("l´ago"));
}
