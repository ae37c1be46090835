#include "platform/ArchiveWorker.h"

#include "platform/Error.h"
#include "platform/FbClient.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QHash>
#include <QMetaObject>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>


namespace zsv {

namespace {
using Clock = std::chrono::steady_clock;

struct Pending {
    ArchiveLane lane = ArchiveLane::Pages;
    ArchiveWorker::Kind kind = ArchiveWorker::Kind::Replace;
    quint64 generation = 0;
    ArchiveWorker::Job job;
    ArchiveWorker::Failure onFailure;
};
} // namespace

struct ArchiveWorker::Outcome {
    ArchiveLane lane = ArchiveLane::Pages;
    Kind kind = Kind::Replace;
    quint64 generation = 0;
    Answer answer;
    Failure onFailure;
    QString error;
    bool cancelled = false;
};

// Shared by the window and both threads; outlives a thread left behind at Stop.
struct ArchiveWorker::State {
    std::mutex mutex;
    std::condition_variable wake;      // the worker: a job or the stop
    std::condition_variable wakeWatch; // the watcher: a cancel to send or the stop
    std::deque<Pending> queue;
    std::optional<Pending> running; // the job on the worker's thread, without its closure
    bool cancelWanted = false;
    // The running job's cancel was asked by its own requester (Cancel): it answers all the
    // same, with what really came of it.
    bool cancelOwn = false;
    std::optional<Clock::time_point> cancelSent;
    // The watcher is sending a cancel decided for the running job; the worker starts no other
    // job until it has gone, or it would stop that one instead.
    bool sending = false;
    std::condition_variable sent;
    Clock::time_point startedAt;        // of the running job
    bool overLimit = false;             // the running job was cancelled for want of an answer
    std::chrono::milliseconds answerLimit{ArchiveWorker::kLimiteRispostaMs};
    bool aborted = false;
    bool stopping = false;
    bool workerEnded = false;
    // The worker's attachment, with a reference of ours so that the watcher can cancel on it
    // while the worker lets go of it.
    Firebird::IAttachment* attachment = nullptr;
    // Where answers go; cleared when the window's object goes.
    QObject* receiver = nullptr;
    std::function<void(Outcome)> deliver;
    int jobsRun = 0;
    int jobsCancelled = 0;

