#pragma once
// A small TCP forwarder on the loopback (of the target's family), to put a network fault between a client and the loopback
// Firebird server: cut() drops every connection and refuses new ones, as a server that went
// away; restore() accepts again on the same port.  stall() stops forwarding without closing
// anything, as a server that stopped answering or a link gone silent (no reset); resume()
// delivers what was held and forwards again.  setDelay() holds every chunk that long in each
// direction, as a slow link.  It runs on a thread of its own, so that a window blocked in a
// database call never blocks the traffic.
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace testsupport {

class TcpForwarder {
public:
    TcpForwarder(const QString& targetHost, int targetPort);
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;

    int port() const { return port_; }
    // host/port as a Firebird connection string takes it ("127.0.0.1/40123", "[::1]/40123").
    QString hostForFirebird() const;
    void cut();
    void restore();
    void stall();
    void resume();
    // Milliseconds each chunk is held before it is passed on, in each direction (0: none).
    void setDelay(int milliseconds);
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }

private:
    enum class Command { None, Cut, Restore, Stall, Resume, Delay, Stop };
    void loop();
    void send(Command c);
    int listen();
    bool ipv6() const;

    QString targetHost_;
    int targetPort_;
    int port_ = 0;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    Command pending_ = Command::None;
    int pendingDelay_ = 0;
    std::thread thread_;
};

} // namespace testsupport
