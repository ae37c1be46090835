// The files of a deleted photo: moved into immagini_del beside it, never over a file there, never
// half copied, within the user's rights; a delete cut short completed or undone at the next start.
#include "browser/EliminazioneFoto.h"
#include "browser/PhotoFiles.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "support/Installation.h"
#include "support/OrdinaryRights.h"
#include "support/TempDatabase.h"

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
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using testsupport::ChildOutcome;
using testsupport::OrdinaryRights;

namespace {

// Gives gtest plain std::string text, so that failed comparisons of paths and messages print
// readable strings.
std::string s(const QString& q) {
    return q.toStdString();
}

// Every byte has to be written for the helper to succeed; an ASSERT here returns from this helper
// only, so the calling test goes on and later reads of the file show what is there.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << s(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as the text "<missing>", so comparing it with an expected
// empty array still fails and shows why.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden and system entries are included, so dot-named delete records and temporary copies are
// counted too; name order keeps list comparisons stable, and in code-point order "IMG_0001
// (2).jpg" sorts before "IMG_0001.jpg" because a space comes before a dot.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A photo's bytes: the start of a JPEG, then something of its own.
QByteArray photoBytes(const QByteArray& tag, int size = 100) {
    // The tag makes each photo's bytes its own; the padding letter follows the position, so tag
    // "1" gives 5 bytes and the sixth byte is 'a' + 5 % 26 = 'f', and so on up to size.
    QByteArray b("\xFF\xD8\xFF\xE0");
    b += tag;
    while (b.size() < size)
        b += char('a' + b.size() % 26);
    return b;
}

// st_dev names the file system that holds the path; if stat fails, st stays zero-initialised and 0
// is returned.
dev_t deviceOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

// Where immagini_del lies: beside the photos, or on another disk (a folder of /dev/shm, a
// memory file system, linked in its place, as a folder mounted there would be).
class Place {
public:
    // On the same disk the target is a plain folder under base; otherwise it is a temporary folder
    // in /dev/shm, made 0777 so another user can write into it, and refused when it shares base's
    // device, because the cross-disk case would then not be exercised.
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
    // Null when the place is usable, otherwise the reason; the tests fail the round on a non-null
    // value.
    const char* unavailable() const { return unavailable_; }
    // A photo folder of its own whose immagini_del is the shared target.
    QString photoFolder(const QString& name) const {
        // Each photo folder gets a symlink named immagini_del that points at the shared target, so
        // several folders delete into one place; the result of link is not checked.
        const QString folder = base_ + u'/' + name;
        QDir().mkpath(folder);
        QFile::link(target_, folder + QStringLiteral("/immagini_del"));
        return folder;
    }
    const QString& target() const { return target_; }

private:
    QString base_;
    QString target_;
    // Owns the /dev/shm folder, which is removed when the Place is destroyed; it stays null on the
    // same disk.
    std::unique_ptr<QTemporaryDir> other_;
    const char* unavailable_ = nullptr;
};

} // namespace

// Every round deletes a photo under a name that may already be taken in immagini_del, and then
// checks that every earlier move is still intact.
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
        // Repeats of a name are numbered from (2), with the number placed before the extension
        // when there is one ("IMG_0001 (3).jpg") and at the end when there is none ("scheda (2)").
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
        // Holds each path that was returned with the bytes moved there, so that each round checks
        // again that nothing was overwritten.
        QList<QPair<QString, QByteArray>> moved;
        int round = 0;
        for (const auto& r : rounds) {
            const QString photo = folder + u'/' + QLatin1String(r.name);
            // The round number tags the bytes, so every round's photo has different content.
            const QByteArray bytes = photoBytes(QByteArray::number(++round));
            write(photo, bytes);
            ::chmod(QFile::encodeName(photo).constData(), 0640);
            const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0);
            QString where;
            // A throw ends the whole test here, because the later checks rely on the path that was
            // returned.
            ASSERT_NO_THROW(where = SpostaFotoEliminata(photo)) << r.name;
            EXPECT_FALSE(QFileInfo::exists(photo)) << r.name;
            moved.append({where, bytes});
            EXPECT_EQ(entries(place.target()), r.kept) << r.name << " round " << round;
            // Every photo deleted so far, each under the name it was given, as it was.
            for (const auto& [path, content] : moved)
                EXPECT_EQ(read(path), content) << s(path);
            const QFileInfo info(where);
            EXPECT_EQ(info.lastModified().toSecsSinceEpoch(), 1600000000) << s(where);
            // The mask compares owner read and write, group read and other read against the 0640
            // set above: the moved file must keep group read and gain no read for others.
            EXPECT_EQ(int(info.permissions() & (QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther)),
                      int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup))
                << s(where);
        }
        // The second round's path is given through the photo folder's immagini_del link, not
        // through the resolved target.
        EXPECT_EQ(moved.value(1).first, folder + QStringLiteral("/immagini_del/IMG_0001 (2).jpg"));
        // Once every round is done, only the link remains in the photo folder: no photo and no
        // temporary file is left behind.
        EXPECT_EQ(entries(folder), QStringList{"immagini_del"});
    }
}

