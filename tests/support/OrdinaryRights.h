#pragma once
// Runs a piece of work in a child process with an ordinary user's rights, for tests of what those
// rights allow (root may write any file, so only another user shows a refusal).  Run by root (as
// CI is), the child becomes the system's "nobody" with no supplementary group; run by anybody
// else, it keeps the test's own user, who is ordinary already.
#include <QString>

#include <functional>

#include <sys/types.h>

namespace testsupport {

// What the child's work did: the text it returned, or the message of what it threw.
struct ChildOutcome {
    bool finished = false; // the child ran the work and reported (not killed, not lost)
    bool threw = false;
    QString text;
};

class OrdinaryRights {
public:
    OrdinaryRights();

    // Why the user cannot be had here; empty when it can.
    const QString& unavailable() const { return unavailable_; }
    // Whether the child runs as another user than the test ("nobody", the test being root): only
    // then can the test make files of a user other than the child's.
    bool switching() const { return switching_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Hands a file or folder (not what is in it) to the user, with this mode.
    void own(const QString& path, mode_t mode) const;

    // Runs `work` in a forked child as the user and waits for it.  The child's file rights only
    // are the user's: it shares nothing else with the test but what it reports.
    ChildOutcome run(const std::function<QString()>& work) const;

private:
    QString unavailable_;
    bool switching_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace testsupport
