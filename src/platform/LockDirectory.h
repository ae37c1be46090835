#pragma once
// Where the embedded engine keeps its lock files.
//
// The engine's own directory (/tmp/firebird) belongs to the firebird group, so an ordinary
// user's embedded attach fails there.  In the engine's Super mode (Debian's default) every
// engine instance opens a database file under an exclusive lock on the file itself: a second
// process is refused whatever lock directory it uses, so a directory of the user's own is as
// safe as the common one.  In the Classic modes processes do share a database, arbitrated
// through the lock files: there all of them must use one directory, and the engine's stays.
// Root keeps the engine's directory too.
//
// The client library reads FIREBIRD_LOCK once, when it first needs the directory: prepare()
// must run before the first call into it.
#include <QString>

namespace fb {

class LockDirectory {
public:
    enum class Source {
        Environment, // FIREBIRD_LOCK, set by whoever started the process
        Engine,      // the engine's own directory
        Private      // the user's own, made by choose()
    };

    // What the choice depends on; the process's own values come from current().
    struct Inputs {
        QString environment;    // FIREBIRD_LOCK; empty when unset
        bool superUser = false; // root keeps the engine's directory
        unsigned effectiveUser = 0;
        QString runtimeDir; // XDG_RUNTIME_DIR; empty when unset
        QString tempDir;
        QString engineConfig; // the engine's firebird.conf
    };

    // The engine's built-in lock directory on Linux.
    static QString engineDefault();
    // The engine's configuration file as this process's client library finds it.
    static QString engineConfigFile();

    // Chooses from the inputs; a private directory is made (mode 0700) when it is the choice.
    static LockDirectory choose(const Inputs& inputs);
    // For this process: chooses from its environment and, for a private directory, sets
    // FIREBIRD_LOCK.  Later calls return the first choice.
    static const LockDirectory& prepare();
    // The choice prepare() made, or the engine's own directory when it never ran.
    static LockDirectory current();

    Source source() const { return source_; }
    const QString& path() const { return path_; }
    // Why no private directory is used when one would be wanted; empty otherwise.
    const QString& note() const { return note_; }
    // The path and where it comes from, for reports.
    QString describe() const;
    // What to do when the engine cannot use it.
    QString remedy() const;

private:
    LockDirectory(Source source, QString path, QString note = {})
        : source_(source), path_(std::move(path)), note_(std::move(note)) {}

    Source source_;
    QString path_;
    QString note_;
};

} // namespace fb
