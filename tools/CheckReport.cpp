/*
 * Prints the check's lines and counts warnings and failures, so the closing line and exit code
 * reflect them. Each of ok, warning, failure and skipped builds one line through line(): a mark,
 * the item, the value flattened by oneLine and, when given, an arrow and the remedy. Only warning
 * and failure add to the counts, so finish belongs after every condition.
 */
#include "CheckReport.h"

#include "Commands.h"

#include <QRegularExpression>
#include <QStringList>

namespace zsctl {

namespace {
// Each mark is eight characters wide, so items start in the same column.
const char* markText(Mark mark) {
    switch (mark) {
    case Mark::Ok:
        return "[OK]    ";
    case Mark::Warning:
        return "[AVVISO]";
    case Mark::Failure:
        return "[ERRORE]";
    case Mark::Skipped:
        return "[--]    ";
    }
    return "";
}
} // namespace

// Splits on any run of CR or LF, drops empty pieces and trims each; "a\r\n  b\n" gives "a - b",
// and blank text gives an empty string.
QString oneLine(const QString& text) {
    QStringList parts;
    for (const QString& line :
         text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        parts.append(line.trimmed());
    return parts.join(QStringLiteral(" - "));
}

void CheckReport::line(Mark mark, const QString& item, const QString& value,
                       const QString& remedy) {
    QString text =
        QString::fromLatin1(markText(mark)) + u' ' + item + QStringLiteral(": ") + oneLine(value);
    if (!remedy.isEmpty())
        text += QStringLiteral(" -> ") + remedy;
    printLine(text);
}

void CheckReport::ok(const QString& item, const QString& value) {
    line(Mark::Ok, item, value, {});
}

void CheckReport::warning(const QString& item, const QString& value, const QString& remedy) {
    ++warnings_;
    line(Mark::Warning, item, value, remedy);
}

void CheckReport::failure(const QString& item, const QString& value, const QString& remedy) {
    ++failures_;
    line(Mark::Failure, item, value, remedy);
}

void CheckReport::skipped(const QString& item, const QString& reason) {
    line(Mark::Skipped, item, reason, {});
}

// Any failure gives 1 whatever the warnings; zero failures and two warnings give 0 and "(avvisi:
// 2)".
int CheckReport::finish() const {
    if (failures_ == 0) {
        printLine(warnings_ == 0
                      ? QStringLiteral("Il viewer può partire.")
                      : QStringLiteral("Il viewer può partire (avvisi: %1).").arg(warnings_));
        return 0;
    }
    printLine(
        QStringLiteral("Il viewer non parte: errori %1, avvisi %2.").arg(failures_).arg(warnings_));
    return 1;
}

} // namespace zsctl
