#include "imaging/PhotoFile.h"

#include "platform/Error.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zsv::imaging {

namespace {

constexpr char kTempMark[] = ".zsv-";
constexpr char kTempSuffix[] = ".tmp";
constexpr int kTempRandom = 6;

Error cannotRead(const QString& path) {
    return Error(QStringLiteral("Impossibile leggere il file %1").arg(path));
}

Error cannotWrite(const QString& path) {
    return Error(QStringLiteral("Impossibile scrivere il file %1").arg(path));
}

// Closes the descriptor when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting whether the close (the last chance for a write error) went well.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTemporaryName(const char* name, std::size_t len) {
    const std::size_t mark = sizeof kTempMark - 1, suffix = sizeof kTempSuffix - 1;
    const std::size_t tail = mark + kTempRandom + suffix;
    if (len <= tail)
        return false;
    const char* t = name + len - tail;
    if (std::char_traits<char>::compare(t, kTempMark, mark) != 0 ||
        std::char_traits<char>::compare(t + mark + kTempRandom, kTempSuffix, suffix) != 0)
        return false;
    for (int i = 0; i < kTempRandom; ++i)
        if (!isAlnum(t[mark + i]))
            return false;
    return true;
}

// Empty, or the first bytes of a JPEG: the only things a write of ours leaves.
bool holdsWhatWeWrite(int dirFd, const char* name) {
    Fd fd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    unsigned char head[3] = {};
    const ssize_t n = ::read(fd.get(), head, sizeof head);
    if (n == 0)
        return true;
    return n >= 2 && head[0] == 0xFF && head[1] == 0xD8 && (n == 2 || head[2] == 0xFF);
}

std::atomic<long long> gListings{0};

FileState stateOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileIdentity identityOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return {};
    return {qint64(st.st_dev), qint64(st.st_ino), stateOf(st)};
}

// Opens a regular file for reading without ever blocking on it; -1 with errno set (EISDIR or
// EINVAL for what is not a regular file).
int openRegular(const QString& path, struct stat& st) {
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads up to `size` bytes; fewer only at the end of the file.
ssize_t readUpTo(int fd, unsigned char* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, to + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

// The folders of this process whose temporaries were looked at already.
class SweptFolders {
public:
    static SweptFolders& instance() {
        static SweptFolders folders;
        return folders;
    }
    // True the first time only.
    bool claim(const QString& folder) {
        std::lock_guard lock(mutex_);
        if (done_.contains(folder))
            return false;
        done_.insert(folder);
        return true;
    }
    // For a folder that was not there: its first visit is still to come.
    void release(const QString& folder) {
        std::lock_guard lock(mutex_);
        done_.remove(folder);
    }

private:
    std::mutex mutex_;
    QSet<QString> done_;
};


QString folderOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}


} // namespace

FileState fileStateOf(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stateOf(st);
}

namespace {

Bytes readOpenFile(const QString& path, const Fd& fd, const struct stat& st, FileState* state,
                   FileIdentity* identity = nullptr) {
    // Beyond 2 GB a file is no photo of ours, whatever it holds.
    if (st.st_size > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
    if (state)
        *state = stateOf(st);
    if (identity)
        *identity = identityOf(st);
    const auto size = static_cast<std::size_t>(st.st_size);
    Bytes bytes{LargeBuffer(size), 0};
    // A file that shrinks meanwhile reads short and then fails to decode.
    const ssize_t n = readUpTo(fd.get(), bytes.buffer.data(), size);
    if (n < 0)
        throw cannotRead(path);
    bytes.size = std::size_t(n);
    return bytes;
}

} // namespace

Bytes readWholeFile(const QString& path, FileState* state, FileIdentity* identity) {
    struct stat st {};
    Fd fd(openRegular(path, st));
    if (fd.get() < 0)
        throw cannotRead(path);
    return readOpenFile(path, fd, st, state, identity);
}

std::optional<Bytes> readWholeFileIfPresent(const QString& path, FileState* state) {
    struct stat st {};
    Fd fd(openRegular(path, st));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw cannotRead(path);
    }
    return readOpenFile(path, fd, st, state);
}

