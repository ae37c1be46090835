// A confirmed delete or turn is whole whatever ends the program: one cut short between its row and
// its files is completed by the next start (in this process and in the real viewer), and a
// hundred deletes and turns of real-size photos killed at random moments leave, after the next
// start, every photo in exactly one place with its row, and every thumbnail in its photo's
// orientation.
#include "AttesaArchivio.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/EliminazioneFoto.h"
#include "imaging/PhotoFile.h"
#include "imaging/Thumbnail.h"
#include "platform/FbDatabase.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/TempDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

QStringList hiddenEntries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList recordsIn(const QString& dir) {
    QStringList r;
    for (const QString& n : hiddenEntries(dir))
        if (IsRegistroEliminazione(n))
            r << n;
    return r;
}

// A delete of photo `id` whose program ended right after its row went: the row is gone, the
// photo, its thumbnail and the record of the delete are where the delete left them.
void deleteUpToTheRow(fb::Database& archive, int id, const QString& photo) {
    TOpzioniEliminazione cut;
    cut.DopoRiga = [] { throw std::runtime_error("the program ends here"); };
    EXPECT_THROW(EliminaFoto(archive, id, photo, cut), std::runtime_error);
}

class CutShortDelete : public ::testing::Test {
protected:
    void prepare(Installation& inst) {
        inst.writeDefaultIni();
        for (int i = 1; i <= 2; ++i) {
            Photo p;
            p.id = i;
            p.codice = QStringLiteral("A");
            p.nomeFile = QStringLiteral("a%1.jpg").arg(i);
            inst.addPhoto(p, true, QSize(160, 120));
        }
        photo = inst.photoPath(QStringLiteral("a1.jpg"));
        aside = inst.scanDir() + QStringLiteral("/immagini_del");
        zsv::imaging::CreaMiniatura(photo);
        fb::Database archive = inst.archive().connect();
        deleteUpToTheRow(archive, 1, photo);
        ASSERT_EQ(inst.archive().scalar(QStringLiteral("SELECT LIST(ID) FROM ZOLITEMPHOTO")),
                  QStringLiteral("2"));
        ASSERT_TRUE(QFile::exists(photo));
        ASSERT_TRUE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));
        ASSERT_EQ(recordsIn(aside).size(), 1);
    }
    // Completed: the photo in immagini_del and nowhere else, its thumbnail and record gone.
    void expectCompleted() const {
        EXPECT_FALSE(QFile::exists(photo));
        EXPECT_EQ(hiddenEntries(aside), QStringList{"a1.jpg"});
        EXPECT_FALSE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));
    }

    QString photo;
    QString aside;
};

} // namespace

TEST_F(CutShortDelete, TheStartCompletesItBeforeTheWindowShows) {
    RecordingDialogs dialogs;
    Installation inst;
    prepare(inst);
    auto form = std::make_unique<TFormMain>(QStringList{});
    form->CheckInit();
    expectCompleted();
    form->show();
    EXPECT_TRUE(attendiArchivio(*form));
    TFiltro f;
    f.CodiceItem = QStringLiteral("A");
    form->ImpostaFiltro(f);
    form->ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(*form));
    EXPECT_EQ(form->Browser()->Conta(), 1);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    form->close();
}

