/*
 * Runs the FUSE test program as a child process on a new backing folder and mount point, and
 * drives it over two pipes. The constructor spawns it with one pipe as its stdin and the other as
 * its stdout, and waits up to ten seconds for "ready". Each control method writes one line and
 * reads one reply through command(), which throws unless the reply begins with "ok". The
 * destructor closes the program's stdin, kills it if it has not ended after five seconds, detaches
 * the mount and removes the folders.
 */
#include "support/TestFs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

// Empty when ZSV_TESTFS_EXE was not defined at build time, which Unavailable() reports.
QString program() {
#ifdef ZSV_TESTFS_EXE
    return QStringLiteral(ZSV_TESTFS_EXE);
#else
    return {};
#endif
}

// One line from `fd` within `limit`, without the newline; empty when none came.
QString readLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is recomputed on every pass, so the limit covers the whole line, not each
        // byte.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        // A signal during poll retries with the time left; a timeout or any other error gives an
        // empty line.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return {};
        char c;
        // Reads one byte at a time, so nothing past the newline is taken and the next reply stays
        // in the pipe.
        const ssize_t n = ::read(fd, &c, 1);
        // End of file, once the program has exited, also gives an empty line, and a partial line
        // is dropped.
        if (n <= 0)
            return {};
        if (c == '\n')
            return QString::fromStdString(line);
        line.push_back(c);
    }
}

} // namespace

QString TestFs::Unavailable() {
    if (program().isEmpty())
        return QStringLiteral("the test file system was not built (libfuse3 missing at configure)");
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse cannot be opened (%1): no FUSE in this machine or "
                              "container")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
    // Root mounts directly; an ordinary user needs fusermount3 for the mount.
    if (::geteuid() != 0 && !QFileInfo::exists(QStringLiteral("/usr/bin/fusermount3")))
        return QStringLiteral("not root and no fusermount3: no right to mount");
    return {};
}

TestFs::TestFs() {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zsv-testfs-XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the test file system");
    // Kept past this scope: the destructor removes root_ itself, after the unmount.
    dir.setAutoRemove(false);
    root_ = dir.path();
    backing_ = root_ + QStringLiteral("/backing");
    mount_ = root_ + QStringLiteral("/mounted");
    QDir().mkpath(backing_);
    QDir().mkpath(mount_);

    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these ends out of other children; the dup2 onto 0 and 1 in the spawned
    // program gives descriptors without it.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string exe = program().toStdString();
    const std::string b = backing_.toStdString(), m = mount_.toStdString();
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(b.c_str()),
                    const_cast<char*>(m.c_str()), nullptr};
    const int r = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (r != 0) {
        // Reset so the destructor waits for no process.
        pid_ = -1;
        throw std::runtime_error("the test file system does not start");
    }
    // Any other first line, such as the program's "error ..." or an empty one after ten seconds,
    // is thrown with that line.
    const QString first = readLine(out_, std::chrono::seconds(10));
    if (first != QStringLiteral("ready"))
        throw std::runtime_error(
            ("the test file system did not mount: " + first).toStdString());
}

TestFs::~TestFs() {
    if (pid_ > 0) {
        // The end of its stdin unmounts and ends it; a program that does not end is killed.
        ::close(in_);
        in_ = -1;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 5 ms instead of a blocking waitpid, so a program that does not end can be
        // killed after five seconds.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Whatever the program managed: no mount outlives the object.
        ::umount2(mount_.toLocal8Bit().constData(), MNT_DETACH);
    }
    // Still open here only when no program was started.
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
    if (!root_.isEmpty())
        QDir(root_).removeRecursively();
}

QString TestFs::command(const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    // The reply is read right after the write, so each command is paired with its own answer in
    // order.
    if (::write(in_, bytes.constData(), size_t(bytes.size())) != bytes.size())
        throw std::runtime_error("the test file system takes no orders");
    const QString reply = readLine(out_, std::chrono::seconds(10));
    if (!reply.startsWith(QStringLiteral("ok")))
        throw std::runtime_error(("test file system: " + line + " -> " + reply).toStdString());
    // Strips "ok" and the spaces: "ok 42" gives "42", a plain "ok" gives an empty string.
    return reply.mid(2).trimmed();
}

void TestFs::setDelay(int milliseconds) {
    command(QStringLiteral("delay %1").arg(milliseconds));
}

void TestFs::freeze() {
    command(QStringLiteral("freeze"));
}

void TestFs::thaw() {
    command(QStringLiteral("thaw"));
}

void TestFs::fail(const QString& op) {
    command(QStringLiteral("fail ") + op);
}

void TestFs::heal() {
    command(QStringLiteral("heal"));
}

void TestFs::setNoReplace(bool supported) {
    command(QStringLiteral("noreplace %1").arg(supported ? 1 : 0));
}

unsigned long TestFs::count() {
    // An empty or non-numeric reply converts to 0.
    return command(QStringLiteral("count")).toULong();
}

} // namespace testsupport