QByteArray readFileStart(const QString& path, std::size_t limit, FileState* state) {
    struct stat st {};
    Fd fd(openRegular(path, st));
    if (fd.get() < 0)
        throw cannotRead(path);
    if (state)
        *state = stateOf(st);
    QByteArray bytes(qsizetype(std::min<std::size_t>(limit, std::size_t(st.st_size))), '\0');
    const ssize_t n = readUpTo(fd.get(), reinterpret_cast<unsigned char*>(bytes.data()),
                               std::size_t(bytes.size()));
    if (n < 0)
        throw cannotRead(path);
    bytes.truncate(qsizetype(n));
    return bytes;
}

bool isTemporaryName(const QString& fileName) {
    const QByteArray n = QFile::encodeName(fileName);
    return isTemporaryName(n.constData(), std::size_t(n.size()));
}

namespace {

// removeStaleTemporaries; false when the folder could not be listed.
bool sweep(const QString& folder, const QDateTime& olderThan) {
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return false;
    ++gListings;
    const int dirFd = ::dirfd(dir);
    const qint64 limit = olderThan.toSecsSinceEpoch();
    // Only the names are looked at for every entry; a folder of thousands of photos costs one
    // pass of readdir.
    while (const dirent* e = ::readdir(dir)) {
        if (!isTemporaryName(e->d_name, std::char_traits<char>::length(e->d_name)))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_mtim.tv_sec >= limit)
            continue;
        if (holdsWhatWeWrite(dirFd, e->d_name))
            ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(dir);
    return true;
}

} // namespace

void removeStaleTemporaries(const QString& folder, const QDateTime& olderThan) {
    sweep(folder, olderThan);
}

void sweepFolderOnce(const QString& folder) {
    if (!SweptFolders::instance().claim(folder))
        return;
    const bool listed = sweep(folder, QDateTime::currentDateTimeUtc().addSecs(
                                          -std::chrono::seconds(kStaleTemporaryAge).count()));
    // A folder not made yet (a photo's first thumbnail) is swept once it is there.
    if (!listed && errno == ENOENT)
        SweptFolders::instance().release(folder);
}

long long temporarySweepListings() {
    return gListings.load();
}

void sweepFolderOfOnce(const QString& path) {
    sweepFolderOnce(folderOf(path));
}

void checkMayModify(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw cannotRead(path);
    const uid_t me = ::geteuid();
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS)
            throw Error(QStringLiteral("Il file %1 è su un disco in sola lettura").arg(path));
        if (st.st_uid == me)
            throw Error(QStringLiteral("Il file %1 è in sola lettura: non si hanno i permessi per "
                                       "modificarlo")
                            .arg(path));
        throw Error(QStringLiteral("Il file %1 è dell'utente %2, che non ne permette la modifica "
                                   "ad altri")
                        .arg(path, userName(st.st_uid)));
    }
    // The changed file takes the old one's place in the folder.
    const QString folder = folderOf(path);
    const QByteArray nativeFolder = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    struct stat dir {};
    if (::stat(nativeFolder.constData(), &dir) != 0 ||
        !folderWritable(folder.isEmpty() ? QStringLiteral(".") : folder))
        throw Error(
            QStringLiteral("Non si hanno i permessi per scrivere nella cartella %1").arg(folder));
    if ((dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir.st_uid != me)
        throw Error(QStringLiteral("Il file %1 è dell'utente %2 e la cartella %3 permette a "
                                   "ciascuno di sostituire solo i propri file")
                        .arg(path, userName(st.st_uid), folder));
}

