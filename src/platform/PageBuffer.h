#pragma once
// The in-memory table that holds one page of query rows: column definitions copied from a
// query's metadata, rows in insertion order, a current-row cursor.  It is the data of the photo
// grid; views follow it through PageBufferObserver.  Main thread only.
//
// Rows are kept as read: the nullable flags of the column definitions are not enforced.
// NULL is an invalid QVariant, as fb::Statement returns it.
#include "platform/FbStatement.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace zsv {

// Told about changes of a PageBuffer.  Observers must not throw: the buffer calls them from
// PageBuffer::Batch's destructor too.
class PageBufferObserver {
public:
    virtual ~PageBufferObserver() = default;
    // Columns or rows changed; everything read before is stale.
    virtual void pageBufferReset() = 0;
    // The cursor moved to another row, or its row was replaced (-1: no current row).
    virtual void currentRowChanged(int row) = 0;
};

class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // Defines the columns, drops every row and opens the buffer (empty).
    void SetColumns(QList<fb::ColumnInfo> columns);
    // Drops the rows and closes the buffer; the columns stay.
    void Close();
    bool IsOpen() const { return open_; }

    const QList<fb::ColumnInfo>& Columns() const { return columns_; }
    int ColumnCount() const { return int(columns_.size()); }
    // Position of the column, names compared without regard to case; -1 when there is none.
    int FindColumn(const QString& name) const;
    // As FindColumn, but a missing column is an Error.
    int ColumnIndex(const QString& name) const;

    int RecordCount() const { return int(rows_.size()); }
    // Index of the current row, -1 when there is none.
    int CurrentRow() const { return current_; }
    // Position of the current row counted from 1; 0 when there is none.
    int RecNo() const { return current_ + 1; }
    bool HasRow() const { return current_ >= 0; }

    // Cursor moves; each returns whether the buffer has a current row afterwards (Next and
    // Prior: whether the cursor moved).  At the last row Next stays, at the first Prior stays.
    bool First();
    bool Last();
    bool Next();
    bool Prior();
    // Row index in [0, RecordCount); any other value leaves the cursor where it is.
    bool MoveTo(int row);
    // Makes current the first row whose column equals value; the cursor stays when no row
    // matches.  Values compare as QVariant does: numbers by value, and a number's text matches.
    bool Locate(const QString& column, const QVariant& value);

    // Values of the current row, or of row `row`; NULL when there is no such row.
    QVariant Value(const QString& column) const;
    QVariant Value(int row, const QString& column) const;
    QVariant Value(int row, int column) const;
    const QList<QVariant>& Row(int row) const { return rows_.at(row); }

    // Appends a row (one value per column, in column order) and makes it current.
    void AppendRow(QList<QVariant> values);
    // Appends the statement's current row, copying columns by name; a column the statement does
    // not have is NULL.  The statement must be on a row.
    void AppendFrom(const fb::Statement& statement);
    // Removes the current row.  The row that takes its place becomes current, or the new last
    // row when the last one was removed, or none when the buffer is empty.
    void DeleteCurrent();
    void Clear();

    // A batch holds back notifications; when the outermost batch ends, observers get one
    // pageBufferReset and one currentRowChanged.  Batches nest.
    void BeginBatch() { ++batchDepth_; }
    void EndBatch();
    bool InBatch() const { return batchDepth_ > 0; }

    // Ends the batch it began when it goes, also when an exception passes.
    class Batch {
    public:
        explicit Batch(PageBuffer& buffer) : buffer_(buffer) { buffer_.BeginBatch(); }
        ~Batch() { buffer_.EndBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        PageBuffer& buffer_;
    };

    // Observers are not owned; remove one before it goes.
    void AddObserver(PageBufferObserver* observer);
    void RemoveObserver(PageBufferObserver* observer);

private:
    bool setCurrent(int row);
    void dataChanged();
    void requireOpen() const;

    QList<fb::ColumnInfo> columns_;
    QList<QList<QVariant>> rows_;
    QList<PageBufferObserver*> observers_;
    int current_ = -1;
    int batchDepth_ = 0;
    bool open_ = false;
};

} // namespace zsv
