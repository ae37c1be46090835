/*
 * Exercises PageBuffer, an in-memory table of rows with named columns and a current-row cursor.
 * SetColumns opens the buffer and must come before AppendRow; an appended row becomes current, and
 * cursor moves that cannot be made return false and leave the cursor where it was. Column names
 * match regardless of case. Observers hear "reset" on content changes and a row notice on cursor
 * changes, and nested batches hold these back until the outermost end. The last test fills the
 * buffer from a real query, copying values by column name.
 */
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/PageBuffer.h"
#include "support/TempDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

using zsv::PageBuffer;

namespace {

struct Recorder : zsv::PageBufferObserver {
    QStringList events;
    void pageBufferReset() override { events << QStringLiteral("reset"); }
    void currentRowChanged(int row) override { events << QStringLiteral("row %1").arg(row); }
    // Returns the events and empties the list, so each check sees only what happened since the
    // previous take.
    QStringList take() { return std::exchange(events, {}); }
};

fb::ColumnInfo column(const char* name, bool nullable = true) {
    fb::ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.nullable = nullable;
    return c;
}

// Rows with ID 10, 20, ... and NOMEFILE "f1", "f2", ...; the cursor ends on the last row.
void fill(PageBuffer& buf, int rows) {
    // Mixed-case "NomeFile" lets the tests look it up in other cases. ID is not nullable, but the
    // last test shows this is not enforced.
    buf.SetColumns({column("ID", false), column("NomeFile"), column("NOTE")});
    for (int i = 1; i <= rows; ++i)
        buf.AppendRow({qint64(i * 10), QStringLiteral("f%1").arg(i), QVariant()});
}

// Reads ID by row index, which leaves the cursor where it is.
QList<qint64> ids(const PageBuffer& buf) {
    QList<qint64> out;
    for (int r = 0; r < buf.RecordCount(); ++r)
        out << buf.Value(r, QStringLiteral("ID")).toLongLong();
    return out;
}

} // namespace

TEST(PageBuffer, EmptyBufferHasNoCurrentRow) {
    PageBuffer buf;
    EXPECT_FALSE(buf.IsOpen());
    // Appending before any SetColumns is a logic_error: the buffer is not open yet.
    EXPECT_THROW(buf.AppendRow({}), std::logic_error);
    buf.SetColumns({column("ID")});
    EXPECT_TRUE(buf.IsOpen());
    EXPECT_EQ(buf.RecordCount(), 0);
    EXPECT_EQ(buf.CurrentRow(), -1);
    // RecNo is one-based, so 0 means no current row.
    EXPECT_EQ(buf.RecNo(), 0);
    EXPECT_FALSE(buf.First());
    EXPECT_FALSE(buf.Last());
    EXPECT_FALSE(buf.Next());
    EXPECT_FALSE(buf.Prior());
    EXPECT_FALSE(buf.Locate(QStringLiteral("ID"), 1));
    EXPECT_TRUE(buf.Value(QStringLiteral("ID")).isNull());
    // With no current row, DeleteCurrent does nothing and the cursor stays at -1.
    buf.DeleteCurrent();
    EXPECT_EQ(buf.CurrentRow(), -1);
}

TEST(PageBuffer, CursorMovesWithinTheRows) {
    PageBuffer buf;
    fill(buf, 4);
    EXPECT_EQ(buf.CurrentRow(), 3); // an appended row becomes current
    EXPECT_EQ(ids(buf), (QList<qint64>{10, 20, 30, 40}));

    struct Step {
        const char* op;
        bool result;
        int row;
    };
    // Starting on row 3 after fill. For example, Prior on row 0 returns false and stays on 0, and
    // MoveTo 4 is past the last of the four rows, so it fails without moving.
    const Step steps[] = {
        {"First", true, 0},     {"Prior", false, 0},     {"Next", true, 1},  {"Next", true, 2},
        {"Last", true, 3},      {"Next", false, 3},      {"Prior", true, 2}, {"MoveTo 0", true, 0},
        {"MoveTo 4", false, 0}, {"MoveTo -1", false, 0},
    };
    for (const auto& s : steps) {
        const QString op = QString::fromLatin1(s.op);
        bool r = false;
        if (op == "First")
            r = buf.First();
        else if (op == "Last")
            r = buf.Last();
        else if (op == "Next")
            r = buf.Next();
        else if (op == "Prior")
            r = buf.Prior();
        else
            r = buf.MoveTo(op.mid(7).toInt());
        EXPECT_EQ(r, s.result) << s.op;
        EXPECT_EQ(buf.CurrentRow(), s.row) << s.op;
        EXPECT_EQ(buf.RecNo(), s.row + 1) << s.op;
        // Row r holds "f(r+1)", so the lower-case name reads the value of the row the cursor is
        // on.
        EXPECT_EQ(buf.Value(QStringLiteral("nomefile")).toString(),
                  QStringLiteral("f%1").arg(s.row + 1))
            << s.op;
    }
}

