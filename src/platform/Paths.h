#pragma once
// Path text operations.  The stored paths of the Windows installations use the backslash, and a
// colon ends a drive; '/' separates path parts too.  A path with neither a backslash nor a drive
// letter is a POSIX path, where only '/' separates and a colon belongs to the name.  Drive and UNC
// rules look at backslashes only.  Comparisons of path parts ignore letter case.
#include <QString>

namespace zsv::path {

bool isSeparator(QChar c);
// Holds a backslash or begins with a drive letter and a colon.
bool isWindowsPath(const QString& p);
// "C:" of C:\x, "\\host\share" of \\host\share\x (the whole path without a further backslash).
QString drivePart(const QString& p);
// Up to and including the last colon or separator (the last '/' on a POSIX path); empty when
// there is none.
QString folderPart(const QString& p);
// After the last colon or separator (the last '/' on a POSIX path); the whole path when there is
// none.
QString namePart(const QString& p);
// From the last dot of the name part on; empty when the name has no dot.
QString extension(const QString& p);
QString changeExtension(const QString& p, const QString& ext);

QString withTrailingBackslash(const QString& p);
bool isUncPath(const QString& p);
QString relativeToDrive(const QString& p, const QString& drive);

// The separator the path already uses: '\' when it holds one, else '/'.
QChar separatorOf(const QString& p);
// The text followed by the separator it already uses, unless it ends in one.
QString withTrailingSeparator(const QString& p);
// Folder and name joined with the folder's own separator.
QString join(const QString& folder, const QString& name);

} // namespace zsv::path
