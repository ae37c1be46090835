/*
 * Splits and joins paths purely as text, with no file-system access. Whether Windows or POSIX
 * rules apply is decided per string by isWindowsPath. Through lastDelimiter, that choice shapes
 * what folderPart, namePart and extension see.
 */
#include "platform/Paths.h"

namespace zsv::path {

bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

QString drivePart(const QString& p) {
    // Any character before a colon in second place counts here, whereas isWindowsPath also
    // requires a letter.
    if (p.size() >= 2 && p[1] == u':')
        return p.left(2);
    if (p.startsWith(QLatin1String("\\\\"))) {
        const qsizetype first = p.indexOf(u'\\', 2);
        // "\\host", or "\\host\share" with no further backslash, yields the whole path.
        if (first < 0)
            return p;
        const qsizetype second = p.indexOf(u'\\', first + 1);
        return second < 0 ? p : p.left(second);
    }
    return {};
}

bool isWindowsPath(const QString& p) {
    return p.contains(u'\\') || (p.size() >= 2 && p[1] == u':' && p[0].isLetter());
}

// On a POSIX path a colon is an ordinary character of a name ("12:30.jpg").
static qsizetype lastDelimiter(const QString& p) {
    // For example "/photos/12:30.jpg" splits at the last '/', giving the name "12:30.jpg".
    // "C:foto.jpg" splits at the colon into "C:" and "foto.jpg".
    if (!isWindowsPath(p))
        return p.lastIndexOf(u'/');
    for (qsizetype i = p.size() - 1; i >= 0; --i)
        if (p[i] == u':' || isSeparator(p[i]))
            return i;
    return -1;
}

QString folderPart(const QString& p) {
    return p.left(lastDelimiter(p) + 1);
}

QString namePart(const QString& p) {
    return p.mid(lastDelimiter(p) + 1);
}

QString extension(const QString& p) {
    // Searching only the name keeps a dot in a folder out, so "C:\a.b\c" has no extension.
    const QString name = namePart(p);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString changeExtension(const QString& p, const QString& ext) {
    const QString ownExt = extension(p);
    // "x.jpg" with ".png" gives "x.png". A name without a dot gets ext appended.
    return p.left(p.size() - ownExt.size()) + ext;
}

QString withTrailingBackslash(const QString& p) {
    return p.endsWith(u'\\') ? p : p + u'\\';
}

bool isUncPath(const QString& p) {
    if (p.size() < 3 || p[0] != u'\\' || p[1] != u'\\')
        return false;
    const QChar c = p[2];
    // The "\\?\" prefix counts as UNC only in its "\\?\UNC\" form, compared without regard to
    // case.
    if (c == u'?')
        return p.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive);
    // Characters a path name may not hold.
    static const QString forbidden = QStringLiteral("<>:\"/\\|*?");
    return c.unicode() >= 32 && !forbidden.contains(c);
}

QString relativeToDrive(const QString& p, const QString& drive) {
    const QString own = drivePart(p);
    // A path on another drive, or on none, is returned unchanged.
    if (own.isEmpty() || own.compare(drive, Qt::CaseInsensitive) != 0)
        return p;
    QString rest = p.mid(own.size());
    if (rest.startsWith(u'\\'))
        rest.remove(0, 1);
    return rest;
}

QChar separatorOf(const QString& p) {
    return p.contains(u'\\') ? u'\\' : u'/';
}

QString withTrailingSeparator(const QString& p) {
    if (!p.isEmpty() && isSeparator(p.back()))
        return p;
    // An empty text gets '/', because separatorOf finds no backslash in it.
    return p + separatorOf(p);
}

QString join(const QString& folder, const QString& name) {
    return withTrailingSeparator(folder) + name;
}

} // namespace zsv::path
