#pragma once
// A photo folder on a file server, for the tests: the project's pass-through FUSE program
// (testfs/zsv_testfs.c) shows a backing folder at a mount point of its own, and the test slows
// every operation down (setDelay), stops every one of them (freeze/thaw, as a share that does
// not answer) or fails some (fail, as a share gone away).  The program runs in a process of
// its own, so that the test process may block in the file system while the program still takes
// orders.  Destroying the object unmounts; calls still blocked in the folder then fail.
//
// Needs /dev/fuse and the right to mount (root, as in CI); Unavailable() says why not.
#include <QString>

#include <sys/types.h>

namespace testsupport {

class TestFs {
public:
    // Why no test file system can be mounted here, empty when one can.
    static QString Unavailable();

    // Mounts a new empty backing folder at a new mount point; throws when it cannot.
    TestFs();
    ~TestFs();
    TestFs(const TestFs&) = delete;
    TestFs& operator=(const TestFs&) = delete;

    // The folder as the program under test sees it (through the file system).
    QString mounted() const { return mount_; }
    // The same files, bypassing the file system (for the test's own looks and fixtures).
    QString backing() const { return backing_; }

    void setDelay(int milliseconds);
    void freeze();
    void thaw();
    // Operations named `op` ("link", "rename", "write", "fsync", ..., "all") fail with EIO.
    void fail(const QString& op);
    void heal();
    // Whether a rename that must not replace (RENAME_NOREPLACE) is done or refused with EINVAL.
    void setNoReplace(bool supported);
    // Operations served so far (every kind, including the ones still blocked).
    unsigned long count();

private:
    QString command(const QString& line);

    QString root_;
    QString backing_;
    QString mount_;
    pid_t pid_ = -1;
    int in_ = -1;  // the program's stdin
    int out_ = -1; // the program's stdout
};

} // namespace testsupport
