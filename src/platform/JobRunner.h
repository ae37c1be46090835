#pragma once
// The one way work leaves its owner's thread and comes back.  A job runs on the runner's pool;
// how it ended (finished with its value, failed with the reason, or cancelled) reaches its
// `done` exactly once, on the thread the runner lives on, and never after the runner is gone.
// Jobs touch only what they captured: never a widget, never an object of the owner's.
//
// Closing (Close) takes no new work, cancels the queued jobs that may be dropped (a cache can
// be made again) and waits, with one deadline and no event loop, for the rest: a confirmed
// action (a file move, a turn) is never dropped from the queue.  Outcomes of jobs that end
// during the close are delivered when the owner's thread runs its loop again, or dropped with
// the runner.  A job still running when the runner goes is left to end on its own: its pool is
// let go, not joined, so that a thread stuck on a silent file server cannot hold the process.
//
// The runner itself is used on its own thread only; Cancelled() and the job's JobStop may be
// read from any thread.
#include "platform/Error.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace zsv {

// What a job may look at to give up early: raised by Cancel, by the close for droppable jobs,
// and when the runner goes.
class JobStop {
public:
    bool requested() const { return flag_->load(std::memory_order_relaxed); }
    // Throws JobCancelled when requested: a job's way to end as cancelled.
    void check() const;

private:
    friend class JobRunner;
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// Thrown inside a job to end it as cancelled.
struct JobCancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

enum class JobEnd { Finished, Failed, Cancelled };

template <typename T>
struct JobOutcome {
    JobEnd end = JobEnd::Cancelled;
    T value{};     // Finished only
    QString error; // Failed only: the reason, in the user's terms
    bool finished() const { return end == JobEnd::Finished; }
};

// A job without a value.
using NoValue = std::monostate;

class JobRunner : public QObject {
    Q_OBJECT
public:
    enum class AtClose {
        Finish, // a confirmed action: runs to its end (within the close's deadline)
        Drop    // may be dropped while queued (caches, reading ahead)
    };
    struct Options {
        AtClose atClose = AtClose::Finish;
        int priority = 0; // higher first, among the queued jobs
    };

    // `threads`: the pool's size (0: as many as cores).
    explicit JobRunner(int threads = 0, QObject* parent = nullptr);
    // Cancels what may be dropped and lets go of the pool without waiting (see above).
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Queues `work` (callable as work() or work(const JobStop&), returning a value or void);
    // `done(JobOutcome<T>)` follows on this runner's thread.  Returns the job's ticket, 0 when
    // the runner is closed (then nothing runs and `done` is never called).
    template <typename Work, typename Done>
    quint64 Run(Work work, Done done, Options options = {});

    // The way back to this runner's thread for a thread that may outlive the runner (a job
    // handing over more than one result, another thread's hand-over): copyable, any thread;
    // what is posted after the runner went reaches nobody.
    struct Link; // what the runner's pool shares with it
    class ReturnPath {
    public:
        void Post(std::function<void()> fn) const;

    private:
        friend class JobRunner;
        std::shared_ptr<Link> link_;
    };
    ReturnPath Return() const;

    // Raises the job's stop; a job not started yet ends as cancelled without running.
    void Cancel(quint64 ticket);

    // No new work; queued droppable jobs cancelled; waits at most `deadline` for the rest.
    // True when every job ended in time.
    bool Close(std::chrono::milliseconds deadline);
    bool Closed() const { return closed_; }
    // Jobs queued or running.
    int Pending() const;

private:
    struct Job;
    using Body = std::function<std::function<void()>(const JobStop&)>;
    quint64 Start(Body body, Options options);
    void Ended(quint64 ticket);

    std::shared_ptr<Link> link_;
    std::unique_ptr<QThreadPool> pool_;
    QHash<quint64, std::shared_ptr<Job>> jobs_;
    quint64 last_ = 0;
    bool closed_ = false;
};

template <typename Work, typename Done>
quint64 JobRunner::Run(Work work, Done done, Options options) {
    constexpr bool withStop = std::is_invocable_v<Work&, const JobStop&>;
    using Raw = std::conditional_t<withStop, std::invoke_result<Work&, const JobStop&>,
                                   std::invoke_result<Work&>>;
    using R = typename Raw::type;
    using T = std::conditional_t<std::is_void_v<R>, NoValue, R>;
    auto shared = std::make_shared<Done>(std::move(done));
    Body body = [work = std::move(work), shared](const JobStop& stop) mutable
        -> std::function<void()> {
        JobOutcome<T> out;
        try {
            stop.check();
            if constexpr (std::is_void_v<R>) {
                if constexpr (withStop)
                    work(stop);
                else
                    work();
            } else {
                if constexpr (withStop)
                    out.value = work(stop);
                else
                    out.value = work();
            }
            out.end = JobEnd::Finished;
        } catch (const JobCancelled&) {
            out.end = JobEnd::Cancelled;
        } catch (const std::exception& e) {
            out.end = JobEnd::Failed;
            out.error = messageOf(e);
        } catch (...) {
            out.end = JobEnd::Failed;
            out.error = QStringLiteral("Errore sconosciuto");
        }
        return [shared, out = std::move(out)]() mutable { (*shared)(std::move(out)); };
    };
    return Start(std::move(body), options);
}

} // namespace zsv
