#pragma once
// A prepared SQL statement on a database and transaction.  Move-only; the destructor closes the
// cursor and frees the statement without throwing.  Rows are decoded when fetched: NULL is an
// invalid QVariant, texts (CHAR, VARCHAR, text BLOB) are QString through the database's codec,
// integers qint64 (scaled numerics double), TIMESTAMP QDateTime, DATE QDate, TIME QTime.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <variant>

namespace fb {

class Database;
class Transaction;

enum class ParamParsing {
    None,  // the text goes to the server as it is; a colon stays text
    Named  // ":NAME" is a parameter, bound by name or by position
};

struct ColumnInfo {
    QString name;      // the column's alias as the result names it
    QString relation;  // table the column comes from, when it comes from one
    int sqlType = 0;   // SQL_TEXT, SQL_VARYING, SQL_LONG, ... without the nullable bit
    int subType = 0;
    unsigned length = 0;  // bytes
    int scale = 0;
    unsigned charset = 0;
    bool nullable = true;
};

class Statement {
public:
    Statement(Database& db, Transaction& tr);
    ~Statement() noexcept;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void prepare(const QString& sql, ParamParsing parsing = ParamParsing::None);
    void prepare(const QStringList& lines, ParamParsing parsing = ParamParsing::None);
    bool prepared() const;
    // The server's access plan of the prepared statement (PLAN ... text).
    QString plan() const;

    // Parameters; names are matched without regard to case, positions count from 0.
    int paramCount() const;
    void bind(const QString& name, qint64 value);
    void bind(const QString& name, const QString& text);
    void bind(const QString& name, const QDateTime& value);
    void bindNull(const QString& name);
    void bind(int position, qint64 value);
    void bind(int position, const QString& text);
    void bindNull(int position);

    // Runs the statement.  A statement that yields rows is opened and its first row fetched.
    void execute();
    // Fetches the next row; false (and eof) when there is none.
    bool next();
    bool eof() const { return eof_; }
    void close();

    const QList<ColumnInfo>& columns() const { return columns_; }
    int columnIndex(const QString& name) const;  // throws when the result has no such column
    std::optional<int> findColumn(const QString& name) const;

    const QVariant& value(int index) const;
    const QVariant& value(const QString& name) const { return value(columnIndex(name)); }
    bool isNull(int index) const { return value(index).isNull(); }
    bool isNull(const QString& name) const { return value(name).isNull(); }
    qint64 asInteger(int index) const;
    qint64 asInteger(const QString& name) const { return asInteger(columnIndex(name)); }
    QString asText(int index) const;
    QString asText(const QString& name) const { return asText(columnIndex(name)); }
    QDateTime asDateTime(int index) const;
    QDateTime asDateTime(const QString& name) const { return asDateTime(columnIndex(name)); }
    const QList<QVariant>& row() const { return row_; }

private:
    struct Impl;
    using Param = std::variant<std::monostate, qint64, QString, QDateTime>;
    void setParam(const QString& name, Param value);
    void setParam(int position, Param value);
    void fetchRow();

    std::unique_ptr<Impl> d_;
    QList<ColumnInfo> columns_;
    QList<QVariant> row_;
    QStringList paramNames_;
    QList<Param> params_;
    bool eof_ = true;
};

} // namespace fb
