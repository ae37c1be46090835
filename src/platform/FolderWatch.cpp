#include "platform/FolderWatch.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <mutex>

namespace zsv {

struct FolderWatch::State {
    std::mutex mutex;
    QElapsedTimer clock;
    QMap<quint64, qint64> out; // operation -> when it started (ms on the clock)
    quint64 last = 0;
    qint64 answered = -1; // when an operation last ended; -1: never
    bool silent = false;  // as the window thread last said it (read by the probes)
    qint64 presumed = -1; // when the folder was presumed silent; -1: not presumed
    JobRunner::ReturnPath back;
    std::function<void()> check; // posted back to the watch's thread
};

FolderWatch::Operation::Operation(Operation&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.id_ = 0;
}

FolderWatch::Operation& FolderWatch::Operation::operator=(Operation&& other) noexcept {
    if (this != &other) {
        Done();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

FolderWatch::Operation::~Operation() {
    Done();
}

void FolderWatch::Operation::Done() {
    if (!state_ || !id_)
        return;
    bool wake = false;
    {
        const std::lock_guard lock(state_->mutex);
        state_->out.remove(id_);
        state_->answered = state_->clock.elapsed();
        // The window hears of it only when it has something to change: the notice to take back,
        // or the timer to stop.
        wake = state_->silent || state_->out.isEmpty();
    }
    if (wake)
        state_->back.Post(state_->check);
    id_ = 0;
    state_.reset();
}

FolderWatch::Operation FolderWatch::Probe::Begin() const {
    Operation op;
    if (!state_)
        return op;
    bool first = false;
    {
        const std::lock_guard lock(state_->mutex);
        op.id_ = ++state_->last;
        first = state_->out.isEmpty();
        state_->out.insert(op.id_, state_->clock.elapsed());
    }
    op.state_ = state_;
    if (first)
        state_->back.Post(state_->check);
    return op;
}

FolderWatch::FolderWatch(QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
    state_->clock.start();
    state_->back = runner_.Return();
    // Posted through the runner's return path, which drops it once the watch is gone.
    state_->check = [this] { Check(); };
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FolderWatch::Check);
}

FolderWatch::~FolderWatch() = default;

FolderWatch::Probe FolderWatch::Sonda() const {
    Probe p;
    p.state_ = state_;
    return p;
}

void FolderWatch::PresumeSilent(const QString& folder) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->silent = true;
        state_->presumed = state_->clock.elapsed();
    }
    if (!silent_) {
        silent_ = true;
        emit SilentChanged(true);
    }
    runner_.Run(
        [folder, probe = Sonda()] {
            const Operation op = probe.Begin();
            (void)QFileInfo(folder).isDir();
        },
        [](const JobOutcome<NoValue>&) {}, {JobRunner::AtClose::Drop, 0});
}

void FolderWatch::Check() {
    bool silent = false;
    qint64 wait = -1; // ms until the next look; -1: none needed
    {
        const std::lock_guard lock(state_->mutex);
        const qint64 now = state_->clock.elapsed();
        if (!state_->out.isEmpty()) {
            const qint64 oldest = *std::min_element(state_->out.cbegin(), state_->out.cend());
            // Silent: something has waited kSilenzioMs, and nothing answered in that time.
            const qint64 since = std::max(oldest, state_->answered);
            silent = now - since >= kSilenzioMs;
            if (!silent)
                wait = since + kSilenzioMs - now;
        }
        // Presumed silent: so it stays until an operation answers.
        if (state_->presumed >= 0) {
            if (state_->answered < state_->presumed)
                silent = true;
            else
                state_->presumed = -1;
        }
        if (silent)
            wait = -1;
        state_->silent = silent;
    }
    if (wait >= 0)
        timer_.start(int(std::max<qint64>(wait, 1)));
    else
        timer_.stop();
    if (silent != silent_) {
        silent_ = silent;
        emit SilentChanged(silent);
    }
}

} // namespace zsv
