/*
 * Reads a viewer installation folder. The constructor checks the folder and loads its ini, and the
 * later queries read section CONFIG of that ini. userArchive combines the others: it opens the
 * user database with the ini's charset, then sets the user and company from UTENTE and DITTA
 * before reading the Archivio parameter.
 */
#include "Installation.h"

#include "Databases.h"

#include "platform/Error.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSUser.h"

#include <QDir>
#include <QFileInfo>

using zsv::Error;

namespace zsctl {

namespace {
const QString kConfig = QStringLiteral("CONFIG");
}

// dir_ is made absolute first, so error messages and built paths name the full folder.
Installation::Installation(const QString& dir) : dir_(QDir(dir).absolutePath()) {
    if (!QFileInfo(dir_).isDir())
        throw Error(QStringLiteral("cartella %1 non trovata").arg(dir_));
    ini_ = zsv::IniFile(iniPath());
    if (!ini_.exists())
        throw Error(QStringLiteral("file %1 non trovato").arg(iniPath()));
}

QString Installation::iniPath() const {
    return filePath(QString::fromLatin1(kIniName));
}

QString Installation::filePath(const QString& name) const {
    return QDir(dir_).filePath(name);
}

QString Installation::userDatabase() const {
    TDBConnectionInfo info;
    // Connection keys come from CONFIG; FileName is then set to the local user/user.fdb, the file
    // used when the ini names no server.
    info.LoadFromIniFile(iniPath(), kConfig);
    info.FileName = filePath(QStringLiteral("user/user.fdb"));
    return info.GetIBFileName();
}

zsv::Charset Installation::charset() const {
    return zsv::TextCodec::charsetFromName(ini_.value(kConfig, QStringLiteral("Charset")));
}

int Installation::user() const {
    const QString text = ini_.value(kConfig, QStringLiteral("UTENTE"));
    bool ok = false;
    // Empty or non-numeric text fails toInt and throws.
    const int n = text.toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("UTENTE mancante o non valido in %1").arg(iniPath()));
    return n;
}

QString Installation::company() const {
    const QString text = ini_.value(kConfig, QStringLiteral("DITTA"));
    if (text.isEmpty())
        throw Error(QStringLiteral("DITTA mancante in %1").arg(iniPath()));
    return text;
}

QString Installation::userArchive() const {
    TQKSUser user;
    user.DBUser().setCharset(charset());
    TDBConnectionInfo info;
    info.LoadFromIniFile(iniPath(), kConfig);
    info.FileName = filePath(QStringLiteral("user/user.fdb"));
    try {
        user.ConnettiDB(info);
    } catch (const std::exception& e) {
        const QString text =
            QStringLiteral("connessione fallita al database utente\r\n") + zsv::messageOf(e);
        // The hint is added only when the engine reports the file already opened, as when a
        // running viewer holds an embedded database.
        const QString hint = embeddedInUseHint(text);
        throw Error(hint.isEmpty() ? text : text + QStringLiteral("\r\n") + hint);
    }
    // The user code and company are set on the connected user before the parameter read, and both
    // are read again for the error message.
    user.SetCodiceUtente(this->user());
    user.SetDittaUtente(company());
    const QString archive = user.GetParamXelvamo(QStringLiteral("Archivio"));
    if (archive.isEmpty())
        throw Error(QStringLiteral("parametro \"Archivio\" non valorizzato per l'utente %1 ditta %2")
                        .arg(this->user())
                        .arg(company()));
    return archive;
}

} // namespace zsctl