namespace {

bool isFile(const struct stat& st, const FileIdentity& expected) {
    return identityOf(st) == expected;
}

// Gives the written temporary the target's place only while the target is `expected`: false,
// with the temporary gone and the target as it was, when it is not.  Throws when the rename
// itself fails.
bool putInPlaceOf(const QByteArray& temp, const QByteArray& target, const FileIdentity& expected,
                  const struct stat& ours) {
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) ==
        0) {
        // The temporary's name now holds what was at the target.
        struct stat was {};
        if (::lstat(temp.constData(), &was) == 0 && isFile(was, expected)) {
            ::unlink(temp.constData());
            return true;
        }
        // Another file had taken the photo's place: it goes back (under its name, also when the
        // target went meanwhile), and ours goes.
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(),
                        RENAME_EXCHANGE) != 0)
            ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        struct stat left {};
        if (::lstat(temp.constData(), &left) == 0 && left.st_dev == ours.st_dev &&
            left.st_ino == ours.st_ino)
            ::unlink(temp.constData());
        return false;
    }
    const int error = errno;
    if (error == ENOENT) {
        // Nothing at the target any more (or the temporary went, which nobody does).
        ::unlink(temp.constData());
        return false;
    }
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
        ::unlink(temp.constData());
        throw Error(
            QStringLiteral("Impossibile scrivere il file %1").arg(QFile::decodeName(target)));
    }
    // No exchange here: the target as it is just before the rename.
    struct stat now {};
    if (::lstat(target.constData(), &now) != 0 || !isFile(now, expected)) {
        ::unlink(temp.constData());
        return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        throw Error(
            QStringLiteral("Impossibile scrivere il file %1").arg(QFile::decodeName(target)));
    }
    return true;
}

} // namespace

void replaceFile(const QString& path, const void* data, std::size_t size,
                 const std::function<bool()>& stillWanted) {
    ReplaceOptions options;
    options.stillWanted = stillWanted;
    replaceFile(path, data, size, options);
}

void replaceFile(const QString& path, const void* data, std::size_t size,
                 const ReplaceOptions& options) {
    const std::function<bool()>& stillWanted = options.stillWanted;
    sweepFolderOfOnce(path);

    const QByteArray target = QFile::encodeName(path);
    // New files get the usual permissions less the umask; a replaced one keeps its own.
    mode_t mode = 0666;
    struct stat old {};
    const bool replacing = !options.targetAbsent && ::stat(target.constData(), &old) == 0;
    if (replacing)
        mode = old.st_mode & 07777;

    QByteArray temp;
    int raw = -1;
    bool folderMade = false;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = QFile::encodeName(path + QLatin1String(kTempMark) + randomPart() +
                                 QLatin1String(kTempSuffix));
        raw = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (raw < 0 && errno == ENOENT && options.makeFolder && !folderMade) {
            // Only the one level; a failure shows as the failure to write.
            folderMade = true;
            const QByteArray folder = QFile::encodeName(folderOf(path));
            if (!folder.isEmpty() && ::mkdir(folder.constData(), 0777) == 0) {
                // Its first visit, as for a folder that was there.
                sweepFolderOnce(folderOf(path));
                continue;
            }
        }
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0)
        throw cannotWrite(path);
    Fd fd(raw);
    if (replacing && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        // Only root gives a file away; the group stays when the user belongs to it.  The
        // set-user and set-group bits are not handed to a file of another owner or group.
        mode &= 0777;
        if (::fchown(fd.get(), uid_t(-1), old.st_gid) != 0) {
            // Not one of the user's groups: the file takes the user's own.
        }
    }
    // Read once everything is written: the state of the file as it will stay.
    struct stat ours {};
    // The sync matters for thumbnails too: an empty file left by a crash would be kept for good.
    const bool written = writeAll(fd.get(), static_cast<const unsigned char*>(data), size) &&
                         (!replacing || ::fchmod(fd.get(), mode) == 0) && ::fsync(fd.get()) == 0 &&
                         ::fstat(fd.get(), &ours) == 0 && fd.close();
    if (written && stillWanted && !stillWanted()) {
        ::unlink(temp.constData());
        return;
    }
    if (!written) {
        ::unlink(temp.constData());
        throw cannotWrite(path);
    }
    if (options.onlyOver) {
        if (!putInPlaceOf(temp, target, *options.onlyOver, ours))
            return;
    } else if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        throw cannotWrite(path);
    }
    // What went away between the question and the rename: the new file goes too, unless another
    // writer has replaced it meanwhile.
    if (stillWanted && !stillWanted()) {
        struct stat now {};
        if (::stat(target.constData(), &now) == 0 && now.st_dev == ours.st_dev &&
            now.st_ino == ours.st_ino)
            ::unlink(target.constData());
        return;
    }
    if (options.written)
        *options.written = stateOf(ours);
}

QString userName(unsigned uid) {
    passwd pw{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

bool folderWritable(const QString& folder) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK,
                       AT_EACCESS) == 0;
}

QString randomPart() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < kTempRandom; ++i)
        s += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
    return s;
}

} // namespace zsv::imaging
