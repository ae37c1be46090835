/*
 * Turns an installation's settings into a database name and attaches to it. ConnettiDatabase reads
 * the CONFIG section of a dati.ini beside the given file when one exists. GetIBFileName combines
 * server, drive, path and alias into the attach name, and ApriDatabase attaches with it.
 * ContaRecord counts the rows a query returns.
 */
#include "qks/QKSDBUtility.h"

#include "platform/AttachFailure.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace zsv;

void TDBConnectionInfo::LoadFromIniFile(const QString& AFileName, const QString& Section) {
    const IniFile ini(AFileName);
    NomeServer = ini.value(Section, QStringLiteral("Nome Server"));
    PercorsoDatabase = ini.value(Section, QStringLiteral("PercorsoDatabase"));
    LetteraDiscoServer = ini.value(Section, QStringLiteral("Lettera Disco Server"));
    Alias = ini.value(Section, QStringLiteral("Alias"));
}

QString TDBConnectionInfo::GetIBFileName() const {
    const QString bs = QStringLiteral("\\");
    const QString twoBs = QStringLiteral("\\\\");
    // Server and alias together give "server:alias", for example "srv:foto", and every path
    // setting is then ignored.
    if (!NomeServer.isEmpty() && !Alias.isEmpty())
        return NomeServer + u':' + Alias;

    if (!NomeServer.isEmpty()) {
        QString drive;
        if (!LetteraDiscoServer.isEmpty())
            drive = LetteraDiscoServer + u':';
        else if (!PercorsoDatabase.isEmpty())
            drive = path::drivePart(PercorsoDatabase);
        else
            throw Error(QStringLiteral("Riferimenti file .ini incompleti (specificare \"Lettera "
                                       "Disco Server\" o \"PercorsoDatabase\")"));
        // For example, server "srv", drive letter "D" and path "D:\dati\x.fdb" give
        // "\\srv\D:\dati\x.fdb".
        if (!PercorsoDatabase.isEmpty())
            return twoBs + NomeServer + bs + path::withTrailingBackslash(drive) +
                   path::relativeToDrive(PercorsoDatabase, drive);
        // Without a configured path, the database file's own folder is used. It is made relative
        // to its UNC share when it has one, otherwise to the drive.
        const QString folder = path::folderPart(FileName);
        const QString relative = path::isUncPath(FileName)
                                     ? path::relativeToDrive(folder, path::drivePart(FileName))
                                     : path::relativeToDrive(folder, drive);
        return twoBs + NomeServer + bs + path::withTrailingBackslash(drive) +
               path::withTrailingBackslash(relative) + path::namePart(FileName);
    }

    // With no server, a local path is returned as it is; only a UNC path is rewritten.
    const QString file = PercorsoDatabase.isEmpty() ? FileName : PercorsoDatabase;
    if (!path::isUncPath(file))
        return file;
    // \\host\share\folders\name: the host is the server, the share the drive letter.
    const qsizetype hostEnd = file.indexOf(u'\\', 2);
    // For example "\\srv\d\foto\db.fdb" gives host "srv" and drive part "\\srv\d". The share "d"
    // becomes "d:", and the result is "\\srv\d:\foto\db.fdb".
    const QString host = file.mid(2, hostEnd - 2);
    const QString drive = path::drivePart(file);
    QString share = drive.mid(hostEnd + 1);
    if (!share.contains(u':'))
        share += u':';
    return twoBs + host + bs + path::withTrailingBackslash(share) +
           path::withTrailingBackslash(path::relativeToDrive(path::folderPart(file), drive)) +
           path::namePart(file);
}

void ConnettiDatabase(fb::Database& db, const QString& fileName) {
    TDBConnectionInfo info;
    info.FileName = fileName;
    // The ini file is looked for in the database file's folder, not the program's.
    const QString datiIni = path::folderPart(fileName) + QStringLiteral("dati.ini");
    if (QFileInfo::exists(datiIni))
        info.LoadFromIniFile(datiIni, QStringLiteral("CONFIG"));
    ApriDatabase(db, info);
}

void ApriDatabase(fb::Database& db, const TDBConnectionInfo& info) {
    // Detaching first lets the same Database object be pointed at another file.
    if (db.connected())
        db.detach();
    db.useConfiguredCredentials();
    db.setDatabaseName(info.GetIBFileName());
    // The timer covers only the attach. Its elapsed milliseconds and the connect timeout feed the
    // diagnosis of a failed attach. Exceptions other than fb::Error pass through unchanged.
    QElapsedTimer took;
    took.start();
    try {
        db.attach();
    } catch (const fb::Error& e) {
        // The client's words alone may send the user the wrong way; the reason goes first.
        throw fb::AttachFailure::diagnose(e, fb::Database::attachString(db.databaseName()),
                                          db.connectTimeout(), took.elapsed())
            .error();
    }
}

int ContaRecord(const QStringList& query, fb::Transaction& transaction) {
    QStringList lines{QStringLiteral("SELECT"), QStringLiteral("  COUNT(*) AS TOT"),
                      QStringLiteral("FROM"), QStringLiteral("  (")};
    // The query lines become a derived table. For example "SELECT ID FROM FOTO" turns into SELECT
    // COUNT(*) AS TOT FROM ( SELECT ID FROM FOTO ).
    lines += query;
    lines += QStringLiteral("  )");
    fb::Statement st(transaction.database(), transaction);
    st.prepare(lines, fb::ParamParsing::None);
    st.execute();
    return static_cast<int>(st.asInteger(QStringLiteral("TOT")));
}
