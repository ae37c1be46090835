// zolscanctl thumbs: the missing thumbnails of a folder's photos or of an installation's archive.
#include "ToolProcess.h"

#include "support/Installation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using tooltest::runTool;

namespace {

// Returns an empty array when the file cannot be opened, so a comparison with expected bytes fails
// instead of throwing.
QByteArray leggi(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first, since several targets sit in subfolders. A failed open
// is a fatal gtest failure that returns from this helper only, and the calling test goes on.
void scrivi(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Four photos are counted: buona and sotto/alta get new thumbnails, fatta already has one and
// rotta fails. The thumbnail folder, immagini_del, note.txt and the FIFO are not counted, which
// gives the expected totals 4, 2, 1 and 1.
TEST(ToolThumbs, AFolderWithGoodBrokenAndAlreadyThumbnailedPhotos) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    testsupport::writeQuadrantJpeg(d + QStringLiteral("/buona.jpg"), QSize(800, 600));
    QDir().mkpath(d + QStringLiteral("/sotto"));
    testsupport::writeQuadrantJpeg(d + QStringLiteral("/sotto/alta.JPG"), QSize(600, 800));
    // Four header bytes and 300 filler bytes make a file that cannot be decoded, which is the
    // run's one failure.
    scrivi(d + QStringLiteral("/rotta.jpg"),
           QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, 'x'));
    testsupport::writeQuadrantJpeg(d + QStringLiteral("/fatta.jpg"), QSize(800, 600));
    const QByteArray esistente("una miniatura che resta com'è");
    scrivi(d + QStringLiteral("/miniature/fatta.tbn"), esistente);
    // Not photos: the viewer's own folders, other files, a FIFO named like a photo.
    testsupport::writeQuadrantJpeg(d + QStringLiteral("/miniature/x.jpg"), QSize(64, 48));
    scrivi(d + QStringLiteral("/immagini_del/vecchia.jpg"), "x");
    scrivi(d + QStringLiteral("/note.txt"), "x");
    // A FIFO named like a photo; if it were counted, the examined total would be 5.
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + QStringLiteral("/tubo.jpg")).constData(), 0600), 0);

    const auto run = runTool({"thumbs", d});
    // Exit code 1 because one photo failed. Stdout carries the four totals and then one indented
    // line for each failure.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QStringList righe = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(righe.size(), 5) << run.out.toStdString();
    EXPECT_EQ(righe.mid(0, 4),
              (QStringList{"Foto esaminate: 4", "Miniature create: 2", "Miniature già presenti: 1",
                           "Miniature non riuscite: 1"}));
    ASSERT_EQ(righe.size(), 5);
    EXPECT_TRUE(righe[4].startsWith(QStringLiteral("  ") + d + QStringLiteral("/rotta.jpg: ")))
        << righe[4].toStdString();
    EXPECT_TRUE(righe[4].contains(QStringLiteral("JPEG"))) << righe[4].toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("4/4"))) << run.err.toStdString(); // the bar

    // Thumbnails fit within 160 x 120, and each goes in a miniature folder inside the photo's own
    // folder, subfolders included. 800 x 600 scales by 0.2 to 160 x 120, and the portrait 600 x
    // 800 scales by 0.15 to 90 x 120.
    EXPECT_EQ(QImage(d + QStringLiteral("/miniature/buona.tbn"), "jpeg").size(), QSize(160, 120));
    EXPECT_EQ(QImage(d + QStringLiteral("/sotto/miniature/alta.tbn"), "jpeg").size(),
              QSize(90, 120));
    // The existing thumbnail keeps its bytes exactly.
    EXPECT_EQ(leggi(d + QStringLiteral("/miniature/fatta.tbn")), esistente);
    EXPECT_FALSE(QFile::exists(d + QStringLiteral("/miniature/rotta.tbn")));
    EXPECT_FALSE(QFile::exists(d + QStringLiteral("/miniature/miniature")));
    EXPECT_FALSE(QFile::exists(d + QStringLiteral("/immagini_del/miniature")));

    // Again: nothing left to make.
    const auto again = runTool({"thumbs", d, "--threads", "1"});
    // Still 1 because rotta fails again; the two made in the first run now count with fatta as 3
    // already present.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.out.contains(QStringLiteral("Miniature create: 0\n")));
    EXPECT_TRUE(again.out.contains(QStringLiteral("Miniature già presenti: 3\n")));
}

TEST(ToolThumbs, MistakesAreOneLineWithExitCodeTwo) {
    QTemporaryDir tmp;
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"thumbs"}, "indicare --dir oppure una o più cartelle"},
        {{"thumbs", "--dir", tmp.path(), tmp.path()}, "indicare --dir oppure una o più cartelle"},
        {{"thumbs", tmp.path() + QStringLiteral("/nessuna")}, "non trovata"},
        {{"thumbs", tmp.path(), "--threads", "0"}, "valore di --threads non valido"},
        {{"thumbs", "--dir", tmp.path()}, "non trovato"}, // no parameter file
        {{"thumbs", tmp.path(), "--fast"}, "opzione sconosciuta: --fast"},
    };
    for (const auto& c : cases) {
        const auto run = runTool(c.args);
        // Every usage mistake exits with 2 and writes a single line on stderr that contains the
        // case's message.
        EXPECT_EQ(run.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    }
}

TEST(ToolThumbs, AnInstallationsArchiveNamesThePhotos) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("demo"));
    const QString viewer = tmp.filePath(QStringLiteral("stand-in"));
    tooltest::writeScript(viewer, QStringLiteral("exit 0\n"));
    // Builds a demo installation with 8 photos, passing as --viewer a script that only exits 0.
    const auto made = runTool({"demo", dir, "--photos", "8", "--viewer", viewer});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QStringList foto;
    QDirIterator it(dir + QStringLiteral("/scan"), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        foto << it.next();
    ASSERT_FALSE(foto.isEmpty());

    const auto run = runTool({"thumbs", "--dir", dir});
    // Only usage mistakes give 2. Exit 1 stays possible here because archive rows may name files
    // that do not exist.
    ASSERT_NE(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Miniature create: %1\n").arg(foto.size())))
        << run.out.toStdString();
    for (const QString& f : foto) {
        // The expected path is the photo's folder, then miniature/, then its name without the last
        // suffix, then .tbn. For example, scan/x/a.jpg gives scan/x/miniature/a.tbn.
        const QString tbn = QFileInfo(f).absolutePath() + QStringLiteral("/miniature/") +
                            QFileInfo(f).completeBaseName() + QStringLiteral(".tbn");
        EXPECT_FALSE(QImage(tbn, "jpeg").isNull()) << tbn.toStdString();
    }
    // Rows whose file is missing are the failures, each with its reason.
    const bool mancanti = run.out.contains(QStringLiteral("foto non trovata"));
    EXPECT_EQ(run.exitCode, mancanti ? 1 : 0) << run.out.toStdString();
}
