#pragma once
// A viewer installation folder, read the way the viewer reads it: ParametriZolScan.ini beside
// the executable, the user database in user/user.fdb unless the ini names a server.
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QString>

namespace zsctl {

class Installation {
public:
    static constexpr const char* kIniName = "ParametriZolScan.ini";

    // Throws when the folder or its parameter file is missing.
    explicit Installation(const QString& dir);

    const QString& dir() const { return dir_; }
    QString iniPath() const;
    QString filePath(const QString& name) const;
    // The user database's connection string, from the ini's server keys or the local file.
    QString userDatabase() const;
    zsv::Charset charset() const;
    // UTENTE and DITTA of section CONFIG; an error when missing or invalid.
    int user() const;
    QString company() const;
    // The archive of the installation's user: its "Archivio" parameter, read through the user
    // database; an error when that cannot be opened or the parameter is empty.
    QString userArchive() const;

private:
    QString dir_;
    zsv::IniFile ini_;
};

} // namespace zsctl
