#pragma once
// Hands the channel's commands to the window and decides, from what came of each, what becomes
// of its row: marked once the action was carried out; tried again at the next poll when the
// action failed, up to three tries, then set aside (marked, with one line for the status bar);
// left pending when nobody listened.  A row carried out whose marking another writer holds up is
// kept here and marked at a later cycle, and is left out of the queue meanwhile, so that it is
// never carried out twice.
//
// Used by the command thread only; the hooks run on it.
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class TComandoAppObject;

class CommandDispatch {
public:
    enum class Outcome {
        Done,      // carried out (or set aside) and marked, or kept for marking
        TryLater,  // the action failed: the row comes again at the next poll
        NoListener // nobody took it: not carried out, left pending
    };

    struct Hooks {
        // Marks row `id` executed; false when another writer holds the row.  Throws when the
        // connection is gone.
        std::function<bool(int id)> mark;
        // A command given up after its last try: the status bar's line.
        std::function<void(const QString& line)> setAside;
        // The action of row `id` failed at try `tries`.
        std::function<void(int id, int tries)> failed;
    };

    static constexpr int kTries = 3;

    explicit CommandDispatch(Hooks hooks);

    // Publishes the command on the process bus (waiting while the window carries it out) and
    // applies the policy.
    Outcome Dispatch(QObject* sender, std::unique_ptr<TComandoAppObject> command);

    // A row that gives no command (an unknown name, a value no statement can take, a row that
    // cannot be read): marked without a word so that it holds back nothing.
    void Discard(int id);

    // Marks the rows kept for marking; those still held stay kept.
    void MarkKept();
    bool Kept(int id) const { return kept_.contains(id); }

    // The status line of a command given up.
    static QString SetAsideLine(const QString& description, const QString& error);

private:
    void Finish(int id);

    Hooks hooks_;
    QHash<int, int> failures_;
    QList<int> kept_;
};
