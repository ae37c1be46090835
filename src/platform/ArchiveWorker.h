#pragma once
// The archive's own thread.  It has an attachment of its own (attachments never cross threads);
// the window hands it jobs and gets their results back as queued calls on its own thread.
//
// Jobs belong to lanes (ArchiveLanes.h).  A newer request of a lane replaces the one still queued in that lane
// and cancels the one running, whose answer is then dropped; the worker always takes the
// newest.  Kept jobs (changes to the archive, and work that must not be dropped) always run and
// always answer.  Background jobs (reading ahead) run only when nothing else waits, and any
// newer request cancels them.
//
// A request without an answer for kSilenzioMs makes the worker say that the server is silent.
// A job still without an answer after the answer limit (kLimiteRispostaMs unless set) is
// cancelled and fails with that text: a connection dropped without a word never holds the
// worker for ever.  A cancel the server does not honour within kSilenzioMs closes the
// connection under the statement; the next job attaches anew.  Stop never waits past its deadline: a thread that does
// not come back in time is left to end on its own, with its attachment.
#include "platform/ArchiveLanes.h"
#include "platform/FbDatabase.h"
#include "platform/JobRunner.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace zsv {

class ArchiveWorker : public QObject {
    Q_OBJECT
public:
    // Runs on the window thread with the job's result, which the job captured by value.
    using Answer = std::function<void()>;
    // Runs on the worker's thread with its attachment; never touches the window's objects.
    using Job = std::function<Answer(fb::Database&)>;
    // Called on the window thread with the message of a job that failed.
    using Failure = std::function<void(const QString&)>;

    enum class Kind { Replace, Keep, Background };

    static constexpr int kSilenzioMs = 3000;
    // What the windows say while the server is silent.
    static QString TestoSilenzio() { return QStringLiteral("Il server dell'archivio non risponde"); }
    static constexpr std::chrono::milliseconds kStopDeadline{1500};
    // Far beyond any statement of this program on a large archive through a slow link.
    static constexpr int kLimiteRispostaMs = 60000;
    // The longest a request waits for its answer or its failure: the answer limit, then the
    // time a cancel is given before the connection is closed under it, and as much again for
    // the failure to come back.  Whoever waits for a request's outcome (the command thread)
    // waits this long, so that a page that comes in time is never taken for one that did not.
    static constexpr std::chrono::milliseconds kLimiteEsito{kLimiteRispostaMs + 2 * kSilenzioMs};

    // `settings`: the database to attach to (not attached; see fb::Database::sameSettings).
    explicit ArchiveWorker(fb::Database settings, QObject* parent = nullptr);
    ~ArchiveWorker() override;
    ArchiveWorker(const ArchiveWorker&) = delete;
    ArchiveWorker& operator=(const ArchiveWorker&) = delete;

    // Queues the job and returns its generation.  A job submitted after Stop never runs.
    quint64 Submit(ArchiveLane lane, Kind kind, Job job, Failure onFailure = {});
    // The newest generation handed out in the lane (0: none yet).
    quint64 Generation(ArchiveLane lane) const;
    // Cancels the job of that generation, which answers all the same with how it really ended:
    // a job still queued leaves the queue and fails with TestoAnnullata(); a running one has
    // its statement cancelled (the connection closed under it when the server does not take
    // the cancel) and fails, its transaction rolled back, unless it was done before the cancel
    // reached it: then its answer comes.  Nothing for a job that has answered.
    void Cancel(quint64 generation);
    static QString TestoAnnullata() { return QStringLiteral("Operazione annullata"); }

    // A request (not a background one) is waiting for its answer.
    bool Busy() const { return FInAttesa > 0; }
    bool ServerSilent() const { return FSilenzio; }

    // Ends the threads within the deadline; whether they came back in time.
    bool Stop(std::chrono::milliseconds deadline = kStopDeadline);
    bool Stopped() const { return FFermo; }

    // Inside a job: whether it has been asked to stop (a newer request, the answer limit, or the
    // worker's stop).
    static bool CancelRequested();
    // How long a job may go without an answer before it is cancelled and fails.
    void SetLimiteRisposta(std::chrono::milliseconds limite);

    // Jobs run so far on the worker's thread, and statements cancelled there (for tests and
    // benchmarks; they count what the server did, not what the window showed).
    int JobsRun() const;
    int JobsCancelled() const;

signals:
    void BusyChanged(bool busy);
    void ServerSilentChanged(bool silent);
    // A failure of a job that had no handler of its own.
    void Failed(const QString& message);

public:
    // Internal: what the threads share, and a job's result on its way to the window.
    struct State;
    struct Outcome;

private:
    void Deliver(const Outcome& outcome);
    void Answered();
    void Tolte(int contate);

    std::shared_ptr<State> FState;
    std::unique_ptr<JobRunner> FThreads; // the worker's thread and its watcher's
    QHash<int, quint64> FGenerazioni; // the newest generation of each lane
    quint64 FProssima = 0;
    QTimer* FTimerSilenzio = nullptr;
    int FInAttesa = 0;
    bool FSilenzio = false;
    bool FFermo = false;
};

} // namespace zsv
