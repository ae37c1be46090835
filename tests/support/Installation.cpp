/*
 * Builds a complete temporary installation and fills it. The steps run in this order: temporary
 * folder, "scan" folder, user database, "user" folder with a link to the user database file,
 * archive database, user 1's row, then that user's "Archivio" and password parameters written
 * through TQKSUser. The program-folder override comes last, so the setup itself does not run under
 * it. The photo helpers insert ZOLITEMPHOTO rows through one SQL builder and write quadrant JPEGs
 * into the photo folder.
 */
#include "support/Installation.h"

#include "qks/QKSUser.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>

namespace testsupport {

Installation::Installation(Access access) {
    dir_ = tmp_.path();
    // 0x7777 sets every Qt read, write and execute flag for owner, user, group and others.
    QFile::setPermissions(dir_, QFileDevice::Permissions(0x7777));
    QDir(dir_).mkpath(QStringLiteral("scan"));
    // The user database lives in the "user" subfolder of the program folder.
    user_ = std::make_unique<TempDatabase>(Schema::User, access, QStringLiteral("user.fdb"));
    QDir(dir_).mkpath(QStringLiteral("user"));
    archive_ = std::make_unique<TempDatabase>(Schema::Archive, access, QStringLiteral("archivio.fdb"));
    // The "user" folder has to exist before the link is made. The link lets "<program
    // folder>/user/user.fdb" reach the database wherever TempDatabase put it.
    QFile::link(user_->filePath(), dir_ + QStringLiteral("/user/user.fdb"));
    user_->exec(QStringLiteral("INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA, PWDUTENTE) "
                               "VALUES (1, 'Prova', '01', 'pwd')"));
    // Stores the archive's connection string as a parameter of user 1, as a real installation
    // would.
    setArchive(archive_->connectionString());
    TQKSUser user;
    user.ConnettiDB(user_->connectionString());
    user.SetCodiceUtente(1);
    user.SetParamXelvamo(QStringLiteral("PasswordEliminaFotoSuViewer"), QStringLiteral("segreta"));
    folder_ = std::make_unique<zsv::ProgramFolderOverride>(dir_);
}

Installation::~Installation() = default;

// Each call opens its own connection and writes "Archivio" under user 1's company, "01", so a test
// can point the viewer at another archive.
void Installation::setArchive(const QString& connectionString) {
    TQKSUser user;
    user.ConnettiDB(user_->connectionString());
    user.SetCodiceUtente(1);
    user.SetParamXelvamo(QStringLiteral("Archivio"), connectionString);
}

// If the file cannot be opened nothing is written and no error is reported. Lines end in CRLF.
void Installation::writeIni(const QStringList& configLines) const {
    QFile f(dir_ + QStringLiteral("/ParametriZolScan.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write("[CONFIG]\r\n");
    for (const QString& l : configLines)
        f.write(l.toUtf8() + "\r\n");
}

void Installation::writeDefaultIni(const QStringList& extra) const {
    writeIni(QStringList{QStringLiteral("UTENTE=1"), QStringLiteral("DITTA=01")} + extra);
}

void Installation::writeServerIni(const QString& host, const QStringList& extra) const {
    writeDefaultIni(QStringList{QStringLiteral("Nome Server=") + host,
                                QStringLiteral("PercorsoDatabase=") + user_->filePath()} +
                    extra);
}

void Installation::removeIni() const {
    QFile::remove(dir_ + QStringLiteral("/ParametriZolScan.ini"));
}

// Empty fields become NULL, and others are quoted with apostrophes doubled. An invalid date
// becomes 2024-01-01 12:00. arg(p.id) fills %1; the eight-argument arg then fills the lowest
// remaining markers, %2 to %9; the last arg fills %10.
QString Installation::insertSql(const Photo& p) {
    const auto lit = [](const QString& v) {
        return v.isEmpty() ? QStringLiteral("NULL")
                           : u'\'' + QString(v).replace(u'\'', QStringLiteral("''")) + u'\'';
    };
    const QDateTime when = p.dataOra.isValid() ? p.dataOra : QDateTime(QDate(2024, 1, 1), QTime(12, 0));
    return QStringLiteral("INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, ESTENSIONECODICE, DATAORA, "
                                  "TITOLO, CLASSIFICAZIONE, NOTE, PERCORSOFOTO, NOMEFILE, STATUS) VALUES "
                                  "(%1, %2, %3, '%4', %5, %6, %7, %8, %9, %10)")
                       .arg(p.id)
                       .arg(lit(p.codice), lit(p.estensione),
                            when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), lit(p.titolo),
                            lit(p.classificazione), lit(p.note), lit(p.percorso), lit(p.nomeFile))
                       .arg(lit(p.status));
}

void Installation::addPhoto(const Photo& p, bool withFile, QSize size) {
    archive_->exec(insertSql(p));
    // No file is written for a row without a file name. A name without a dot gets ".jpg", and the
    // file goes to `percorso`, or to the scan folder when that is empty.
    if (withFile && !p.nomeFile.isEmpty()) {
        const QString folder = p.percorso.isEmpty() ? scanDir() : p.percorso;
        QString name = p.nomeFile;
        if (!name.contains(u'.'))
            name += QStringLiteral(".jpg");
        writeQuadrantJpeg(folder + u'/' + name, size);
    }
}

// Dates are midnight plus id minutes, so id 5 gets 00:05. All rows are sent to the archive as one
// ';'-joined script.
void Installation::addPhotos(const QString& codice, int n, int firstId, bool withFiles) {
    QStringList script;
    for (int i = 0; i < n; ++i) {
        Photo p;
        p.id = firstId + i;
        p.codice = codice;
        p.nomeFile = QStringLiteral("%1_%2.jpg").arg(codice).arg(p.id);
        p.titolo = QStringLiteral("Foto %1").arg(p.id);
        p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(60 * p.id);
        script << insertSql(p);
        if (withFiles)
            writeQuadrantJpeg(photoPath(p.nomeFile), QSize(64, 48));
    }
    archive_->exec(script.join(u';'));
}

// w - w / 2 gives the right half the odd pixel: at width 65 the left half is 32 and the right 33.
void writeQuadrantJpeg(const QString& path, QSize size, int quality) {
    QImage img(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    p.end();
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    writer.write(img);
}

// fx and fy run from 0 to 1 and are scaled by size - 1, so 1.0 hits the last pixel. A single pixel
// is sampled, and the wide thresholds absorb JPEG colour noise.
char colourAt(const QImage& image, double fx, double fy) {
    const QColor c = image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
    const int r = c.red(), g = c.green(), b = c.blue();
    if (r > 200 && g > 200 && b > 200)
        return 'W';
    if (r > 150 && g < 100 && b < 100)
        return 'R';
    if (g > 150 && r < 100 && b < 100)
        return 'G';
    if (b > 150 && r < 100 && g < 100)
        return 'B';
    return '?';
}

} // namespace testsupport
