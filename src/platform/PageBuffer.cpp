/*
 * Keeps rows, a cursor and an observer list. Every change ends either in setCurrent, which tells
 * observers only that the cursor moved, or in dataChanged, which sends each observer
 * pageBufferReset and then currentRowChanged. Both stay silent while a batch is open. The
 * outermost EndBatch sends one dataChanged in their place, so cursor moves made inside a batch
 * reach observers only as that final pair.
 */
#include "platform/PageBuffer.h"

#include "platform/Error.h"

#include <stdexcept>

namespace zsv {

void PageBuffer::SetColumns(QList<fb::ColumnInfo> columns) {
    columns_ = std::move(columns);
    rows_.clear();
    // An opened buffer has no current row; observers learn of the new columns through the reset.
    current_ = -1;
    open_ = true;
    dataChanged();
}

void PageBuffer::Close() {
    rows_.clear();
    current_ = -1;
    open_ = false;
    dataChanged();
}

// Linear search. When two column names differ only in case, the first one wins.
int PageBuffer::FindColumn(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int PageBuffer::ColumnIndex(const QString& name) const {
    const int i = FindColumn(name);
    if (i < 0)
        throw Error(QStringLiteral("Colonna %1 non trovata").arg(name));
    return i;
}

bool PageBuffer::setCurrent(int row) {
    // A move to the row that is already current sends nothing and returns false, and Next and
    // Prior pass that result on.
    if (row == current_)
        return false;
    current_ = row;
    // Inside a batch the cursor still moves; only the notice is held back until EndBatch.
    if (!InBatch()) {
        // Copy: an observer may remove itself while being told.
        const auto observers = observers_;
        for (auto* o : observers)
            o->currentRowChanged(current_);
    }
    return true;
}

void PageBuffer::dataChanged() {
    if (InBatch())
        return;
    const auto observers = observers_;
    for (auto* o : observers)
        o->pageBufferReset();
    // All resets go out before any currentRowChanged, so when an observer hears of the row, every
    // other observer has already been reset.
    for (auto* o : observers)
        o->currentRowChanged(current_);
}

bool PageBuffer::First() {
    if (rows_.isEmpty())
        return false;
    // Returns true even when row 0 was already current, because setCurrent's result is ignored
    // here. Last and MoveTo behave the same way.
    setCurrent(0);
    return true;
}

bool PageBuffer::Last() {
    if (rows_.isEmpty())
        return false;
    setCurrent(int(rows_.size()) - 1);
    return true;
}

bool PageBuffer::Next() {
    if (current_ < 0 || current_ + 1 >= rows_.size())
        return false;
    return setCurrent(current_ + 1);
}

bool PageBuffer::Prior() {
    if (current_ <= 0)
        return false;
    return setCurrent(current_ - 1);
}

bool PageBuffer::MoveTo(int row) {
    if (row < 0 || row >= rows_.size())
        return false;
    setCurrent(row);
    return true;
}

bool PageBuffer::Locate(const QString& column, const QVariant& value) {
    // An unknown column throws Error, even when the buffer has no rows.
    const int c = ColumnIndex(column);
    for (int r = 0; r < rows_.size(); ++r) {
        if (rows_[r][c] == value) {
            setCurrent(r);
            return true;
        }
    }
    return false;
}

QVariant PageBuffer::Value(const QString& column) const {
    // ColumnIndex throws for an unknown name before the row is checked. A known column with no
    // current row gives NULL.
    return Value(current_, ColumnIndex(column));
}

QVariant PageBuffer::Value(int row, const QString& column) const {
    return Value(row, ColumnIndex(column));
}

QVariant PageBuffer::Value(int row, int column) const {
    if (row < 0 || row >= rows_.size() || column < 0 || column >= columns_.size())
        return {};
    return rows_[row][column];
}

void PageBuffer::requireOpen() const {
    if (!open_)
        throw std::logic_error("page buffer not open");
}

void PageBuffer::AppendRow(QList<QVariant> values) {
    requireOpen();
    if (values.size() != columns_.size())
        throw std::invalid_argument("page buffer row has the wrong number of values");
    rows_.append(std::move(values));
    // The cursor moves to the new row without its own currentRowChanged; the pair sent by
    // dataChanged carries it.
    current_ = int(rows_.size()) - 1;
    dataChanged();
}

void PageBuffer::AppendFrom(const fb::Statement& statement) {
    requireOpen();
    QList<QVariant> values;
    values.reserve(columns_.size());
    for (const auto& col : columns_) {
        // An absent column becomes an invalid QVariant, which is NULL here.
        const auto i = statement.findColumn(col.name);
        values.append(i ? statement.value(*i) : QVariant());
    }
    AppendRow(std::move(values));
}

void PageBuffer::DeleteCurrent() {
    if (current_ < 0)
        return;
    rows_.removeAt(current_);
    // The index is kept, so the following row slides into it. For example, with 3 rows and current
    // 2, the size drops to 2 and current becomes 1. Removing the only row leaves -1.
    if (current_ >= rows_.size())
        current_ = int(rows_.size()) - 1;
    dataChanged();
}

void PageBuffer::Clear() {
    rows_.clear();
    current_ = -1;
    dataChanged();
}

void PageBuffer::EndBatch() {
    // An EndBatch without a matching BeginBatch is ignored, so the depth never goes below zero.
    if (batchDepth_ == 0)
        return;
    if (--batchDepth_ == 0)
        dataChanged();
}

void PageBuffer::AddObserver(PageBufferObserver* observer) {
    // Null pointers and repeats are ignored, so each observer is called once per notice.
    if (observer && !observers_.contains(observer))
        observers_.append(observer);
}

void PageBuffer::RemoveObserver(PageBufferObserver* observer) {
    observers_.removeAll(observer);
}

} // namespace zsv
