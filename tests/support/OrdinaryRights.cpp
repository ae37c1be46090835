/*
 * Runs test work in a forked child with ordinary rights. Under root the child switches to
 * "nobody"; otherwise it keeps the current user, and the constructor only records that user's ids.
 * own hands files to the target user (only when switching) and sets their mode. run forks; the
 * child drops its rights, runs the work and writes a tagged report into a pipe, and the parent
 * reads it all, reaps the child and fills the outcome.
 */
#include "support/OrdinaryRights.h"

#include <QFile>
#include <gtest/gtest.h>

#include <exception>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Writes in a loop because write may take only part of the buffer; it stops silently on an error.
void writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

} // namespace

OrdinaryRights::OrdinaryRights() {
    if (::geteuid() != 0) {
        uid_ = ::geteuid();
        gid_ = ::getegid();
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        unavailable_ = QStringLiteral("there is no user \"nobody\" to run as");
        return;
    }
    switching_ = true;
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
}

void OrdinaryRights::own(const QString& path, mode_t mode) const {
    const QByteArray native = QFile::encodeName(path);
    if (switching_) {
        EXPECT_EQ(::lchown(native.constData(), uid_, gid_), 0) << native.constData();
    }
    EXPECT_EQ(::chmod(native.constData(), mode), 0) << native.constData();
}

ChildOutcome OrdinaryRights::run(const std::function<QString()>& work) const {
    ChildOutcome outcome;
    int pipe[2];
    if (::pipe(pipe) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(pipe[0]);
        // Supplementary groups and gid have to be dropped before uid, because after setresuid away
        // from root the process may no longer change them. Exit code 3 leaves the outcome
        // unfinished.
        if (switching_ && (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 ||
                           ::setresuid(uid_, uid_, uid_) != 0))
            ::_exit(3);
        QByteArray report;
        try {
            report = "R" + work().toUtf8();
        } catch (const std::exception& e) {
            report = QByteArray("E") + e.what();
        }
        // The report is "R" plus the result, or "E" plus the exception's message. _exit then ends
        // the child without running the copied process's destructors or exit handlers.
        writeAll(pipe[1], report);
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray report;
    char buffer[4096];
    // Reads until end of file, which arrives only once every write end is closed. That is why the
    // parent closed its own copy before reading.
    for (;;) {
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        report.append(buffer, n);
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The outcome is filled only for a clean exit with a report. A failed switch, a crash or a
    // child that wrote nothing leaves it as default-constructed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.isEmpty()) {
        outcome.finished = true;
        outcome.threw = report.startsWith('E');
        // mid(1) drops the one-letter tag.
        outcome.text = QString::fromUtf8(report.mid(1));
    }
    return outcome;
}

} // namespace testsupport
