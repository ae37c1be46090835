#pragma once
// A gate a worker thread waits at until the test opens it: the test knows when the thread got
// there, and decides when it goes on.  Either wait gives up after `limit`, so that a broken run
// ends instead of hanging.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class Gate {
public:
    explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(60)) : limit_(limit) {}

    // Worker thread: says it got here and waits for the gate to open.
    void wait() {
        std::unique_lock l(m_);
        reached_ = true;
        cv_.notify_all();
        cv_.wait_for(l, limit_, [&] { return open_; });
    }
    // Test: waits until a worker got here; false when none did in time.
    bool waitReached() {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limit_, [&] { return reached_; });
    }
    void release() {
        const std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::chrono::milliseconds limit_;
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false, reached_ = false;
};

} // namespace testsupport
