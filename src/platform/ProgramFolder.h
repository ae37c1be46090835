#pragma once
// The program's folder: where the parameter file, the user database and "scan" are looked for.
// It is the executable's folder; tests point it elsewhere with ProgramFolderOverride.
#include <QString>

namespace zsv {

// The folder, ending in a path separator.
QString programFolder();

// For tests only: while alive, programFolder() answers the given folder.
class ProgramFolderOverride {
public:
    explicit ProgramFolderOverride(const QString& folder);
    ~ProgramFolderOverride();
    ProgramFolderOverride(const ProgramFolderOverride&) = delete;
    ProgramFolderOverride& operator=(const ProgramFolderOverride&) = delete;

private:
    QString previous_;
};

} // namespace zsv
