#pragma once
// The lines of zolscanctl check: one per condition, with a mark, the value used and, when the
// condition fails, what to do.  Secrets never reach a line: callers pass only where a secret
// comes from.
#include <QString>

namespace zsctl {

enum class Mark {
    Ok,      // the condition holds
    Warning, // the viewer starts, but something is missing or will be made at its start
    Failure, // the viewer would not start, or would not work
    Skipped  // not checked: an earlier condition it depends on failed
};

class CheckReport {
public:
    void ok(const QString& item, const QString& value);
    void warning(const QString& item, const QString& value, const QString& remedy);
    void failure(const QString& item, const QString& value, const QString& remedy);
    void skipped(const QString& item, const QString& reason);

    int failures() const { return failures_; }
    int warnings() const { return warnings_; }
    // The closing line; the exit code: 0 when the viewer would start, 1 otherwise.
    int finish() const;

private:
    void line(Mark mark, const QString& item, const QString& value, const QString& remedy);
    int failures_ = 0;
    int warnings_ = 0;
};

// A message of several lines (the database client's, the viewer's context lines) as one line.
QString oneLine(const QString& text);

} // namespace zsctl