// Eight threads each move a photo named foto.jpg from folders of their own into one shared
// immagini_del at the same moment.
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
            // Each photo's bytes are tagged with its index, so the content found at each result
            // path shows which photo landed there.
            const QByteArray bytes = photoBytes(QByteArray::number(i), 300000);
            write(photo, bytes);
            photos.push_back(photo);
            contents.insert(bytes);
        }
        // Every thread waits at the barrier and all are released together, so their choices of
        // name overlap as much as possible.
        std::barrier start(kPrograms);
        std::vector<QString> results(kPrograms);
        std::vector<std::string> errors(kPrograms);
        {
            // Destroying the std::jthread vector joins every thread, so the results and errors are
            // complete when the block ends.
            std::vector<std::jthread> programs;
            for (int i = 0; i < kPrograms; ++i)
                programs.emplace_back([&, i] {
                    start.arrive_and_wait();
                    try {
                        // Each thread writes only its own slot of results and errors, so the
                        // vectors need no lock.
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
        // Eight different names, with all eight contents found at them, mean no move replaced
        // another; the entry count also rules out leftover temporary files.
        EXPECT_EQ(names.size(), kPrograms);
        EXPECT_EQ(kept, contents);
        EXPECT_EQ(entries(place.target()).size(), kPrograms)
            << entries(place.target()).join(u' ').toStdString();
    }
}

TEST(PhotoFiles, AMoveTheUserMayNotMakeOrCannotFinishLeavesThePhotoAndNoCopy) {
    // Runs code as an ordinary user; the test is skipped when that is not possible.
    const OrdinaryRights user;
    if (!user.unavailable().isEmpty())
        GTEST_SKIP() << user.unavailable().toStdString();
    const struct {
        const char* name;
        bool folderOfRoot;  // the photo's folder: the user may not write it
        bool deletedOfRoot; // immagini_del: likewise
        bool otherDisk;
        // 64 << 10 is 65536 bytes, below the 300000-byte photo, so a copy onto the other disk
        // cannot reach its end.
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
        // Giving a folder to root needs chown, so these cases run only when the user can be
        // switched.
        if ((c.folderOfRoot || c.deletedOfRoot) && !user.switching())
            continue; // only root makes folders of another user
        SCOPED_TRACE(c.name);
        // The temporary folder is opened to 0755 just after this, so the ordinary user can reach
        // the files inside it.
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
            // On the same disk immagini_del is a real folder; on the other disk it is the link to
            // the 0777 folder in /dev/shm.
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/immagini_del")));
        }
        const QString deleted = folder + QStringLiteral("/immagini_del");
        const QString photo = folder + QStringLiteral("/IMG_0001.jpg");
        const QByteArray bytes = photoBytes("mine", 300000);
        write(photo, bytes);
        user.own(photo, 0644);
        user.own(folder, 0755);
        if (c.folderOfRoot) {
            // Owner uid 0 and group 0 with mode 0755 leave the user unable to write in the photo's
            // folder.
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
        }
        // A linked immagini_del on another disk is left as it is, since its target is already
        // writable by everyone.
        if (!c.otherDisk) {
            user.own(deleted, 0755);
            if (c.deletedOfRoot) {
                ASSERT_EQ(::chown(QFile::encodeName(deleted).constData(), 0, 0), 0);
            }
        }
        const int limit = c.fileSizeLimit;
        // The outcome reports whether the lambda finished, whether it threw, and the text it
        // returned or threw.
        const ChildOutcome out = user.run([&] {
            if (limit > 0) {
                // Past the limit a write fails with EFBIG instead of ending the process.
                std::signal(SIGXFSZ, SIG_IGN);
                // Soft and hard limits are both set to limit, so a file the user writes cannot
                // grow past 65536 bytes.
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
        // After the failure, the photo keeps its bytes and immagini_del has no entries at all,
        // hidden temporary files included.
        EXPECT_EQ(read(photo), bytes);
        EXPECT_EQ(entries(deleted), QStringList());
    }
}

TEST(PhotoFiles, ADeletionSweepsWhatAnInterruptedCopyLeftInImmaginiDel) {
    QTemporaryDir tmp;
    const QString deleted = tmp.filePath(QStringLiteral("immagini_del"));
    ASSERT_TRUE(QDir().mkpath(deleted));
    // Both leftover names follow the temporary-copy pattern "<name>.zsv-<six characters>.tmp".
    const QString stale = deleted + QStringLiteral("/a.jpg.zsv-AbC123.tmp");
    const QString current = deleted + QStringLiteral("/b.jpg.zsv-XyZ789.tmp");
    write(stale, photoBytes("half", 5000));
    write(current, photoBytes("going on", 5000));
    // Only the stale copy's modification time is set an hour back; the current one stays fresh, as
    // a copy still running would be.
    const timespec hourAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), hourAgo, 0), 0);
    write(tmp.filePath(QStringLiteral("c.jpg")), photoBytes("c"));
    ASSERT_NO_THROW(SpostaFotoEliminata(tmp.filePath(QStringLiteral("c.jpg"))));
    // The old leftover is swept, the fresh one is kept, and the photo is moved in as c.jpg.
    EXPECT_EQ(entries(deleted), (QStringList{"b.jpg.zsv-XyZ789.tmp", "c.jpg"}));
}

namespace {

// An archive and a photo folder for the delete's record: a delete cut short is made by a real
// delete whose files never follow its row (the program ends there).
class CutShort {
public:
    // Each instance has its own archive database with the archive schema and its own photo folder
    // "scan".
    CutShort() : db_(testsupport::Schema::Archive) {
        folder_ = tmp_.filePath(QStringLiteral("scan"));
        QDir().mkpath(folder_);
    }
    QString photo(const QString& name) const { return folder_ + u'/' + name; }
    // With no name it gives the immagini_del folder itself.
    QString aside(const QString& name = {}) const {
        return folder_ + QStringLiteral("/immagini_del") + (name.isEmpty() ? QString() : u'/' + name);
    }
    // Files an active row of item 'A' under the given file name.
    void addRow(int id, const QString& name) {
        db_.exec(QStringLiteral("INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, NOMEFILE, STATUS) "
                                "VALUES (%1, 'A', '%2', 'ATTIVO')")
                     .arg(id)
                     .arg(name));
    }
    QString rows() const {
        return db_.scalar(QStringLiteral(
            "SELECT LIST(ID) FROM (SELECT ID FROM ZOLITEMPHOTO ORDER BY ID)"));
    }
    // A photo with its row and thumbnail, deleted up to its row: the files stay, with the record.
    void deleteUpToTheRow(int id, const QString& name) {
        addRow(id, name);
        testsupport::writeQuadrantJpeg(photo(name), QSize(160, 120));
        zsv::imaging::CreaMiniatura(photo(name));
        fb::Database c = db_.connect();
        TOpzioniEliminazione cut;
        // The DopoRiga hook throws, so EliminaFoto stops once its row step is done and the files
        // stay where they were, together with the record it wrote.
        cut.DopoRiga = [] { throw std::runtime_error("the program ends here"); };
        EXPECT_THROW(EliminaFoto(c, id, photo(name), cut), std::runtime_error);
    }
    // Only the entries that IsRegistroEliminazione accepts; because entries includes hidden files,
    // dot-named records are seen.
    QStringList records() const {
        QStringList r;
        for (const QString& n : entries(aside()))
            if (IsRegistroEliminazione(n))
                r << n;
        return r;
    }
    TRecuperoEliminazioni recover() {
        fb::Database c = db_.connect();
        return RecuperaEliminazioni(c, folder_);
    }
    // Sets the records' modification time an hour back, which tells an old record (undone) apart
    // from one just written (left alone).
    void ageRecords() const {
        const timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
        for (const QString& n : records())
            ::utimensat(AT_FDCWD, QFile::encodeName(aside(n)).constData(), old, 0);
    }

private:
    QTemporaryDir tmp_;
    testsupport::TempDatabase db_;
    QString folder_;
};

// Puts the three counts into one string, so a mismatch prints all of them at once.
QString counts(const TRecuperoEliminazioni& r) {
    return QStringLiteral("%1 completate, %2 annullate, %3 lasciate")
        .arg(r.Completate)
        .arg(r.Annullate)
        .arg(r.Lasciate);
}

} // namespace

// The program ended between a delete's row and its files (killed, a power cut): the next start
// completes the move when the row is gone and drops the record when the row is still there.
TEST(DeleteRecovery, AStartCompletesOrUndoesWhatADeleteLeftHalfWay) {
    const struct {
        const char* name;
        // Runs after the cut delete and before recovery, standing for what happened in between.
        std::function<void(CutShort&)> after; // what happened after the cut, before the start
        const char* counts;
        bool photoInFolder; // where the photo ends: its folder, or immagini_del
        bool recordLeft;
    } cases[] = {
        {"row gone, photo in its folder", [](CutShort&) {}, "1 completate, 0 annullate, 0 lasciate",
         false, false},
        {"row gone, photo moved since",
         [](CutShort& c) {
             // The photo is already in immagini_del, as if the move had been done before the
             // program ended.
             ASSERT_TRUE(QFile::rename(c.photo(QStringLiteral("p.jpg")), c.aside(QStringLiteral("p.jpg"))));
         },
         "1 completate, 0 annullate, 0 lasciate", false, false},
        {"row still there (the commit never came), record left long ago",
         [](CutShort& c) {
             // Adding row 7 back stands for a delete whose row removal was never committed.
             c.addRow(7, QStringLiteral("p.jpg"));
             c.ageRecords();
         },
         "0 completate, 1 annullate, 0 lasciate", true, false},
        {"row still there, record just written (its delete may be running elsewhere)",
         [](CutShort& c) { c.addRow(7, QStringLiteral("p.jpg")); },
         "0 completate, 0 annullate, 1 lasciate", true, true},
        {"row gone, a new row filed under the same file", [](CutShort& c) { c.addRow(8, QStringLiteral("p.jpg")); },
         "1 completate, 0 annullate, 0 lasciate", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CutShort cut;
        // Every case starts from a new archive and folder with one delete cut short after its row.
        cut.deleteUpToTheRow(7, QStringLiteral("p.jpg"));
        const QString photo = cut.photo(QStringLiteral("p.jpg"));
        ASSERT_TRUE(QFile::exists(photo));
        ASSERT_EQ(cut.records().size(), 1);
        c.after(cut);
        EXPECT_EQ(s(counts(cut.recover())), c.counts);
        EXPECT_EQ(QFile::exists(photo), c.photoInFolder);
        // The photo is in exactly one of the two places, never in both and never in neither.
        EXPECT_EQ(QFile::exists(cut.aside(QStringLiteral("p.jpg"))), !c.photoInFolder);
        // The thumbnail stays beside the photo only when the photo stays in its folder.
        EXPECT_EQ(QFile::exists(zsv::imaging::GetFileMiniatura(photo)), c.photoInFolder);
        EXPECT_EQ(cut.records().size(), c.recordLeft ? 1 : 0);
        // A second start finds nothing more to do.
        if (!c.recordLeft) {
            // Nothing is left for a second start, so every count is zero.
            EXPECT_EQ(s(counts(cut.recover())), "0 completate, 0 annullate, 0 lasciate");
        }
    }
}

// A record that is not whole or not ours is left alone, and a record its delete still holds is
// not touched: the start goes on.
TEST(DeleteRecovery, RecordsInProgressOrUnreadableAreLeftAlone) {
    CutShort cut;
    cut.deleteUpToTheRow(7, QStringLiteral("p.jpg"));
    const QString record = cut.aside(cut.records().value(0));
    QByteArray whole;
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    // The record up to its last "FINE", which is a record with its end missing.
    const QByteArray cutShort = whole.left(whole.lastIndexOf("FINE"));
    const QStringList others = {".zsv-eliminazione-8-abcdef.txt", ".zsv-eliminazione-9-abcdef.txt",
                                ".zsv-eliminazione-10-abcdef.txt"};
    write(cut.aside(others[0]), cutShort);
    write(cut.aside(others[1]), QByteArray("\xFF\xD8 non un registro"));
    // 20000 bytes of 'x' make a record-named file with no record content in it.
    write(cut.aside(others[2]), QByteArray(20000, 'x'));
    {
        // The delete of p.jpg still runs (here: holds its record).
        const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // An exclusive flock on p.jpg's record stands for its delete still running; recovery
        // leaves it, so with the other three the count is 4 left.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(s(counts(cut.recover())), "0 completate, 0 annullate, 4 lasciate");
        ::close(fd);
    }
    EXPECT_TRUE(QFile::exists(cut.photo(QStringLiteral("p.jpg"))));
    EXPECT_EQ(read(cut.aside(others[0])), cutShort);
    // Once let go, the record is read and its delete completed; the others stay as they were.
    EXPECT_EQ(s(counts(cut.recover())), "1 completate, 0 annullate, 3 lasciate");
    EXPECT_FALSE(QFile::exists(cut.photo(QStringLiteral("p.jpg"))));
    // In name order "10" sorts before "8" and "9", because '1' comes before '8'.
    EXPECT_EQ(cut.records(), (QStringList{others[2], others[0], others[1]}));
}

// What can be known before the row goes: the folders writable and room for a copy onto another
// disk.  Nothing is changed by the checks but a missing immagini_del made.
TEST(DeleteRecovery, TheChecksBeforeTheRowSayWhyAPhotoCouldNotBeMoved) {
    const OrdinaryRights user;
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    {
        // Another disk with less room than the photo: a sparse photo larger than its free space.
        const Place place(true, tmp.path());
        // Here an unusable /dev/shm fails the test outright instead of skipping one round.
        ASSERT_EQ(place.unavailable(), nullptr);
        const QString folder = place.photoFolder(QStringLiteral("grande"));
        const QString photo = folder + QStringLiteral("/grande.jpg");
        struct statvfs room {};
        ASSERT_EQ(::statvfs(QFile::encodeName(place.target()).constData(), &room), 0);
        // Free space open to an ordinary user: available blocks times the fragment size.
        const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
        write(photo, photoBytes("grande"));
        // The sparse file is made 1 MiB larger than that free space while taking few real blocks,
        // so only its apparent size is too big.
        ASSERT_EQ(::truncate(QFile::encodeName(photo).constData(), free + (1 << 20)), 0);
        try {
            VerificaEliminazione(photo);
            // Reached only when the check returned without throwing.
            ADD_FAILURE() << "no room refused";
        } catch (const zsv::Error& e) {
            EXPECT_EQ(s(e.message()),
                      s(QStringLiteral("Non c'è spazio sufficiente sul disco di %1 per la foto %2")
                            .arg(folder + QStringLiteral("/immagini_del"), photo)));
        }
        // The check leaves nothing in the other disk's folder.
        EXPECT_EQ(entries(place.target()), QStringList());
        QFile::remove(photo);
    }
    // The cases below need root to give folders to another owner.
    if (!user.unavailable().isEmpty() || !user.switching())
        GTEST_SKIP() << "no other user to refuse a folder";
    const struct {
        const char* name;
        bool folderOfRoot, deletedOfRoot;
        const char* reason; // %1 the photo's folder, %2 immagini_del
    } cases[] = {
        {"a photo folder the user may not write", true, false,
         "Non si hanno i permessi per scrivere nella cartella %1"},
        {"an immagini_del the user may not write", false, true,
         "Non si hanno i permessi per scrivere nella cartella %2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString folder = dir.filePath(QStringLiteral("scan"));
        const QString deleted = folder + QStringLiteral("/immagini_del");
        ASSERT_TRUE(QDir().mkpath(deleted));
        const QString photo = folder + QStringLiteral("/IMG_0001.jpg");
        write(photo, photoBytes("mine"));
        user.own(photo, 0644);
        user.own(folder, 0755);
        user.own(deleted, 0755);
        if (c.folderOfRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
        }
        if (c.deletedOfRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(deleted).constData(), 0, 0), 0);
        }
        // Only whether the check throws, and with which message, is of interest; the lambda
        // returns an empty string.
        const ChildOutcome out = user.run([&] {
            VerificaEliminazione(photo);
            return QString();
        });
        ASSERT_TRUE(out.finished);
        EXPECT_TRUE(out.threw);
        // %1 is the photo's folder with a trailing slash and %2 is immagini_del, as in the reasons
        // above.
        EXPECT_EQ(s(out.text), s(QString::fromUtf8(c.reason)
                                     .replace(QStringLiteral("%1"), folder + u'/')
                                     .replace(QStringLiteral("%2"), deleted)));
        // The refused check leaves the photo's bytes as they were.
        EXPECT_EQ(read(photo), photoBytes("mine"));
    }
}
