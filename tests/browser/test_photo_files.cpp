// The files of a deleted photo: moved into immagini_del beside it, never over a file there, never
// half copied, within the user's rights.
#include "browser/PhotoFiles.h"
#include "platform/Error.h"
#include "support/OrdinaryRights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ChildOutcome;
using testsupport::OrdinaryRights;

namespace {

std::string s(const QString& q) {
    return q.toStdString();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << s(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A photo's bytes: the start of a JPEG, then something of its own.
QByteArray photoBytes(const QByteArray& tag, int size = 100) {
    QByteArray b("\xFF\xD8\xFF\xE0");
    b += tag;
    while (b.size() < size)
        b += char('a' + b.size() % 26);
    return b;
}

dev_t deviceOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

// Where immagini_del lies: beside the photos, or on another disk (a folder of /dev/shm, a
// memory file system, linked in its place, as a folder mounted there would be).
class Place {
public:
    Place(bool otherDisk, const QString& base) : base_(base) {
        if (!otherDisk) {
            target_ = base + QStringLiteral("/deleted");
            QDir().mkpath(target_);
            return;
        }
        other_ = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zsv-del-XXXXXX"));
        if (!other_->isValid() || deviceOf(other_->path()) == deviceOf(base)) {
            unavailable_ = "no memory file system at /dev/shm apart from the test's folder";
            return;
        }
        ::chmod(QFile::encodeName(other_->path()).constData(), 0777);
        target_ = other_->path();
    }
    const char* unavailable() const { return unavailable_; }
    // A photo folder of its own whose immagini_del is the shared target.
    QString photoFolder(const QString& name) const {
        const QString folder = base_ + u'/' + name;
        QDir().mkpath(folder);
        QFile::link(target_, folder + QStringLiteral("/immagini_del"));
        return folder;
    }
    const QString& target() const { return target_; }

private:
    QString base_;
    QString target_;
    std::unique_ptr<QTemporaryDir> other_;
    const char* unavailable_ = nullptr;
};

} // namespace

TEST(PhotoFiles, ASecondDeletionOfTheSameNameKeepsBothTheLatestNumbered) {
    for (const bool otherDisk : {false, true}) {
        SCOPED_TRACE(otherDisk ? "immagini_del on another disk" : "same disk");
        QTemporaryDir tmp;
        const Place place(otherDisk, tmp.path());
        if (place.unavailable()) {
            ADD_FAILURE() << place.unavailable();
            continue;
        }
        const QString folder = place.photoFolder(QStringLiteral("scan"));
        const struct {
            const char* name;
            QStringList kept; // immagini_del afterwards, in name order
        } rounds[] = {
            {"IMG_0001.jpg", {"IMG_0001.jpg"}},
            {"IMG_0001.jpg", {"IMG_0001 (2).jpg", "IMG_0001.jpg"}},
            {"IMG_0001.jpg", {"IMG_0001 (2).jpg", "IMG_0001 (3).jpg", "IMG_0001.jpg"}},
            {"scheda", {"IMG_0001 (2).jpg", "IMG_0001 (3).jpg", "IMG_0001.jpg", "scheda"}},
            {"scheda",
             {"IMG_0001 (2).jpg", "IMG_0001 (3).jpg", "IMG_0001.jpg", "scheda", "scheda (2)"}},
        };
        QList<QPair<QString, QByteArray>> moved;
        int round = 0;
        for (const auto& r : rounds) {
            const QString photo = folder + u'/' + QLatin1String(r.name);
            const QByteArray bytes = photoBytes(QByteArray::number(++round));
            write(photo, bytes);
            ::chmod(QFile::encodeName(photo).constData(), 0640);
            const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0);
            QString where;
            ASSERT_NO_THROW(where = SpostaFotoEliminata(photo)) << r.name;
            EXPECT_FALSE(QFileInfo::exists(photo)) << r.name;
            moved.append({where, bytes});
            EXPECT_EQ(entries(place.target()), r.kept) << r.name << " round " << round;
            // Every photo deleted so far, each under the name it was given, as it was.
            for (const auto& [path, content] : moved)
                EXPECT_EQ(read(path), content) << s(path);
            const QFileInfo info(where);
            EXPECT_EQ(info.lastModified().toSecsSinceEpoch(), 1600000000) << s(where);
            EXPECT_EQ(int(info.permissions() & (QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther)),
                      int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup))
                << s(where);
        }
        EXPECT_EQ(moved.value(1).first, folder + QStringLiteral("/immagini_del/IMG_0001 (2).jpg"));
        EXPECT_EQ(entries(folder), QStringList{"immagini_del"});
    }
}

