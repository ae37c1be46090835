/*
 * Exercises the Firebird client wrapper end to end: text in two character sets through parameters,
 * literals and blobs, server error texts, lock conflicts under no-wait transactions, failed
 * attaches, which engine opens a local path or a named server, how each client series maps to its
 * embedded engine, and a refused password. Each test builds its databases through TempDatabase and
 * drives Database, Transaction and Statement in the order connect, start, prepare, bind, execute,
 * read, commit. Tests that need a server skip when testServerHost() is empty.
 */
#include "platform/AttachedEngine.h"
#include "platform/EmbeddedEngine.h"
#include "platform/FbClient.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "support/TempDatabase.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Holds one column of each kind the round trip reads back: integer key, varying and fixed text,
// text blob, timestamp and smallint; the UTF8 pass rewrites its types by text replacement.
const char* kTable =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), CODICE CHAR(4),"
    " MEMO BLOB SUB_TYPE TEXT, QUANDO TIMESTAMP, PICCOLO SMALLINT)";
}

TEST(FbClient, TextRoundTripsThroughParametersLiteralsAndBlobs) {
    // Each character set gets its own database file, so the two passes never share table T.
    for (auto charset : {zsv::Charset::Win1252, zsv::Charset::Utf8}) {
        TempDatabase tmp(Schema::Empty, Access::Embedded,
                         charset == zsv::Charset::Utf8 ? QStringLiteral("u.fdb") : QStringLiteral("w.fdb"));
        fb::Database db = tmp.connect();
        db.setCharset(charset);
        if (charset == zsv::Charset::Utf8) {
            // A database of the other kind: its text columns are UTF8.
            fb::Transaction ddl(db);
            ddl.start();
            fb::Statement s(db, ddl);
            // The VARCHAR(40) replacement runs first and CHAR(4) does not match inside CHAR(40),
            // so each text column gains CHARACTER SET UTF8 exactly once.
            s.prepare(QString::fromLatin1(kTable)
                          .replace(QStringLiteral("VARCHAR(40)"), QStringLiteral("VARCHAR(40) CHARACTER SET UTF8"))
                          .replace(QStringLiteral("CHAR(4)"), QStringLiteral("CHAR(4) CHARACTER SET UTF8"))
                          .replace(QStringLiteral("TEXT"), QStringLiteral("TEXT CHARACTER SET UTF8")));
            s.execute();
            ddl.commit();
        } else {
            tmp.exec(QString::fromLatin1(kTable));
        }
        // Non-ASCII letters and an acute accent that both Windows-1252 and UTF-8 can hold, so the
        // same text serves both passes.
        const QString text = QStringLiteral("Città più perché l´ago");
        fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        fb::Statement ins(db, tr);
        // The statement text is given as a list of lines; :NOME2 feeds CODICE, the fixed-width
        // column.
        ins.prepare(QStringList{"INSERT INTO T (ID, NOME, CODICE, MEMO, QUANDO, PICCOLO)",
                                "VALUES (:ID, :NOME, :NOME2, :MEMO, :QUANDO, :P)"},
                    fb::ParamParsing::Named);
        ins.bind(QStringLiteral("ID"), 1);
        // Bound in lower case to :NOME, so parameter names are matched without regard to case.
        ins.bind(QStringLiteral("nome"), text);
        ins.bind(QStringLiteral("NOME2"), QStringLiteral("àb"));
        // The text, a newline and 40000 'x': the length read back is checked as text.size() + 1 +
        // 40000.
        ins.bind(QStringLiteral("MEMO"), text + QStringLiteral("\n") + QString(40000, u'x'));
        ins.bind(QStringLiteral("QUANDO"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        ins.bindNull(QStringLiteral("P"));
        ins.execute();
        fb::Statement lit(db, tr);
        // Here the non-ASCII text travels inside the SQL itself, so the statement text must be
        // converted to the connection's character set just as parameters are.
        lit.prepare(QStringLiteral("INSERT INTO T (ID, NOME) VALUES (2, '") + text + QStringLiteral("')"));
        lit.execute();
        tr.commit();

        tr.start();
        fb::Statement sel(db, tr);
        // Both rows hold the text, one written by parameter and one by literal, so the select
        // finds ID 1 and then ID 2.
        sel.prepare(QStringLiteral("SELECT * FROM T WHERE NOME=:N ORDER BY ID"), fb::ParamParsing::Named);
        sel.bind(QStringLiteral("N"), text);
        sel.execute();
        ASSERT_FALSE(sel.eof());
        EXPECT_EQ(sel.asInteger(QStringLiteral("ID")), 1);
        EXPECT_EQ(sel.asText(QStringLiteral("NOME")), text);
        // CHAR(4) pads with spaces: two characters stored and two spaces added.
        EXPECT_EQ(sel.asText(QStringLiteral("CODICE")), QStringLiteral("àb  "));
        EXPECT_EQ(sel.asText(QStringLiteral("MEMO")).left(text.size()), text);
        EXPECT_EQ(sel.asText(QStringLiteral("MEMO")).size(), text.size() + 1 + 40000);
        EXPECT_EQ(sel.asDateTime(QStringLiteral("QUANDO")), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        EXPECT_TRUE(sel.isNull(QStringLiteral("PICCOLO")));
        ASSERT_TRUE(sel.next());
        // Columns can also be read by position in SELECT * order: 0 is ID, 1 is NOME.
        EXPECT_EQ(sel.asInteger(0), 2);
        EXPECT_EQ(sel.asText(1), text);
        EXPECT_FALSE(sel.next());
        EXPECT_TRUE(sel.eof());

        // Column metadata carries the Firebird SQL type codes: VARCHAR reads as SQL_VARYING, CHAR
        // as SQL_TEXT and INTEGER as SQL_LONG.
        ASSERT_EQ(sel.columns().size(), 6);
        EXPECT_EQ(sel.columns()[1].name, QStringLiteral("NOME"));
        EXPECT_EQ(sel.columns()[1].sqlType, SQL_VARYING);
        EXPECT_EQ(sel.columns()[2].sqlType, SQL_TEXT);
        EXPECT_EQ(sel.columns()[3].sqlType, SQL_BLOB);
        EXPECT_EQ(sel.columns()[0].sqlType, SQL_LONG);
    }
}

TEST(FbClient, ServerErrorsCarryTheServerTextAndLeaveObjectsUsable) {
    TempDatabase tmp(Schema::Empty);
    fb::Database db = tmp.connect();
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    try {
        // The failed prepare must throw with the server's own text, and the same statement must
        // then accept a new prepare.
        st.prepare(QStringLiteral("SELECT * FROM NON_ESISTE"));
        FAIL() << "prepare should fail";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NON_ESISTE"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Table unknown"))) << e.what();
    }
    st.prepare(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    st.execute();
    EXPECT_EQ(st.asInteger(0), 1);
}

TEST(FbClient, NoWaitWriterFailsAtOnceOnARowHeldByAnotherConnection) {
    TempDatabase tmp(Schema::Empty);
    tmp.exec(QStringLiteral("CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER);"
                            "INSERT INTO L VALUES (1, 0)"));
    fb::Database a = tmp.connect();
    // Two separate attachments, so the second update meets the first one's uncommitted row
    // version.
    fb::Database b = tmp.connect();
    fb::Transaction ta(a, fb::TransactionKind::ConcurrencyNoWait);
    ta.start();
    fb::Statement ua(a, ta);
    ua.prepare(QStringLiteral("UPDATE L SET V=1 WHERE ID=1"));
    ua.execute();

    fb::Transaction tb(b, fb::TransactionKind::ConcurrencyNoWait);
    tb.start();
    fb::Statement ub(b, tb);
    ub.prepare(QStringLiteral("UPDATE L SET V=2 WHERE ID=1"));
    try {
        ub.execute();
        FAIL() << "the second writer should meet a lock conflict";
    } catch (const fb::Error& e) {
        // A wait transaction would hang here; the no-wait one gets the server's conflict text.
        EXPECT_TRUE(e.message().contains(QStringLiteral("concurrent update"))) << e.what();
        EXPECT_TRUE(e.code() == isc_deadlock || e.code() == isc_lock_conflict) << e.code();
    }
}

TEST(FbClient, AttachFailuresAreReported) {
    fb::Database db;
    db.setParam(QStringLiteral("user_name"), QStringLiteral("SYSDBA"));
    db.setParam(QStringLiteral("password"), QStringLiteral("x"));
    // A path in a folder that does not exist: the attach throws and leaves the database
    // unattached.
    db.setDatabaseName(QStringLiteral("/nonexistent/folder/none.fdb"));
    EXPECT_THROW(db.attach(), fb::Error);
    EXPECT_FALSE(db.connected());
    db.setDatabaseName(QStringLiteral("127.0.0.1/3999:/tmp/none.fdb"));
    try {
        db.attach();
        FAIL();
    } catch (const fb::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.message().contains(QStringLiteral("quillbend")));
    }
    EXPECT_FALSE(db.connected());
}

