// demo: a complete viewer installation in one folder, ready to start.
//   DIR/zolscanviewer          copy of the viewer (its folder is where it looks for the rest)
//   DIR/ParametriZolScan.ini   user, company, lookup configuration, server keys with --server
//   DIR/user/user.fdb          the user and his parameters (Archivio, delete password)
//   DIR/archivio.fdb           photo rows, lookup table, ZOLSCANCONTROL
//   DIR/scan/                  the photos; a few in DIR/scan/archivio-2023/
// The ini is written last: its presence marks a finished installation.
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "DemoCatalog.h"
#include "Installation.h"
#include "PhotoBatch.h"
#include "UserAccount.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using zsv::Error;

namespace zsctl {

namespace {

// Photo rows made when --photos is absent.
constexpr int kDefaultPhotos = 300;
// Written as the user's delete-photo parameter and printed at the end.
const QString kDeletePassword = QStringLiteral("demo");

// Paths of the installation, all under dir; server, when set, is put in front of the database
// files to make a HOST:path connection.
struct DemoLayout {
    QString dir;
    QString server; // empty: embedded
    QString userFile() const { return dir + QStringLiteral("/user/user.fdb"); }
    QString archiveFile() const { return dir + QStringLiteral("/archivio.fdb"); }
    QString scanFolder() const { return dir + QStringLiteral("/scan/"); }
    QString otherFolder() const { return dir + QStringLiteral("/scan/archivio-2023/"); }
    QString connection(const QString& file) const {
        // With server "srv", "/d/archivio.fdb" becomes "srv:/d/archivio.fdb"; without one the file
        // stays a plain path.
        return server.isEmpty() ? file : server + u':' + file;
    }
};

void makeFolder(const QString& path, bool openToServer) {
    // mkpath also creates missing parents and succeeds on a folder that already exists.
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("impossibile creare la cartella %1").arg(path));
    // The server may run as another system user and must create its files here.
    if (openToServer)
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// --force: the old databases go through the engine that holds them, then the files.
void removeOldInstallation(const DemoLayout& layout) {
    // Each database is first dropped through openDatabase, so a server installation loses it
    // through the engine that holds it; a failure there is ignored and the file is deleted
    // directly.
    for (const QString& file : {layout.userFile(), layout.archiveFile()}) {
        if (!QFileInfo::exists(file))
            continue;
        try {
            fb::Database db = openDatabase(layout.connection(file));
            db.drop();
        } catch (const std::exception&) {
            // Made through another engine, or damaged: the file itself still goes.
        }
        // drop() may already have removed the file, hence the second existence check.
        if (QFileInfo::exists(file) && !QFile::remove(file))
            throw Error(QStringLiteral("impossibile eliminare %1").arg(file));
    }
    // Removes the photos, including the other folder that lies inside the scan folder, then the
    // ini that marks an installation.
    QDir(layout.scanFolder()).removeRecursively();
    QFile::remove(layout.dir + u'/' + QString::fromLatin1(Installation::kIniName));
}

void seedArchive(fb::Database& db, const DemoLayout& layout, const QList<DemoPhoto>& photos) {
    // The table is created and committed in its own transaction before the inserts use it, since
    // Firebird makes a new table usable only after its DDL commits.
    fb::Transaction ddl(db);
    ddl.start();
    {
        fb::Statement st(db, ddl);
        st.prepare(QStringLiteral("CREATE TABLE ARTICOLI (CODICE VARCHAR(50) NOT NULL PRIMARY KEY, "
                                  "DESCRIZIONE VARCHAR(100))"));
        st.execute();
    }
    ddl.commit();

    fb::Transaction tr(db);
    tr.start();
    {
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("INSERT INTO ARTICOLI (CODICE, DESCRIZIONE) VALUES (:C, :D)"),
                   fb::ParamParsing::Named);
        // One prepared statement is rebound and executed for each item.
        for (const DemoItem& item : demoItems()) {
            st.bind(QStringLiteral("C"), item.code);
            st.bind(QStringLiteral("D"), item.description);
            st.execute();
        }
    }
    {
        fb::Statement st(db, tr);
        // Situation 1 and check code DEMO are the values writeIni puts in
        // CERCAVIEWER_CODICESITUAZIONE and CERCAVIEWER_CONTROLLOCODICE; the lookup searches
        // ARTICOLI by DESCRIZIONE and returns CODICE.
        st.prepare(
            QStringList{"INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, IMAGEPATH,",
                        "  TABELLARICERCA, CAMPORICERCA, CAMPORITORNO, PREFISSORITORNO)",
                        "VALUES (1, 'DEMO', :IMAGEPATH, 'ARTICOLI', 'DESCRIZIONE', 'CODICE', '')"},
            fb::ParamParsing::Named);
        st.bind(QStringLiteral("IMAGEPATH"), layout.scanFolder());
        st.execute();
    }
    {
        fb::Statement st(db, tr);
        st.prepare(
            QStringList{"INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, ESTENSIONECODICE, DATAORA,",
                        "  TITOLO, CLASSIFICAZIONE, NOTE, PERCORSOFOTO, NOMEFILE, STATUS)",
                        "VALUES (GEN_ID(IDZOLITEMPHOTO,1), :ITEM, :EXT, :DATAORA,",
                        "  :TITOLO, :CLASSE, :NOTE, :PERCORSO, :NOME, :STATUS)"},
            fb::ParamParsing::Named);
        // Each row takes its ID from generator IDZOLITEMPHOTO; the items and all rows share one
        // transaction, committed only after the last row.
        for (const DemoPhoto& p : photos) {
            st.bind(QStringLiteral("ITEM"), p.item);
            st.bind(QStringLiteral("EXT"), p.extension);
            st.bind(QStringLiteral("DATAORA"), p.taken);
            st.bind(QStringLiteral("TITOLO"), p.title);
            // A null classification becomes SQL NULL, while an empty note or extension is bound as
            // text.
            if (p.classification.isNull())
                st.bindNull(QStringLiteral("CLASSE"));
            else
                st.bind(QStringLiteral("CLASSE"), p.classification);
            st.bind(QStringLiteral("NOTE"), p.note);
            // An empty path stands for the default scan folder stored as IMAGEPATH in
            // ZOLSCANCONTROL.
            st.bind(QStringLiteral("PERCORSO"), p.otherFolder ? layout.otherFolder() : QString());
            st.bind(QStringLiteral("NOME"), p.fileName);
            st.bind(QStringLiteral("STATUS"), p.status);
            st.execute();
        }
    }
    tr.commit();
}

void writeIni(const DemoLayout& layout) {
    // UTENTE=1 and DITTA=01 match the account that runDemo adds to the user database.
    QStringList lines{QStringLiteral("[CONFIG]"), QStringLiteral("UTENTE=1"),
                      QStringLiteral("DITTA=01"), QStringLiteral("CERCAVIEWER_CODICESITUAZIONE=1"),
                      QStringLiteral("CERCAVIEWER_CONTROLLOCODICE=DEMO")};
    // Only a server installation gets Nome Server and PercorsoDatabase.
    if (!layout.server.isEmpty()) {
        lines << QStringLiteral("Nome Server=") + layout.server
              << QStringLiteral("PercorsoDatabase=") + layout.userFile();
    }
    const QString path = layout.dir + u'/' + QString::fromLatin1(Installation::kIniName);
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // run leaves no half-written ini.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0 ||
        !file.commit())
        throw Error(QStringLiteral("scrittura di %1 fallita").arg(path));
}