    void publish(Firebird::IAttachment* att) {
        if (att == attachment)
            return;
        if (att)
            att->addRef();
        if (attachment)
            attachment->release();
        attachment = att;
    }
};

namespace {

// The state of the worker whose job runs on this thread (none on other threads).
thread_local ArchiveWorker::State* tStatoCorrente = nullptr;

void runWorker(const std::shared_ptr<ArchiveWorker::State>& state, fb::Database db);
void runWatch(const std::shared_ptr<ArchiveWorker::State>& state);

} // namespace

ArchiveWorker::ArchiveWorker(fb::Database settings, QObject* parent)
    : QObject(parent), FState(std::make_shared<State>()) {
    FTimerSilenzio = new QTimer(this);
    FTimerSilenzio->setSingleShot(true);
    FTimerSilenzio->setInterval(kSilenzioMs);
    connect(FTimerSilenzio, &QTimer::timeout, this, [this] {
        if (!FSilenzio) {
            FSilenzio = true;
            emit ServerSilentChanged(true);
        }
    });
    FState->receiver = this;
    FState->deliver = [this](Outcome o) { Deliver(o); };
    // Two long jobs: the worker and its watcher end at the stop; nobody waits for their
    // outcome, and a worker stuck in the network is let go with its runner (see Stop).
    FThreads = std::make_unique<JobRunner>(2);
    auto db = std::make_shared<fb::Database>(std::move(settings));
    const auto none = [](const JobOutcome<NoValue>&) {};
    FThreads->Run([s = FState, db] { runWorker(s, std::move(*db)); }, none);
    FThreads->Run([s = FState] { runWatch(s); }, none);
}

ArchiveWorker::~ArchiveWorker() {
    Stop();
}

quint64 ArchiveWorker::Submit(ArchiveLane lane, Kind kind, Job job, Failure onFailure) {
    if (FFermo)
        return 0;
    const quint64 generation = ++FProssima;
    int toltiContati = 0;
    {
        std::lock_guard lock(FState->mutex);
        // Replaced requests of the lane and every background one leave the queue unanswered.
        for (auto it = FState->queue.begin(); it != FState->queue.end();) {
            const bool sostituita =
                kind == Kind::Replace && it->kind == Kind::Replace && it->lane == lane;
            if (sostituita || it->kind == Kind::Background) {
                if (it->kind != Kind::Background)
                    ++toltiContati;
                it = FState->queue.erase(it);
            } else {
                ++it;
            }
        }
        if (const auto& r = FState->running) {
            const bool sostituita =
                kind == Kind::Replace && r->kind == Kind::Replace && r->lane == lane;
            if ((sostituita || r->kind == Kind::Background) && !FState->cancelWanted) {
                FState->cancelWanted = true;
                FState->wakeWatch.notify_all();
            }
        }
        FState->queue.push_back(
            Pending{lane, kind, generation, std::move(job), std::move(onFailure)});
        FState->wake.notify_all();
    }
    if (kind == Kind::Replace)
        FGenerazioni[int(lane)] = generation;
    Tolte(toltiContati);
    const bool eraOccupato = Busy();
    if (kind != Kind::Background)
        ++FInAttesa;
    if (!FTimerSilenzio->isActive())
        FTimerSilenzio->start();
    if (!eraOccupato && Busy())
        emit BusyChanged(true);
    return generation;
}

void ArchiveWorker::Cancel(quint64 generation) {
    std::optional<Pending> tolta;
    {
        std::lock_guard lock(FState->mutex);
        for (auto it = FState->queue.begin(); it != FState->queue.end(); ++it) {
            if (it->generation == generation) {
                tolta = std::move(*it);
                FState->queue.erase(it);
                break;
            }
        }
        const auto& r = FState->running;
        if (!tolta && r && r->generation == generation && !FState->cancelWanted) {
            FState->cancelWanted = true;
            FState->cancelOwn = true;
            FState->wakeWatch.notify_all();
        }
    }
    if (!tolta)
        return;
    // It never ran: its failure comes as every answer does, after the call that asked.
    if (tolta->kind != Kind::Background)
        Tolte(1);
    if (Failure f = std::move(tolta->onFailure))
        QMetaObject::invokeMethod(
            this, [f = std::move(f)] { f(TestoAnnullata()); }, Qt::QueuedConnection);
}

quint64 ArchiveWorker::Generation(ArchiveLane lane) const {
    return FGenerazioni.value(int(lane));
}

void ArchiveWorker::Tolte(int contate) {
    if (contate <= 0)
        return;
    const bool eraOccupato = Busy();
    FInAttesa = qMax(0, FInAttesa - contate);
    if (eraOccupato && !Busy())
        emit BusyChanged(false);
}

void ArchiveWorker::Answered() {
    if (FSilenzio) {
        FSilenzio = false;
        emit ServerSilentChanged(false);
    }
    FTimerSilenzio->stop();
    std::lock_guard lock(FState->mutex);
    if (!FState->queue.empty() || FState->running)
        FTimerSilenzio->start();
}

void ArchiveWorker::Deliver(const Outcome& o) {
    Answered();
    // Busy ends after the answer is shown, so that a watcher of BusyChanged sees its result.
    struct Fine {
        ArchiveWorker* w;
        bool contata;
        ~Fine() {
            if (contata)
                w->Tolte(1);
        }
    } fine{this, o.kind != Kind::Background};
    if (o.cancelled)
        return;
    if (o.kind == Kind::Replace && o.generation != Generation(o.lane))
        return;
    if (!o.error.isEmpty()) {
        if (o.onFailure)
            o.onFailure(o.error);
        else
            emit Failed(o.error);
        return;
    }
    if (o.answer)
        o.answer();
}

bool ArchiveWorker::Stop(std::chrono::milliseconds deadline) {
    if (FFermo)
        return true;
    FFermo = true;
    FTimerSilenzio->stop();
    {
        std::lock_guard lock(FState->mutex);
        FState->receiver = nullptr;
        FState->deliver = nullptr;
        FState->stopping = true;
        FState->queue.clear();
        FState->wake.notify_all();
        FState->wakeWatch.notify_all();
    }
    return FThreads->Close(deadline);
}

void ArchiveWorker::SetLimiteRisposta(std::chrono::milliseconds limite) {
    std::lock_guard lock(FState->mutex);
    FState->answerLimit = limite;
}

bool ArchiveWorker::CancelRequested() {
    State* state = tStatoCorrente;
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return state->cancelWanted || state->stopping;
}

int ArchiveWorker::JobsRun() const {
    std::lock_guard lock(FState->mutex);
    return FState->jobsRun;
}

int ArchiveWorker::JobsCancelled() const {
    std::lock_guard lock(FState->mutex);
    return FState->jobsCancelled;
}

namespace {

using State = ArchiveWorker::State;

// Attaches when there is no usable attachment (the observer lets the watcher cancel on it).
void prepara(fb::Database& db) {
    if (db.lost())
        db.ensureAttached();
    else if (!db.connected())
        db.attach();
}

void runWorker(const std::shared_ptr<State>& state, fb::Database db) {
    tStatoCorrente = state.get();
    fb::Database::setThreadInterruptCheck(&ArchiveWorker::CancelRequested);
    // Every attachment the worker makes, also one a job makes anew inside itself, is the one
    // the watcher cancels on: a cancel, an abort and the answer limit always reach the
    // statement that runs.
    db.setAttachObserver([raw = state.get()](Firebird::IAttachment* att) {
        fb::Database::enableCancel(att);
        std::lock_guard lock(raw->mutex);
        raw->publish(att);
    });
    for (;;) {
        Pending p;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping)
                break;
            // Background jobs only when nothing else waits.
            auto it = state->queue.begin();
            for (auto j = state->queue.begin(); j != state->queue.end(); ++j)
                if (j->kind != ArchiveWorker::Kind::Background) {
                    it = j;
                    break;
                }
            p = std::move(*it);
            state->queue.erase(it);
            state->running = Pending{p.lane, p.kind, p.generation, {}, {}};
            state->cancelWanted = false;
            state->cancelOwn = false;
            state->cancelSent.reset();
            state->aborted = false;
            state->overLimit = false;
            state->startedAt = Clock::now();
            ++state->jobsRun;
            // The watcher sleeps while nothing runs: it has a job to watch now.
            state->wakeWatch.notify_all();
        }
        ArchiveWorker::Outcome o;
        o.lane = p.lane;
        o.kind = p.kind;
        o.generation = p.generation;
        o.onFailure = std::move(p.onFailure);
        try {
            prepara(db);
            o.answer = p.job(db);
        } catch (const std::exception& e) {
            o.cancelled = fb::Database::isCancelled(e);
            o.error = messageOf(e);
        }
        bool annullamentoInviato = false;
        {
            std::unique_lock lock(state->mutex);
            state->sent.wait(lock, [&] { return !state->sending; });
            annullamentoInviato = state->cancelSent.has_value() && !state->aborted;
            // A cancel nobody here asked for (another program ended the statement) is a
            // failure like any other: dropped silently, it would leave its request waiting.
            if (o.cancelled && !state->cancelWanted && !state->stopping)
                o.cancelled = false;
            // A job cancelled after its statement ended still has its answer dropped.
            if (state->cancelWanted && p.kind != ArchiveWorker::Kind::Keep)
                o.cancelled = true;
            // Cancelled for want of an answer: a failure the window hears of (a read ahead
            // only goes).
            // A job that came back with its answer keeps it: it was done, late as it was.
            if (state->overLimit && p.kind != ArchiveWorker::Kind::Background &&
                (o.cancelled || !o.error.isEmpty())) {
                o.cancelled = false;
                o.answer = {};
                o.error = ArchiveWorker::TestoSilenzio();
            }
            // Cancelled by its own requester: the requester hears how it really ended, a
            // failure (rolled back) or, when the statement was done before the cancel, its
            // answer.
            if (state->cancelOwn && !state->stopping) {
                o.cancelled = false;
                if (!o.error.isEmpty())
                    ++state->jobsCancelled;
            }
            if (o.cancelled)
                ++state->jobsCancelled;
            // A connection closed under the statement: attach anew at the next job.
            if (state->aborted)
                db.markLost();
            state->running.reset();
            state->cancelWanted = false;
            state->cancelOwn = false;
            if (state->receiver && state->deliver)
                QMetaObject::invokeMethod(
                    state->receiver, [deliver = state->deliver, o] { deliver(o); },
                    Qt::QueuedConnection);
        }
        // A cancel the engine took while the job's statement ran, but that the statement ended
        // before meeting, would stop the next job instead: it goes before that one starts.
        if (annullamentoInviato && db.connected() && !db.lost()) {
            try {
                fb::Database::clearCancel(db.handle());
            } catch (...) {
                // A link gone meanwhile: the next job attaches anew.
            }
        }
    }
    // Nothing to say to a server that stopped answering: only the handle goes.
    {
        std::lock_guard lock(state->mutex);
        state->publish(nullptr);
    }
    if (db.lost())
        db.abandon();
    try {
        db.detach();
    } catch (...) {
    }
    std::lock_guard lock(state->mutex);
    state->workerEnded = true;
    state->wakeWatch.notify_all();
}

