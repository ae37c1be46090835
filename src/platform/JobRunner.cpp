#include "platform/JobRunner.h"

#include <QRunnable>
#include <QThread>

namespace zsv {

void JobStop::check() const {
    if (requested())
        throw JobCancelled();
}

// What the pool's threads share with the runner: its address while it lives.  Handing an
// outcome over happens under the lock, so that the runner cannot go half way through it; Qt
// drops what was posted to the runner when it goes.
struct JobRunner::Link {
    std::mutex mutex;
    JobRunner* runner = nullptr;
};

struct JobRunner::Job {
    JobStop stop;
    AtClose atClose = AtClose::Finish;
    std::atomic<bool> over{false}; // its work has ended (its outcome may still be on its way)
};

JobRunner::JobRunner(int threads, QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), pool_(std::make_unique<QThreadPool>()) {
    link_->runner = this;
    pool_->setMaxThreadCount(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()));
}

JobRunner::~JobRunner() {
    {
        const std::lock_guard lock(link_->mutex);
        link_->runner = nullptr;
    }
    bool confirmed = false;
    for (const auto& job : std::as_const(jobs_)) {
        if (job->atClose == AtClose::Drop)
            job->stop.flag_->store(true);
        else if (!job->over.load())
            confirmed = true;
    }
    // Dropped jobs end at once (the queued ones without running); confirmed ones go on.
    if (confirmed || !pool_->waitForDone(100)) {
        // Left to end on its own; its jobs hold what they use, and hand nothing over any more.
        pool_->setExpiryTimeout(0);
        (void)pool_.release();
    }
}

JobRunner::ReturnPath JobRunner::Return() const {
    ReturnPath r;
    r.link_ = link_;
    return r;
}

void JobRunner::ReturnPath::Post(std::function<void()> fn) const {
    if (!link_)
        return;
    const std::lock_guard lock(link_->mutex);
    if (JobRunner* r = link_->runner)
        QMetaObject::invokeMethod(r, std::move(fn), Qt::QueuedConnection);
}

quint64 JobRunner::Start(Body body, Options options) {
    if (closed_)
        return 0;
    const quint64 ticket = ++last_;
    auto job = std::make_shared<Job>();
    job->atClose = options.atClose;
    jobs_.insert(ticket, job);
    std::shared_ptr<Link> link = link_;
    pool_->start(
        [link, body = std::move(body), job, ticket]() mutable {
            std::function<void()> deliver = body(job->stop);
            body = nullptr; // what the job captured goes before its outcome is handed over
            job->over.store(true);
            const std::lock_guard lock(link->mutex);
            if (JobRunner* r = link->runner)
                QMetaObject::invokeMethod(
                    r,
                    [r, ticket, deliver = std::move(deliver)] {
                        r->Ended(ticket);
                        deliver();
                    },
                    Qt::QueuedConnection);
        },
        options.priority);
    return ticket;
}

void JobRunner::Ended(quint64 ticket) {
    jobs_.remove(ticket);
}

void JobRunner::Cancel(quint64 ticket) {
    if (const auto job = jobs_.value(ticket))
        job->stop.flag_->store(true);
}

bool JobRunner::Close(std::chrono::milliseconds deadline) {
    closed_ = true;
    for (const auto& job : std::as_const(jobs_))
        if (job->atClose == AtClose::Drop)
            job->stop.flag_->store(true);
    return pool_->waitForDone(int(std::max<qint64>(0, deadline.count())));
}

int JobRunner::Pending() const {
    return int(jobs_.size());
}

} // namespace zsv