TEST(PageBuffer, ValuesByColumnNameIgnoreCase) {
    PageBuffer buf;
    fill(buf, 3);
    buf.MoveTo(1);
    EXPECT_EQ(buf.Value(QStringLiteral("NOMEFILE")).toString(), QStringLiteral("f2"));
    EXPECT_EQ(buf.Value(QStringLiteral("nomeFile")).toString(), QStringLiteral("f2"));
    EXPECT_EQ(buf.Value(2, QStringLiteral("id")).toLongLong(), 30);
    EXPECT_EQ(buf.Value(0, 1).toString(), QStringLiteral("f1"));
    EXPECT_TRUE(buf.Value(QStringLiteral("NOTE")).isNull());
    // An out-of-range row gives a null value, whereas an unknown column name throws.
    EXPECT_TRUE(buf.Value(7, QStringLiteral("ID")).isNull());
    EXPECT_EQ(buf.FindColumn(QStringLiteral("note")), 2);
    EXPECT_EQ(buf.FindColumn(QStringLiteral("TITOLO")), -1);
    EXPECT_THROW(buf.Value(QStringLiteral("TITOLO")), zsv::Error);
    // One value for three columns: a row must match the column count.
    EXPECT_THROW(buf.AppendRow({1}), std::invalid_argument);
}

TEST(PageBuffer, LocateMovesToTheFirstMatchOrLeavesTheCursor) {
    struct Case {
        const char* name;
        QVariant value;
        bool found;
        int row;
    };
    // The cursor starts on row 3. A failed Locate leaves it there, and the int 20 and the text
    // "30" both match the qint64 values 20 and 30.
    const Case cases[] = {
        {"middle row", qint64(30), true, 2},
        {"last row", qint64(50), true, 4},
        {"int matches a 64-bit column", 20, true, 1},
        {"no such ID", qint64(35), false, 3},
        {"the text of a number matches it", QStringLiteral("30"), true, 2},
    };
    for (const auto& c : cases) {
        PageBuffer buf;
        fill(buf, 5);
        buf.MoveTo(3);
        EXPECT_EQ(buf.Locate(QStringLiteral("id"), c.value), c.found) << c.name;
        EXPECT_EQ(buf.CurrentRow(), c.row) << c.name;
    }
    PageBuffer buf;
    fill(buf, 2);
    EXPECT_THROW(buf.Locate(QStringLiteral("CODICE"), 1), zsv::Error);
}

TEST(PageBuffer, DeleteCurrentLeavesTheCursorOnTheRowThatTookItsPlace) {
    struct Case {
        const char* name;
        int rows;
        int deleteAt;
        int rowAfter;
        QList<qint64> idsAfter;
    };
    // Deleting row 3 of 4 leaves the cursor on the new last row, 2. Deleting the only row leaves
    // -1.
    const Case cases[] = {
        {"first", 4, 0, 0, {20, 30, 40}},
        {"middle", 4, 1, 1, {10, 30, 40}},
        {"last", 4, 3, 2, {10, 20, 30}},
        {"only row", 1, 0, -1, {}},
    };
    for (const auto& c : cases) {
        PageBuffer buf;
        fill(buf, c.rows);
        Recorder rec;
        buf.AddObserver(&rec);
        buf.MoveTo(c.deleteAt);
        // Discards the notices from fill and MoveTo, so only the delete's own events are compared.
        rec.take();
        buf.DeleteCurrent();
        EXPECT_EQ(buf.CurrentRow(), c.rowAfter) << c.name;
        EXPECT_EQ(ids(buf), c.idsAfter) << c.name;
        EXPECT_EQ(rec.take(), (QStringList{"reset", QStringLiteral("row %1").arg(c.rowAfter)}))
            << c.name;
    }
}

TEST(PageBuffer, ObserversHearMovesAndChangesOutsideABatch) {
    PageBuffer buf;
    fill(buf, 3);
    Recorder rec;
    buf.AddObserver(&rec);
    buf.First();
    buf.First(); // already there: no change to tell
    buf.Next();
    buf.Last();
    buf.Next(); // at the end: stays
    // Five moves give three notices: the repeated First and the Next at the end change nothing.
    EXPECT_EQ(rec.take(), (QStringList{"row 0", "row 1", "row 2"}));

    buf.AppendRow({qint64(40), QString(), QVariant()});
    EXPECT_EQ(rec.take(), (QStringList{"reset", "row 3"}));
    buf.Clear();
    // Clear empties the rows and reports the cursor as -1.
    EXPECT_EQ(rec.take(), (QStringList{"reset", "row -1"}));

    buf.RemoveObserver(&rec);
    buf.AppendRow({qint64(50), QString(), QVariant()});
    // Read directly, since the removed observer must have heard nothing.
    EXPECT_TRUE(rec.events.isEmpty());
}

