/*
 * Collects table names, their columns and generator names from a bundled SQL schema by matching
 * one line at a time. It then compares them with the system tables of an open database. parse
 * expects each CREATE at the start of a line, columns on indented lines, and the closing
 * parenthesis at column zero. Names are upper-cased so they compare with the system tables.
 */
#include "SchemaReference.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace zsctl {

SchemaReference SchemaReference::parse(const QString& sql) {
    SchemaReference ref;
    static const QRegularExpression table(QStringLiteral("^CREATE TABLE (\\w+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression generator(QStringLiteral("^CREATE GENERATOR (\\w+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // A column line must be indented, and its name must be followed by whitespace. A line like "ID
    // INTEGER" at column zero is not taken as a column.
    static const QRegularExpression column(QStringLiteral("^\\s+(\\w+)\\s"));
    bool inTable = false;
    for (const QString& line : sql.split(u'\n')) {
        if (const auto m = table.match(line); m.hasMatch()) {
            ref.tables.append({m.captured(1).toUpper(), {}});
            inTable = true;
        } else if (const auto g = generator.match(line); g.hasMatch()) {
            ref.generators.append(g.captured(1).toUpper());
        } else if (inTable && line.startsWith(u')')) {
            inTable = false;
        } else if (inTable) {
            const auto c = column.match(line);
            // Table constraints (PRIMARY KEY (...), UNIQUE, ...) are no columns.
            static const QSet<QString> constraints{"PRIMARY", "UNIQUE", "CONSTRAINT", "FOREIGN",
                                                   "CHECK"};
            if (c.hasMatch() && !constraints.contains(c.captured(1).toUpper()))
                ref.tables.last().columns.append(c.captured(1).toUpper());
        }
    }
    return ref;
}

SchemaReference SchemaReference::load(Schema schema) {
    QFile file(schema == Schema::User ? QStringLiteral(":/sql/user.sql")
                                      : QStringLiteral(":/sql/archive.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw zsv::Error(QStringLiteral("schema %1 non leggibile").arg(file.fileName()));
    return parse(QString::fromUtf8(file.readAll()));
}

namespace {
// Names as the system tables hold them: upper case, padded with blanks.
QSet<QString> names(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(sql);
    QSet<QString> found;
    for (st.execute(); !st.eof(); st.next())
        found.insert(st.asText(0).trimmed());
    return found;
}
} // namespace

QStringList missingObjects(fb::Database& db, const QList<TableReference>& tables) {
    const QSet<QString> present =
        names(db, QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"));
    // Each column is matched as a TABLE.COLUMN pair. The pair is built with TRIM in SQL because
    // the system fields are padded with blanks, and the outer trimmed() would leave the padding
    // before the dot.
    const QSet<QString> fields = names(
        db,
        QStringLiteral(
            "SELECT TRIM(RDB$RELATION_NAME)||'.'||TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS"));
    QStringList missing;
    for (const TableReference& t : tables) {
        // A missing table is reported by its name alone, without listing each of its columns.
        if (!present.contains(t.name)) {
            missing.append(t.name);
            continue;
        }
        for (const QString& c : t.columns)
            if (!fields.contains(t.name + u'.' + c))
                missing.append(t.name + u'.' + c);
    }
    return missing;
}

QStringList missingGenerators(fb::Database& db, const QStringList& generators) {
    const QSet<QString> present =
        names(db, QStringLiteral("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS"));
    QStringList missing;
    for (const QString& g : generators)
        if (!present.contains(g))
            missing.append(g);
    return missing;
}

} // namespace zsctl
