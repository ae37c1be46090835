/*
 * Picks the engine's lock directory by a fixed order of checks: FIREBIRD_LOCK if set, the engine's
 * default for root, the engine's default again unless its configuration proves exclusive opens,
 * then the first private candidate that can be made, and the default with a note as a last resort.
 * prepare makes that choice once per process from the real environment. It publishes the result
 * through an atomic pointer so that current can return it later. describe and remedy turn a choice
 * into report text.
 */
#include "platform/LockDirectory.h"

#include "platform/EngineConfig.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace fb {

namespace {

// Stays null until prepare has run; current reads it to tell whether a choice was made.
std::atomic<const LockDirectory*> prepared{nullptr};

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// True when the configuration (with the files it includes) leaves the engine in Super mode,
// where a database file is opened exclusively.  Anything that cannot be told for sure counts as
// no.
bool opensExclusively(const QString& file, QString* why) {
    const EngineConfig conf = EngineConfig::read(file);
    if (conf.files().isEmpty()) {
        *why = QStringLiteral("configurazione del motore %1 non leggibile").arg(file);
        return false;
    }
    if (!conf.complete()) {
        *why = QStringLiteral("modo del motore non accertato: %1")
                   .arg(conf.problems().join(QStringLiteral("; ")));
        return false;
    }
    // A configuration with no ServerMode counts as Super; ThreadedDedicated is accepted as well,
    // and the comparison ignores case.
    const QString mode = conf.value(QStringLiteral("ServerMode")).value_or(QStringLiteral("Super"));
    if (mode.compare(QLatin1String("Super"), Qt::CaseInsensitive) != 0 &&
        mode.compare(QLatin1String("ThreadedDedicated"), Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("ServerMode=%1 in %2: i processi condividono i database "
                              "attraverso la cartella dei lock comune")
                   .arg(mode, conf.files().join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

// A folder only this user can enter: its own, a real directory (not a link), mode 0700.
bool ownedAndPrivate(const QString& dir, unsigned user) {
    // lstat does not follow links, so a link to a directory fails S_ISDIR. The mask 077 demands no
    // group or other bits: 0700 passes, while 0750 fails.
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == user && (st.st_mode & 077) == 0;
}

// Makes the directory, or takes the one there when it is the user's own; never follows a link.
bool makePrivate(const QString& dir, unsigned user, QString* why) {
    const QByteArray name = QFile::encodeName(dir);
    // EEXIST is tolerated so that a directory already there goes through the checks below instead
    // of being refused.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("impossibile creare %1: %2").arg(dir, systemError());
        return false;
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        *why = QStringLiteral("%1: %2").arg(dir, systemError());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 esiste e non è una cartella").arg(dir);
        return false;
    }
    if (st.st_uid != user) {
        *why = QStringLiteral("%1 appartiene a un altro utente").arg(dir);
        return false;
    }
    // The mask 07777 includes the setuid, setgid and sticky bits, so a mode of 01700 is also set
    // to 0700; chmod runs only when the mode differs.
    if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        *why = QStringLiteral("impossibile limitare %1 all'utente: %2").arg(dir, systemError());
        return false;
    }
    return true;
}

} // namespace

QString LockDirectory::engineDefault() {
    return QStringLiteral("/tmp/firebird");
}

QString LockDirectory::engineConfigFile() {
    return EngineConfig::clientFile();
}

LockDirectory LockDirectory::choose(const Inputs& in) {
    if (!in.environment.isEmpty())
        return {Source::Environment, in.environment};
    if (in.superUser)
        return {Source::Engine, engineDefault()};
    QString why;
    // When exclusive opens cannot be proved, the engine's directory is kept and the reason goes
    // into note.
    if (!opensExclusively(in.engineConfig, &why))
        return {Source::Engine, engineDefault(), why};
    QStringList candidates;
    // The runtime directory is used only when it is itself private to this user. The temp
    // candidate carries the uid in its name, so that users sharing the temp folder get different
    // directories.
    if (!in.runtimeDir.isEmpty() && ownedAndPrivate(in.runtimeDir, in.effectiveUser))
        candidates << QDir(in.runtimeDir).filePath(QStringLiteral("zolscanviewer-firebird"));
    candidates << QDir(in.tempDir)
                      .filePath(QStringLiteral("zolscanviewer-firebird-%1").arg(in.effectiveUser));
    QStringList notes;
    // The first candidate that makePrivate accepts wins. Each failure reason is collected, and all
    // of them are joined into the note when none can be used.
    for (const QString& dir : candidates) {
        if (makePrivate(dir, in.effectiveUser, &why))
            return {Source::Private, dir};
        notes << why;
    }
    return {Source::Engine, engineDefault(), notes.join(QStringLiteral("; "))};
}

const LockDirectory& LockDirectory::prepare() {
    // A function-local static is initialised once, even when several threads call at the same
    // time, so every call returns the same object.
    static const LockDirectory chosen = [] {
        Inputs in;
        in.environment = qEnvironmentVariable("FIREBIRD_LOCK");
        in.effectiveUser = ::geteuid();
        in.superUser = in.effectiveUser == 0;
        in.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        in.tempDir = QDir::tempPath();
        in.engineConfig = engineConfigFile();
        LockDirectory c = choose(in);
        // Children (the viewer that zolscanctl starts) take the same directory.
        if (c.source() == Source::Private)
            ::setenv("FIREBIRD_LOCK", QFile::encodeName(c.path()).constData(), 1);
        return c;
    }();
    prepared.store(&chosen);
    return chosen;
}

LockDirectory LockDirectory::current() {
    // Without prepare, nothing is made here: only the variable or the engine's default is
    // reported.
    if (const LockDirectory* p = prepared.load())
        return *p;
    const QString env = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!env.isEmpty())
        return {Source::Environment, env};
    return {Source::Engine, engineDefault()};
}

QString LockDirectory::describe() const {
    switch (source_) {
    case Source::Environment:
        return QStringLiteral("%1 (da FIREBIRD_LOCK)").arg(path_);
    case Source::Private:
        return QStringLiteral("%1 (propria dell'utente)").arg(path_);
    case Source::Engine:
        break;
    }
    return QStringLiteral("%1 (quella comune del motore)").arg(path_);
}

QString LockDirectory::remedy() const {
    switch (source_) {
    case Source::Environment:
        return QStringLiteral("FIREBIRD_LOCK deve indicare una cartella dell'utente in cui possa "
                              "scrivere (oppure toglierla: il programma ne usa una propria)");
    case Source::Private:
        return QStringLiteral("la cartella è dell'utente: controllarne i permessi (0700)");
    case Source::Engine:
        break;
    }
    // Used for the Engine source; when choose left a note, the reason a private directory was
    // refused is put in front of the advice.
    const QString remedy = QStringLiteral("aggiungere l'utente al gruppo firebird (sudo adduser "
                                          "UTENTE firebird, poi un nuovo accesso) o usare un "
                                          "server Firebird");
    if (note_.isEmpty())
        return remedy;
    return QStringLiteral("una cartella propria dell'utente non si può usare (%1): ").arg(note_) +
           remedy;
}

} // namespace fb