void copyViewer(const QString& viewer, const QString& dir) {
    const QString target = dir + QStringLiteral("/zolscanviewer");
    // A copy, not a link: the viewer looks for its files beside its real path.
    QFile::remove(target);
    if (!QFile::copy(viewer, target))
        throw Error(QStringLiteral("copia di %1 in %2 fallita").arg(viewer, target));
    // Adds execute bits for owner, group and others on top of the copied permissions.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner |
                                      QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

} // namespace

int runDemo(const QStringList& args) {
    const CommandLine cl(args,
                         {{QStringLiteral("viewer"), OptionKind::Value},
                          {QStringLiteral("server"), OptionKind::Value},
                          {QStringLiteral("photos"), OptionKind::Value},
                          {QStringLiteral("force"), OptionKind::Flag}},
                         1);
    DemoLayout layout;
    // A relative folder resolves against the current directory here, so every later path is
    // absolute.
    layout.dir = QDir(cl.positionals().first()).absolutePath();
    layout.server = cl.value(QStringLiteral("server"));
    // "--server=" reaches this check; an absent option leaves server empty, which means embedded.
    if (cl.has(QStringLiteral("server")) && layout.server.isEmpty())
        throw Error(QStringLiteral("--server vuole il nome del server"));
    // A non-numeric value has already thrown inside integer().
    const int count = cl.integer(QStringLiteral("photos")).value_or(kDefaultPhotos);
    if (count < 1 || count > 100000)
        throw Error(QStringLiteral("--photos deve essere tra 1 e 100000"));
    const QString viewer = cl.value(QStringLiteral("viewer"));
    if (cl.has(QStringLiteral("viewer")) && !QFileInfo(viewer).isFile())
        throw Error(QStringLiteral("viewer %1 non trovato").arg(viewer));

    // Any one of the ini or either database counts as an installation, so a run interrupted before
    // the ini was written still needs --force.
    const bool exists =
        QFileInfo::exists(layout.dir + u'/' + QString::fromLatin1(Installation::kIniName)) ||
        QFileInfo::exists(layout.userFile()) || QFileInfo::exists(layout.archiveFile());
    if (exists && !cl.has(QStringLiteral("force")))
        throw Error(QStringLiteral("%1 contiene già un'installazione (--force per ricrearla)")
                        .arg(layout.dir));
    if (exists)
        removeOldInstallation(layout);

    const bool server = !layout.server.isEmpty();
    // Only the installation and user folders are opened to other users, where a server must create
    // the database files.
    makeFolder(layout.dir, server);
    makeFolder(layout.dir + QStringLiteral("/user"), server);
    makeFolder(layout.scanFolder(), false);
    makeFolder(layout.otherFolder(), false);

    // Taken once, so the database rows and the files written later come from the same list.
    const QList<DemoPhoto> photos = demoPhotos(count, QDateTime::currentDateTime());
    {
        // The archive is created and seeded, and its handle ends with this block before the user
        // database is made.
        fb::Database archive =
            createDatabase(layout.connection(layout.archiveFile()), Schema::Archive);
        seedArchive(archive, layout, photos);
    }
    createDatabase(layout.connection(layout.userFile()), Schema::User);
    // The user's Archivio parameter is the archive's connection string, with the server prefix
    // when there is one; Installation::userArchive reads it back.
    addUser(layout.connection(layout.userFile()),
            UserAccount{1,
                        QStringLiteral("Demo"),
                        QStringLiteral("01"),
                        QStringLiteral("demo"),
                        {{QStringLiteral("Archivio"), layout.connection(layout.archiveFile())},
                         {QStringLiteral("PasswordEliminaFotoSuViewer"), kDeletePassword}}});

    // Photo files are written only after both databases exist; the ini comes last, so its presence
    // means every earlier step succeeded.
    writeDemoPhotos(photos, PhotoFolders{layout.scanFolder(), layout.otherFolder()});
    if (!viewer.isEmpty())
        copyViewer(viewer, layout.dir);
    writeIni(layout);

    printLine(QStringLiteral("Installazione demo pronta in %1").arg(layout.dir));
    // The counts come from the lists themselves; photos.size() equals the requested count.
    printLine(QStringLiteral("  %1 foto di %2 articoli (ART-1001 ... ART-1006)")
                  .arg(photos.size())
                  .arg(demoItems().size()));
    printLine(QStringLiteral("  utente 1, ditta 01, password per eliminare le foto: %1")
                  .arg(kDeletePassword));
    if (server)
        printLine(QStringLiteral("  database tramite il server %1").arg(layout.server));
    if (viewer.isEmpty())
        printLine(QStringLiteral("  copiare l'eseguibile zolscanviewer in %1").arg(layout.dir));
    return 0;
}

} // namespace zsctl
