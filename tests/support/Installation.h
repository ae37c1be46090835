#pragma once
// A complete viewer installation in a temporary folder: program folder with the parameter file,
// user/user.fdb with a user and his parameters, the archive, the photo folder "scan".
#include "support/TempDatabase.h"

#include "platform/ProgramFolder.h"

#include <QDateTime>
#include <QImage>
#include <QStringList>

#include <memory>

namespace testsupport {

struct Photo {
    int id = 0;
    QString codice;
    QString nomeFile;       // empty: no file name
    QString percorso;       // empty: the default photo folder
    QString titolo;
    QString classificazione;  // empty: NULL
    QString note;
    QString estensione;
    QDateTime dataOra;
    QString status = QStringLiteral("ATTIVO");
};

class Installation {
public:
    explicit Installation(Access access = Access::Embedded);
    ~Installation();

    const QString& dir() const { return dir_; }
    QString scanDir() const { return dir_ + QStringLiteral("/scan"); }
    TempDatabase& userDb() { return *user_; }
    TempDatabase& archive() { return *archive_; }
    // The user's "Archivio" parameter: where the viewer finds its archive.
    void setArchive(const QString& connectionString);

    // Writes ParametriZolScan.ini with these lines under [CONFIG].
    void writeIni(const QStringList& configLines) const;
    // The default ini: UTENTE=1, DITTA=01 plus the lines given.
    void writeDefaultIni(const QStringList& extra = {}) const;
    // The same for an installation whose databases go through the Firebird server on `host`
    // ("Nome Server", and the user database's path on it).
    void writeServerIni(const QString& host, const QStringList& extra = {}) const;
    void removeIni() const;

    // Inserts a photo row (and writes its JPEG when withFile).
    void addPhoto(const Photo& p, bool withFile = true, QSize size = QSize(64, 48));
    // Inserts n photos of one item code, ids from firstId, dates one minute apart (newest id last).
    void addPhotos(const QString& codice, int n, int firstId, bool withFiles = true);
    QString photoPath(const QString& nomeFile) const { return scanDir() + u'/' + nomeFile; }

private:
    static QString insertSql(const Photo& p);
    QString dir_;
    QTemporaryDir tmp_;
    std::unique_ptr<TempDatabase> user_;
    std::unique_ptr<TempDatabase> archive_;
    std::unique_ptr<zsv::ProgramFolderOverride> folder_;
};

// A JPEG written with a red top-left quadrant, green top-right, blue bottom-left, white
// bottom-right, so that orientation can be checked by sampling.
void writeQuadrantJpeg(const QString& path, QSize size, int quality = 95);
// Which quadrant colour dominates around a point of an image: 'R', 'G', 'B', 'W' or '?'.
char colourAt(const QImage& image, double fx, double fy);

} // namespace testsupport
