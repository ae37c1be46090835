/*
 * Chooses the account that test programs run under and how to start them as it. The constructor
 * decides once: a non-root caller keeps its own effective ids, while root, when nobody and setpriv
 * both exist, takes nobody's ids, turns on switching and gives the home folder to that user. With
 * switching on, program and arguments wrap each command in setpriv, and run hands runProgram that
 * command with environment() plus the extra variables.
 */
#include "OrdinaryUser.h"

#include "ToolProcess.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace tooltest {

OrdinaryUser::OrdinaryUser(const QString& home) : home_(home) {
    // Not root means no switch is possible, so the test's own user is used, and a reason is
    // recorded when any member name of the firebird group resolves to that uid.
    if (::geteuid() != 0) {
        uid_ = ::geteuid();
        gid_ = ::getegid();
        if (const group* fb = ::getgrnam("firebird"))
            for (char** m = fb->gr_mem; *m; ++m)
                if (const passwd* pw = ::getpwnam(*m); pw && pw->pw_uid == uid_)
                    unavailable_ = QStringLiteral("the test's user is in the firebird group");
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        unavailable_ = QStringLiteral("there is no user \"nobody\" to run as");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        unavailable_ = QStringLiteral("setpriv (util-linux) is not installed");
        return;
    }
    // Set before own(), which does nothing while switching is off.
    switching_ = true;
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    own(home_);
}

QProcessEnvironment OrdinaryUser::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parent's lock, runtime and display variables are dropped, and the offscreen platform
    // lets Qt programs start with no display.
    for (const char* name : {"FIREBIRD_LOCK", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString OrdinaryUser::program(const QString& program) const {
    return switching_ ? QStandardPaths::findExecutable(QStringLiteral("setpriv")) : program;
}

QStringList OrdinaryUser::arguments(const QString& program, const QStringList& args) const {
    if (!switching_)
        return args;
    // Example: uid and gid 65534 and program p give setpriv --reuid=65534 --regid=65534
    // --clear-groups -- p, then args; --clear-groups drops the supplementary groups inherited from
    // root.
    return QStringList{QStringLiteral("--reuid=%1").arg(uid_),
                       QStringLiteral("--regid=%1").arg(gid_), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), program} +
           args;
}

void OrdinaryUser::own(const QString& path) const {
    if (!switching_)
        return;
    ::chown(QFile::encodeName(path).constData(), uid_, gid_);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), uid_, gid_);
}

ToolRun OrdinaryUser::run(const QString& program, const QStringList& args, const QByteArray& input,
                          const QProcessEnvironment& extra) const {
    QProcessEnvironment env = environment();
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    return runProgram(this->program(program), arguments(program, args), input, env);
}

} // namespace tooltest
