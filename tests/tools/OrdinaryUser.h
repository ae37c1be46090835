#pragma once
// Runs programs as an ordinary desktop user would: not root, in no group of Firebird's, with a
// home of its own.  Run by root (as CI is), that is the system's "nobody" through setpriv; run
// by anybody else, the test's own user.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace tooltest {

struct ToolRun;

class OrdinaryUser {
public:
    // home: a folder that becomes the user's (and the place for its files).
    explicit OrdinaryUser(const QString& home);

    // Why the user cannot be had here; empty when it can.
    const QString& unavailable() const { return unavailable_; }
    uid_t uid() const { return uid_; }
    // The user's environment: its home, no lock directory, runtime folder or display of root's.
    QProcessEnvironment environment() const;
    // The program and arguments to start so that they run as the user.
    QString program(const QString& program) const;
    QStringList arguments(const QString& program, const QStringList& args) const;
    // Hands a file or folder (and what is in it) to the user.
    void own(const QString& path) const;
    // Runs a program as the user.
    ToolRun run(const QString& program, const QStringList& args, const QByteArray& input = {},
                const QProcessEnvironment& extra = {}) const;

private:
    QString home_;
    QString unavailable_;
    bool switching_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace tooltest
