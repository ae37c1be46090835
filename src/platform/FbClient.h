#pragma once
// Access to libfbclient's object-oriented API.  The master interface is the library's own
// process-wide object; everything else is created per database, transaction or statement.
#include <firebird/Interface.h>

#include <QString>

namespace fb {

class Database;

Firebird::IMaster* master();
Firebird::IUtil* util();

// A status object for one call sequence; check() turns a failure into fb::Error.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    operator Firebird::CheckStatusWrapper*() { return &wrapper_; }
    bool failed() const;
    void check();   // throws fb::Error with the formatted status text
    // The same; a failure that says the attachment is gone marks the database lost as well, so
    // that its next transaction attaches anew.
    void check(Database& db);
    void clear();

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Formats a status vector as the client's message text (lines joined by CR LF).
QString formatStatus(Firebird::IStatus* status);

} // namespace fb
