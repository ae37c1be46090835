#include "Installation.h"

#include "platform/Error.h"
#include "qks/QKSDBUtility.h"

#include <QDir>
#include <QFileInfo>

using zsv::Error;

namespace zsctl {

namespace {
const QString kConfig = QStringLiteral("CONFIG");
}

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

} // namespace zsctl
