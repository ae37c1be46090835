/*
 * Resolves the program folder, giving a test override precedence over the executable's location.
 * The override lives in a function-local static. Each ProgramFolderOverride saves the value it
 * replaces and restores it when destroyed, so overrides nest when destroyed in reverse order.
 */
#include "platform/ProgramFolder.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zsv {

namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString programFolder() {
    // An empty override counts as no override.
    if (!overrideFolder().isEmpty())
        return path::withTrailingSeparator(overrideFolder());
    // Without a QCoreApplication, the executable path is read from the /proc/self/exe link, and
    // its folder is taken below.
    QString dir = QCoreApplication::instance()
                      ? QCoreApplication::applicationDirPath()
                      : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!QCoreApplication::instance())
        dir = QFileInfo(dir).absolutePath();
    return path::withTrailingSeparator(dir);
}

ProgramFolderOverride::ProgramFolderOverride(const QString& folder)
    : previous_(overrideFolder()) {
    overrideFolder() = folder;
}

ProgramFolderOverride::~ProgramFolderOverride() {
    overrideFolder() = previous_;
}

} // namespace zsv
