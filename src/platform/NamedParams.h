#pragma once
// Client-side named parameters: ":NAME" outside string literals, quoted identifiers and comments
// becomes "?", and the names are listed by position (a repeated name appears at each position).
#include <QString>
#include <QStringList>

namespace fb {

struct ParsedSql {
    QString sql;         // the text with every parameter replaced by "?"
    QStringList names;   // upper-cased parameter names, one per "?", in order
};

ParsedSql parseNamedParams(const QString& sql);

} // namespace fb