// Sends the cancels, outside the window thread: on a stalled link even a cancel can wait.
void runWatch(const std::shared_ptr<State>& state) {
    const auto limite = std::chrono::milliseconds(ArchiveWorker::kSilenzioMs);
    std::unique_lock lock(state->mutex);
    for (;;) {
        // Idle, it sleeps until a job starts or the stop; while a job runs it looks at the
        // job's limits a few times a second.
        if (state->running || state->stopping)
            state->wakeWatch.wait_for(lock, std::chrono::milliseconds(100));
        else
            state->wakeWatch.wait(lock);
        if (state->workerEnded)
            break;
        std::optional<fb::Database::Cancel> invio;
        if (state->running && state->stopping && !state->aborted) {
            invio = fb::Database::Cancel::Abort;
        } else if (state->running && !state->cancelWanted &&
                   Clock::now() - state->startedAt > state->answerLimit) {
            // No answer for far too long: a connection dropped without a word looks like this.
            state->cancelWanted = true;
            state->overLimit = true;
            invio = fb::Database::Cancel::Raise;
            state->cancelSent = Clock::now();
        } else if (state->running && state->cancelWanted && !state->cancelSent) {
            invio = fb::Database::Cancel::Raise;
            state->cancelSent = Clock::now();
        } else if (state->running && state->cancelSent && !state->aborted &&
                   Clock::now() - *state->cancelSent > limite) {
            // The cancel went unanswered: the server or the link is gone.
            invio = fb::Database::Cancel::Abort;
        }
        if (!invio) {
            if (state->stopping && !state->running)
                break;
            continue;
        }
        if (*invio == fb::Database::Cancel::Abort)
            state->aborted = true;
        Firebird::IAttachment* att = state->attachment;
        if (!att)
            continue;
        att->addRef();
        state->sending = true;
        lock.unlock();
        try {
            fb::Database::cancel(att, *invio);
        } catch (...) {
            // Nothing running to cancel, or a link already gone: the job ends on its own.
        }
        att->release();
        lock.lock();
        state->sending = false;
        state->sent.notify_all();
    }
}

} // namespace

} // namespace zsv