TEST(PageBuffer, BatchHoldsBackNotificationsUntilTheOutermostEnd) {
    PageBuffer buf;
    fill(buf, 2);
    Recorder rec;
    buf.AddObserver(&rec);

    buf.BeginBatch();
    buf.Clear();
    buf.BeginBatch();
    for (int i = 1; i <= 3; ++i)
        buf.AppendRow({qint64(100 + i), QString(), QVariant()});
    buf.First();
    buf.Next();
    buf.EndBatch();
    // The inner EndBatch only closes the nested level; events stay held until the outer one.
    EXPECT_TRUE(buf.InBatch());
    EXPECT_TRUE(rec.events.isEmpty());
    buf.EndBatch();
    EXPECT_FALSE(buf.InBatch());
    // The clear, three appends and two moves arrive as one reset plus the final row, 1.
    EXPECT_EQ(rec.take(), (QStringList{"reset", "row 1"}));
    EXPECT_EQ(ids(buf), (QList<qint64>{101, 102, 103}));

    buf.EndBatch(); // unbalanced: ignored
    EXPECT_FALSE(buf.InBatch());
    EXPECT_TRUE(rec.events.isEmpty());
    buf.Next();
    EXPECT_EQ(rec.take(), (QStringList{"row 2"}));
}

TEST(PageBuffer, BatchGuardEndsTheBatchWhenAnExceptionPasses) {
    PageBuffer buf;
    fill(buf, 3);
    Recorder rec;
    buf.AddObserver(&rec);
    try {
        // The guard's destructor runs during unwinding and ends the batch, so the held notices are
        // delivered and the buffer leaves batch mode.
        PageBuffer::Batch batch(buf);
        buf.Clear();
        buf.AppendRow({qint64(7), QStringLiteral("x"), QVariant()});
        throw zsv::Error(QStringLiteral("connessione persa"));
    } catch (const zsv::Error&) {
    }
    EXPECT_FALSE(buf.InBatch());
    EXPECT_EQ(rec.take(), (QStringList{"reset", "row 0"}));
    EXPECT_EQ(ids(buf), (QList<qint64>{7}));
    // Usable afterwards: notifications flow again.
    buf.AppendRow({qint64(8), QString(), QVariant()});
    EXPECT_EQ(rec.take(), (QStringList{"reset", "row 1"}));
}

TEST(PageBuffer, TakesColumnsFromAQueryAndCopiesRowsByName) {
    // An empty database where the test creates its own table.
    testsupport::TempDatabase tmp(testsupport::Schema::Empty);
    tmp.exec(QStringLiteral(
        "CREATE TABLE P (ID INTEGER NOT NULL, NOMEFILE VARCHAR(20), QUANDO TIMESTAMP);"
        "INSERT INTO P VALUES (1, 'a.jpg', '2024-05-06 07:08:09');"
        "INSERT INTO P VALUES (2, NULL, NULL)"));
    fb::Database db = tmp.connect();
    fb::Transaction tr(db);
    tr.start();

    PageBuffer buf;
    {
        fb::Statement meta(db, tr);
        meta.prepare(QStringLiteral("SELECT FIRST 1 * FROM P"));
        meta.execute();
        // Takes the names, nullability and lengths from the query's result columns. Only the
        // metadata is used; no row is copied here.
        buf.SetColumns(meta.columns());
    }
    ASSERT_EQ(buf.ColumnCount(), 3);
    EXPECT_EQ(buf.Columns()[0].name, QStringLiteral("ID"));
    EXPECT_FALSE(buf.Columns()[0].nullable);
    // 20 comes from VARCHAR(20) in the table definition.
    EXPECT_EQ(buf.Columns()[1].length, 20u);

    // Other order and case, one column missing, one extra: copied by name.
    fb::Statement sel(db, tr);
    sel.prepare(QStringLiteral("SELECT NOMEFILE AS nomefile, 'x' AS ALTRO, ID FROM P ORDER BY ID"));
    sel.execute();
    // Each row is copied by name: ALTRO has no column and is dropped, and QUANDO is not selected,
    // so it stays null. Row 0 is therefore ID 1, "a.jpg", null.
    for (; !sel.eof(); sel.next())
        buf.AppendFrom(sel);
    ASSERT_EQ(buf.RecordCount(), 2);
    EXPECT_EQ(buf.Row(0), (QList<QVariant>{qint64(1), QStringLiteral("a.jpg"), QVariant()}));
    EXPECT_EQ(buf.Value(1, QStringLiteral("ID")).toLongLong(), 2);
    EXPECT_TRUE(buf.Value(1, QStringLiteral("NOMEFILE")).isNull());

    // Rows are taken as read: NOT NULL of the copied definition is not enforced.
    buf.AppendRow({QVariant(), QVariant(), QVariant()});
    EXPECT_EQ(buf.RecordCount(), 3);
}