TEST(PhotoFiles, ProgramsDeletingPhotosOfOneNameAtOnceEachKeepTheirOwn) {
    constexpr int kPrograms = 8;
    for (const bool otherDisk : {false, true}) {
        SCOPED_TRACE(otherDisk ? "immagini_del on another disk" : "same disk");
        QTemporaryDir tmp;
        const Place place(otherDisk, tmp.path());
        if (place.unavailable()) {
            ADD_FAILURE() << place.unavailable();
            continue;
        }
        // One photo folder each, all of them with the same immagini_del.
        std::vector<QString> photos;
        QSet<QByteArray> contents;
        for (int i = 0; i < kPrograms; ++i) {
            const QString photo =
                place.photoFolder(QStringLiteral("pc%1").arg(i)) + QStringLiteral("/foto.jpg");
            const QByteArray bytes = photoBytes(QByteArray::number(i), 300000);
            write(photo, bytes);
            photos.push_back(photo);
            contents.insert(bytes);
        }
        std::barrier start(kPrograms);
        std::vector<QString> results(kPrograms);
        std::vector<std::string> errors(kPrograms);
        {
            std::vector<std::jthread> programs;
            for (int i = 0; i < kPrograms; ++i)
                programs.emplace_back([&, i] {
                    start.arrive_and_wait();
                    try {
                        results[std::size_t(i)] = SpostaFotoEliminata(photos[std::size_t(i)]);
                    } catch (const std::exception& e) {
                        errors[std::size_t(i)] = e.what();
                    }
                });
        }
        QSet<QString> names;
        QSet<QByteArray> kept;
        for (int i = 0; i < kPrograms; ++i) {
            EXPECT_EQ(errors[std::size_t(i)], "") << i;
            names.insert(QFileInfo(results[std::size_t(i)]).fileName());
            kept.insert(read(results[std::size_t(i)]));
        }
        EXPECT_EQ(names.size(), kPrograms);
        EXPECT_EQ(kept, contents);
        EXPECT_EQ(entries(place.target()).size(), kPrograms)
            << entries(place.target()).join(u' ').toStdString();
    }
}

TEST(PhotoFiles, AMoveTheUserMayNotMakeOrCannotFinishLeavesThePhotoAndNoCopy) {
    const OrdinaryRights user;
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const struct {
        const char* name;
        bool folderOfRoot;  // the photo's folder: the user may not write it
        bool deletedOfRoot; // immagini_del: likewise
        bool otherDisk;
        int fileSizeLimit;  // bytes a file of the user may grow to (0: none)
        const char* reason; // %1 photo, %2 immagini_del, %3 the photo's folder
    } cases[] = {
        {"a photo folder the user may not write", true, false, false, 0,
         "Impossibile spostare il file %1 nella cartella %2: non si hanno i permessi per scrivere "
         "nella cartella %3"},
        {"an immagini_del the user may not write", false, true, false, 0,
         "Impossibile spostare il file %1 nella cartella %2: non si hanno i permessi per scrivere "
         "nella cartella %2"},
        {"a copy onto another disk that cannot be finished", false, false, true, 64 << 10,
         "Impossibile spostare il file %1 nella cartella %2: il file è troppo grande per il disco "
         "di %2"},
    };
    for (const auto& c : cases) {
        if ((c.folderOfRoot || c.deletedOfRoot) && !user.switching())
            continue; // only root makes folders of another user
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        std::optional<Place> place;
        QString folder = tmp.filePath(QStringLiteral("scan"));
        if (c.otherDisk) {
            place.emplace(true, tmp.path());
            if (place->unavailable()) {
                ADD_FAILURE() << place->unavailable();
                continue;
            }
            folder = place->photoFolder(QStringLiteral("scan"));
        } else {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/immagini_del")));
        }
        const QString deleted = folder + QStringLiteral("/immagini_del");
        const QString photo = folder + QStringLiteral("/IMG_0001.jpg");
        const QByteArray bytes = photoBytes("mine", 300000);
        write(photo, bytes);
        user.own(photo, 0644);
        user.own(folder, 0755);
        if (c.folderOfRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
        }
        if (!c.otherDisk) {
            user.own(deleted, 0755);
            if (c.deletedOfRoot) {
                ASSERT_EQ(::chown(QFile::encodeName(deleted).constData(), 0, 0), 0);
            }
        }
        const int limit = c.fileSizeLimit;
        const ChildOutcome out = user.run([&] {
            if (limit > 0) {
                // Past the limit a write fails with EFBIG instead of ending the process.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit l{rlim_t(limit), rlim_t(limit)};
                ::setrlimit(RLIMIT_FSIZE, &l);
            }
            return SpostaFotoEliminata(photo);
        });
        ASSERT_TRUE(out.finished);
        EXPECT_TRUE(out.threw) << s(out.text);
        EXPECT_EQ(s(out.text), s(QString::fromUtf8(c.reason)
                                     .replace(QStringLiteral("%1"), photo)
                                     .replace(QStringLiteral("%2"), deleted)
                                     .replace(QStringLiteral("%3"), folder + u'/')));
        EXPECT_EQ(read(photo), bytes);
        EXPECT_EQ(entries(deleted), QStringList());
    }
}

TEST(PhotoFiles, ADeletionSweepsWhatAnInterruptedCopyLeftInImmaginiDel) {
    QTemporaryDir tmp;
    const QString deleted = tmp.filePath(QStringLiteral("immagini_del"));
    ASSERT_TRUE(QDir().mkpath(deleted));
    const QString stale = deleted + QStringLiteral("/a.jpg.zsv-AbC123.tmp");
    const QString current = deleted + QStringLiteral("/b.jpg.zsv-XyZ789.tmp");
    write(stale, photoBytes("half", 5000));
    write(current, photoBytes("going on", 5000));
    const timespec hourAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), hourAgo, 0), 0);
    write(tmp.filePath(QStringLiteral("c.jpg")), photoBytes("c"));
    ASSERT_NO_THROW(SpostaFotoEliminata(tmp.filePath(QStringLiteral("c.jpg"))));
    EXPECT_EQ(entries(deleted), (QStringList{"b.jpg.zsv-XyZ789.tmp", "c.jpg"}));
}