// A local path is opened by this process's own engine, of the client's series, even while a
// server listens on this machine; a server is used only when the connection string names one.
TEST(FbClient, ALocalPathIsOpenedByTheEmbeddedEngineAndAServerOnlyWhenNamed) {
    const fb::EmbeddedEngine engine = fb::EmbeddedEngine::forClient();
    // Without an installed embedded engine the test stops here, with the reason the engine gives.
    ASSERT_TRUE(engine.installed()) << engine.missingReason().toStdString();
    TempDatabase local(Schema::Empty);
    fb::Database db = local.connect();
    const fb::AttachedEngine opened = fb::AttachedEngine::of(db);
    EXPECT_TRUE(opened.embedded()) << opened.describe().toStdString();
    // For example series 5 accepts version 5.0.1 but not 50.1, since the dot is part of the
    // prefix.
    EXPECT_TRUE(opened.version.startsWith(engine.series() + u'.')) << opened.version.toStdString();
    EXPECT_EQ(opened.describe(), QStringLiteral("motore embedded Firebird %1 (%2)")
                                     .arg(opened.version, engine.provider()));
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    TempDatabase remote(Schema::Empty, Access::Server);
    fb::Database viaServer = remote.connect();
    const fb::AttachedEngine served = fb::AttachedEngine::of(viaServer);
    EXPECT_FALSE(served.embedded());
    // Anchored: three numeric version parts and TCPv4 or TCPv6, with nothing before or after.
    EXPECT_TRUE(served.describe().contains(
        QRegularExpression(QStringLiteral("^server Firebird \\d+\\.\\d+\\.\\d+ \\(TCPv[46]\\)$"))))
        << served.describe().toStdString();
}