#ifdef ZSV_VIEWER_EXE
// The same with the real program: it completes the delete at its start, then ends on SIGTERM.
TEST_F(CutShortDelete, TheRealViewerCompletesItAtItsStart) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set";
    Installation inst(Access::Server);
    inst.writeServerIni(testServerHost());
    prepare(inst);
    const QString exe = inst.dir() + QStringLiteral("/zolscanviewer");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), exe));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(exe, {});
    ASSERT_TRUE(viewer.waitForStarted(30000));
    // Another process's files: nothing to wait on but the files themselves.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && viewer.state() == QProcess::Running && QFile::exists(photo))
        viewer.waitForFinished(50);
    EXPECT_EQ(viewer.state(), QProcess::Running) << viewer.readAllStandardError().toStdString();
    expectCompleted();
    viewer.terminate();
    ASSERT_TRUE(viewer.waitForFinished(10000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    EXPECT_EQ(inst.archive().scalar(QStringLiteral("SELECT LIST(ID) FROM ZOLITEMPHOTO")),
              QStringLiteral("2"));
}
#endif

#ifdef ZSV_AZIONE_EXE
namespace {

// A photo of real size whose pixels vary as a photo's do (so that it weighs what one weighs),
// with the four coloured quadrants that tell its orientation.
void writeRealSizePhoto(const QString& path, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    quint32 state = 2463534242u;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool top = y < h / 2, left = x < w / 2;
            const int r = top ? (left ? 215 : 35) : (left ? 35 : 240);
            const int g = top ? (left ? 35 : 215) : (left ? 35 : 240);
            const int b = top ? 35 : (left ? 215 : 240);
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int n = int(state & 31) - 15;
            line[x] = qRgb(qBound(0, r + n, 255), qBound(0, g + n, 255), qBound(0, b + n, 255));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(92);
    ASSERT_TRUE(writer.write(img)) << writer.errorString().toStdString();
}

// 'L' as made (landscape, red top-left), 'T' turned a quarter clockwise (red top-right, blue
// top-left), '?' for anything else or a file that is not a whole JPEG.
char orientation(const QString& path) {
    QImageReader reader(path, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid())
        return '?';
    // Read small: the JPEG's own scaled decode.
    reader.setScaledSize(size.scaled(400, 400, Qt::KeepAspectRatio));
    const QImage img = reader.read();
    if (img.isNull())
        return '?';
    if (img.width() > img.height() && colourAt(img, 0.1, 0.1) == 'R' &&
        colourAt(img, 0.9, 0.1) == 'G' && colourAt(img, 0.9, 0.9) == 'W')
        return 'L';
    if (img.height() > img.width() && colourAt(img, 0.9, 0.1) == 'R' &&
        colourAt(img, 0.1, 0.1) == 'B' && colourAt(img, 0.9, 0.9) == 'G')
        return 'T';
    return '?';
}

// Waits until the server has let go of every other attachment to the archive: a killed
// program's transaction is then committed or rolled back for good.
bool otherAttachmentsGone(fb::Database& db) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (queryScalar(db, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                                           "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                                           "MON$SYSTEM_FLAG = 0")) == QStringLiteral("0"))
            return true;
        QThread::msleep(5);
    }
    return false;
}

struct ActionRun {
    bool finished = false; // the action ended before the kill
    qint64 actionUs = 0;   // from "pronto" to "fatto" (not killed)
};

// Starts the action, waits for it to begin, kills it after `killAfterUs` (never when negative).
ActionRun runAction(const QStringList& args, qint64 killAfterUs) {
    QProcess child;
    child.start(QStringLiteral(ZSV_AZIONE_EXE), args);
    ActionRun run;
    if (!child.waitForStarted(30000)) {
        ADD_FAILURE() << "the action did not start";
        return run;
    }
    QByteArray out;
    while (!out.contains("pronto\n") && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    QElapsedTimer t;
    t.start();
    if (killAfterUs >= 0) {
        // The random moment of the kill: no result is waited for here.
        QThread::usleep(quint64(killAfterUs));
        ::kill(pid_t(child.processId()), SIGKILL);
    } else {
        while (!out.contains("fatto\n") && child.waitForReadyRead(60000))
            out += child.readAllStandardOutput();
        run.actionUs = t.nsecsElapsed() / 1000;
    }
    child.waitForFinished(60000);
    out += child.readAllStandardOutput();
    run.finished = child.exitStatus() == QProcess::NormalExit && out.contains("fatto\n");
    if (killAfterUs < 0) {
        EXPECT_TRUE(run.finished) << child.readAllStandardError().toStdString();
    }
    return run;
}

} // namespace

// Deletes and turns of real-size photos, each killed (SIGKILL) at a random moment, each followed
// by what a start does: no photo outside both its folder and immagini_del, no row without its
// photo nor photo without its row, every thumbnail in its photo's orientation once used.
TEST(ActionKill, KilledDeletesAndTurnsAreWholeAfterTheNextStart) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "ZSV_TEST_SERVER not set: the action runs in a process of its own";
    constexpr int kRounds = 100;
    QElapsedTimer total;
    total.start();
    TempDatabase archive(Schema::Archive, Access::Server);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("scan"));
    const QString aside = folder + QStringLiteral("/immagini_del");
    QDir().mkpath(folder);
    // One real-size photo (18 MP) and its thumbnail, copied for every round.
    const QString master = tmp.filePath(QStringLiteral("master.jpg"));
    writeRealSizePhoto(master, QSize(5184, 3456));
    ASSERT_EQ(orientation(master), 'L');
    const QString masterThumb = tmp.filePath(QStringLiteral("miniature/master.tbn"));
    zsv::imaging::CreaMiniatura(master);
    ASSERT_EQ(orientation(masterThumb), 'L');
    struct stat masterStat {};
    ASSERT_EQ(::stat(QFile::encodeName(master).constData(), &masterStat), 0);
    std::fprintf(stderr, "[ photo %.1f MB, made in %lld ms ]\n", masterStat.st_size / 1e6,
                 total.elapsed());

    fb::Database db = archive.connect();
    const QString photo = folder + QStringLiteral("/p.jpg");
    const QString thumb = zsv::imaging::GetFileMiniatura(photo);
    QRandomGenerator random(20240601);
    std::map<std::string, int> outcomes;
    qint64 window[2] = {0, 0}; // how long each action takes here (us): delete, turn
    for (int round = -2; round < kRounds; ++round) {
        const bool calibrating = round < 0;
        const bool turn = calibrating ? round == -1 : random.bounded(2) == 1;
        SCOPED_TRACE(
            QStringLiteral("round %1, %2").arg(round).arg(turn ? "turn" : "delete").toStdString());
        const int id = round + 10;
        // A fresh photo with its row and thumbnail.
        QDir(aside).removeRecursively();
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(folder + u'/' + f);
        QFile::remove(thumb);
        ASSERT_TRUE(QFile::copy(master, photo));
        const timespec times[2] = {masterStat.st_atim, masterStat.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0), 0);
        QDir().mkpath(QFileInfo(thumb).path());
        ASSERT_TRUE(QFile::copy(masterThumb, thumb));
        archive.exec(QStringLiteral("DELETE FROM ZOLITEMPHOTO; INSERT INTO ZOLITEMPHOTO (ID, "
                                    "CODICEITEM, NOMEFILE, STATUS) VALUES (%1, 'A', 'p.jpg', "
                                    "'ATTIVO')")
                         .arg(id));

        const QStringList args =
            turn ? QStringList{QStringLiteral("ruota"), photo}
                 : QStringList{QStringLiteral("elimina"), archive.connectionString(),
                               QString::number(id), photo};
        const qint64 killAfterUs =
            calibrating ? -1 : qint64(random.bounded(quint32(window[turn] * 11 / 10 + 1000)));
        const ActionRun run = runAction(args, killAfterUs);
        if (calibrating) {
            window[turn] = run.actionUs;
            std::fprintf(stderr, "[ %s takes %lld ms ]\n", turn ? "turn" : "delete",
                         run.actionUs / 1000);
        }
        ASSERT_TRUE(otherAttachmentsGone(db));
        // What the kill left for the start to do.
        if (!calibrating) {
            const bool rowGone = queryScalar(db, QStringLiteral("SELECT COUNT(*) FROM "
                                                                "ZOLITEMPHOTO WHERE ID=%1")
                                                     .arg(id)) == QStringLiteral("0");
            if (!turn && rowGone && QFile::exists(photo))
                ++outcomes["half done: row gone, photo in its folder"];
            if (!turn && !rowGone && !recordsIn(aside).isEmpty())
                ++outcomes["half done: record written, row still there"];
            if (turn && orientation(photo) == 'T' && orientation(thumb) == 'L')
                ++outcomes["half done: photo turned, thumbnail not yet"];
            for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                if (zsv::imaging::isTemporaryName(n))
                    ++outcomes["half done: temporary of a turn left"];
        }

        // The next start.
        fb::Database startDb = archive.connect();
        RecuperaEliminazioni(startDb, folder);

        const bool rowThere = queryScalar(db, QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO "
                                                             "WHERE ID=%1")
                                                  .arg(id)) == QStringLiteral("1");
        const bool inFolder = QFileInfo(photo).isFile();
        QStringList photosAside;
        for (const QString& n : hiddenEntries(aside))
            if (!IsRegistroEliminazione(n))
                photosAside << n;
        // In exactly one place, with its row exactly when in its folder.
        EXPECT_EQ(int(inFolder) + photosAside.size(), 1) << photosAside.join(u' ').toStdString();
        EXPECT_EQ(rowThere, inFolder);
        // A record stays only for a delete whose row is still there (too young to drop).
        if (!recordsIn(aside).isEmpty()) {
            EXPECT_TRUE(rowThere && inFolder);
        }
        const QString where = inFolder ? photo : aside + u'/' + photosAside.value(0);
        const char photoTurn = orientation(where);
        EXPECT_EQ(photoTurn, turn ? photoTurn : 'L');
        EXPECT_NE(photoTurn, '?') << "not a whole photo";
        if (inFolder) {
            // Its next use: a thumbnail kept is one that stands for the photo as it is.
            zsv::imaging::CreaMiniatura(photo);
            EXPECT_EQ(orientation(thumb), photoTurn);
        } else {
            EXPECT_FALSE(QFile::exists(thumb));
        }
        const bool done = turn ? photoTurn == 'T' : !rowThere;
        ++outcomes[std::string(run.finished ? "ended, " : "killed, ") +
                   (turn ? (done ? "turned" : "not turned") : (done ? "deleted" : "not deleted"))];
        if (calibrating) {
            EXPECT_TRUE(done);
        }
        if (HasFailure())
            break;
    }
    for (const auto& [what, n] : outcomes)
        std::fprintf(stderr, "[ %3d %s ]\n", n, what.c_str());
    std::fprintf(stderr, "[ %d rounds in %lld s ]\n", kRounds, total.elapsed() / 1000);
}
#endif