// Each client series loads only the engine named after its on-disk structure, from its package.
TEST(FbClient, TheEngineOfEachClientSeries) {
    // Firebird 4 and 5 share Engine13, so the provider alone does not tell them apart; the package
    // does.
    const struct {
        int major, minor;
        const char* provider;
        const char* package;
    } cases[] = {{3, 0, "Engine12", "firebird3.0-server-core"},
                 {4, 0, "Engine13", "firebird4.0-server-core"},
                 {5, 0, "Engine13", "firebird5.0-server-core"}};
    for (const auto& c : cases) {
        // The third argument is the folder the library is looked for in: for 3.0 this yields
        // /p/libEngine12.so.
        const fb::EmbeddedEngine e = fb::EmbeddedEngine::forVersion(c.major, c.minor, "/p");
        EXPECT_EQ(e.provider(), QLatin1String(c.provider));
        EXPECT_EQ(e.package(), QLatin1String(c.package));
        EXPECT_EQ(e.providersSetting(), QStringLiteral("Providers=") + QLatin1String(c.provider));
        EXPECT_EQ(e.library(), QStringLiteral("/p/lib%1.so").arg(QLatin1String(c.provider)));
        EXPECT_TRUE(e.missingRemedy().contains(QLatin1String(c.package)));
    }
}

TEST(FbClient, WrongPasswordIsRefusedByTheServer) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    TempDatabase tmp(Schema::Empty, Access::Server);
    fb::Database db;
    db.setDatabaseName(tmp.connectionString());
    db.setParam(QStringLiteral("user_name"), QStringLiteral("SYSDBA"));
    db.setParam(QStringLiteral("password"), QStringLiteral("sbagliata"));
    try {
        db.attach();
        FAIL();
    } catch (const fb::Error& e) {
        // The message must name the password problem without echoing the password that was given.
        EXPECT_TRUE(e.message().contains(QStringLiteral("password"), Qt::CaseInsensitive)) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("sbagliata")));
    }
    // A correct login through connect() still works after the refused one.
    fb::Database ok = tmp.connect();
    EXPECT_TRUE(ok.connected());
}
