/*
 * Forwards TCP connections from the loopback to a target server on a thread of its own, and can
 * cut, stall or slow them. The constructor opens a wake pipe and the listening socket, then starts
 * loop(). Each control call goes through send(): it sets pending_ under the mutex, writes a byte
 * to the pipe and spins until loop() has reset pending_ to None, so the call returns only once its
 * effect is in place. loop() polls the pipe, the listener and both sockets of each Pair, reads
 * bytes into time-stamped Chunk queues and writes each chunk once it is due.
 */
#include "support/TcpForwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// A chunk read from one side, passed on to the other once its time has come.
struct Chunk {
    // The read time plus the delay in force at that read, so a later setDelay leaves chunks
    // already queued as they are.
    std::chrono::steady_clock::time_point due;
    QByteArray bytes;
};

// One forwarded connection: the accepted client socket, the socket to the target, and the bytes
// read from each side that wait to go to the other.
struct Pair {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
};

// Closes only a valid descriptor and sets it to -1, so a field closed twice (by Cut and then the
// destructor) is closed once.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The target may be an IPv6 address (a server that listens on ::1 only).
int connectTo(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                      &res) != 0)
        return -1;
    // Only the first address returned is tried; a failed socket or connect leaves -1, and loop()
    // then closes the client it accepted.
    int fd = ::socket(res->ai_family, res->ai_socktype, 0);
    if (fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) != 0)
        closeFd(fd);
    ::freeaddrinfo(res);
    return fd;
}

// Reads what is there into the queue, due after the delay; false when the side has ended.
bool take(int from, std::deque<Chunk>& queue, std::chrono::milliseconds delay) {
    // At most 64 KiB per wake-up; whatever is left is read in the next round of the loop.
    char buf[65536];
    const ssize_t n = ::recv(from, buf, sizeof buf, 0);
    // 0 is an orderly close by the peer and a negative value an error; either one ends the pair.
    if (n <= 0)
        return false;
    queue.push_back({std::chrono::steady_clock::now() + delay, QByteArray(buf, qsizetype(n))});
    return true;
}

// Writes the chunks whose time has come; false when the other side has ended.
bool flush(int to, std::deque<Chunk>& queue) {
    const auto now = std::chrono::steady_clock::now();
    // Stops at the first chunk that is not yet due, even when a later one is due (possible after
    // the delay was lowered), so bytes never overtake each other.
    while (!queue.empty() && queue.front().due <= now) {
        const QByteArray& b = queue.front().bytes;
        // send may write only part of the chunk, so this goes on from off until all of it is out;
        // the socket is blocking and waits for room.
        for (qsizetype off = 0; off < b.size();) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE, which would end the test process.
            const ssize_t w = ::send(to, b.constData() + off, size_t(b.size() - off), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            off += w;
        }
        queue.pop_front();
    }
    return true;
}

} // namespace

TcpForwarder::TcpForwarder(const QString& targetHost, int targetPort)
    : targetHost_(targetHost), targetPort_(targetPort) {
    // Non-blocking so that loop() can drain the pipe until it is empty; several wake-ups before a
    // drain only pile up bytes.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe");
    // port_ is still 0 here, so the bind takes any free port, and listen() stores the port it got
    // in port_ for later rebinds.
    listenFd_ = listen();
    if (listenFd_ < 0)
        throw std::runtime_error("listen");
    // Started last, because loop() reads wake_ and listenFd_.
    thread_ = std::thread([this] { loop(); });
}

TcpForwarder::~TcpForwarder() {
    // Stop closes the pairs and the listener inside the thread, and loop() returns right after
    // taking it, so join waits only for that.
    send(Command::Stop);
    thread_.join();
    closeFd(listenFd_);
    // The pipe is closed only after join, because the thread polls its read end.
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

QString TcpForwarder::hostForFirebird() const {
    return (ipv6() ? QStringLiteral("[::1]/%1") : QStringLiteral("127.0.0.1/%1")).arg(port_);
}

bool TcpForwarder::ipv6() const {
    // Only an IPv6 literal holds a colon, so the family is known without resolving the name.
    return targetHost_.contains(u':');
}

// On the loopback of the target's family: a client that reaches the server through here opens
// its events' second connection to the address it connected to, which is then where the server
// listens too (127.0.0.1 for a server on IPv4, ::1 for one on IPv6 only).
int TcpForwarder::listen() {
    const int family = ipv6() ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        // On the first call port_ is 0 (any port); on Restore it is the earlier port, which
        // SO_REUSEADDR above lets the socket bind again.
        a->sin6_port = htons(quint16(port_));
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(quint16(port_));
        len = sizeof *a;
    }
    // On failure -1 is returned: the constructor then throws, while a Restore leaves listenFd_ at
    // -1 and the forwarder stays cut.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // Reads back the port that the kernel chose when port_ was 0.
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

void TcpForwarder::send(Command c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = c;
    }
    // The byte only wakes poll; the command itself is read from pending_.
    const char b = 1;
    (void)!::write(wake_[1], &b, 1);
    // Wait until the loop has taken the command, so that the caller sees its effect.
    for (;;) {
        {
            // Spins, yielding, until loop() has acted and reset pending_ to None.
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_ == Command::None)
                return;
        }
        std::this_thread::yield();
    }
}

void TcpForwarder::cut() {
    send(Command::Cut);
}
void TcpForwarder::restore() {
    send(Command::Restore);
}
void TcpForwarder::stall() {
    send(Command::Stall);
}
void TcpForwarder::resume() {
    send(Command::Resume);
}
void TcpForwarder::setDelay(int milliseconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the Delay command, under the same mutex, so loop() finds the value when it
        // takes the command.
        pendingDelay_ = milliseconds;
    }
    send(Command::Delay);
}

void TcpForwarder::loop() {
    using Clock = std::chrono::steady_clock;
    std::vector<Pair> pairs;
    bool stalled = false;
    std::chrono::milliseconds delay{0};
    for (;;) {
        // While stalled nothing is read, written or accepted: the peers see silence, and a new
        // connection waits in the listen queue as it would for a server that does not answer.
        std::vector<pollfd> fds;
        // The pipe is always fds[0] and the listener fds[1] when accepting; the pair sockets
        // follow from index first, two per pair in the order of pairs, which the handling below
        // relies on.
        fds.push_back({wake_[0], POLLIN, 0});
        const bool accepting = listenFd_ >= 0 && !stalled;
        if (accepting)
            fds.push_back({listenFd_, POLLIN, 0});
        const size_t first = fds.size();
        // -1 waits without limit; with queued chunks it becomes the wait for the earliest one,
        // e.g. chunks due in 30 and 120 ms give 30.
        int timeout = -1;
        if (!stalled) {
            const auto now = Clock::now();
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
                for (const auto* q : {&p.toServer, &p.toClient})
                    if (!q->empty()) {
                        // Rounded up so poll does not wake just before the due time; a chunk
                        // already due gives 0.
                        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(q->front().due - now);
                        const int ms = int(std::max<long long>(0, wait.count()));
                        timeout = timeout < 0 ? ms : std::min(timeout, ms);
                    }
            }
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        // A command comes first; the round ends after it, since Cut leaves the fds entries no
        // longer matching pairs.
        if (fds[0].revents) {
            char b[64];
            // Drains every wake byte; only the command last set in pending_ is seen.
            while (::read(wake_[0], b, sizeof b) > 0) {
            }
            Command c;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                c = pending_;
                if (c == Command::Delay)
                    delay = std::chrono::milliseconds(pendingDelay_);
            }
            // Cut and Stop drop every pair with its held chunks; clearing stalled makes a later
            // Restore forward at once.
            if (c == Command::Cut || c == Command::Stop) {
                for (Pair& p : pairs) {
                    closeFd(p.client);
                    closeFd(p.server);
                }
                pairs.clear();
                closeFd(listenFd_);
                stalled = false;
            } else if (c == Command::Restore && listenFd_ < 0) {
                // Rebinds the same port_; with the listener still open, Restore does nothing.
                listenFd_ = listen();
            } else if (c == Command::Stall) {
                stalled = true;
            } else if (c == Command::Resume) {
                stalled = false;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Reset only after acting, which is what releases the spinning send().
                pending_ = Command::None;
            }
            if (c == Command::Stop)
                return;
            continue;
        }
        if (stalled)
            continue;
        // A pair accepted in this round goes into alive first and is polled from the next round,
        // since fds has no entries for it yet.
        const size_t old = pairs.size();
        std::vector<Pair> alive;
        if (accepting && fds[1].revents & POLLIN) {
            // The target connection is opened per client; when it cannot be had, the client is
            // closed at once, as by a server that refuses.
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connectTo(targetHost_, targetPort_);
                if (server < 0) {
                    ::close(client);
                } else {
                    Pair p;
                    p.client = client;
                    p.server = server;
                    alive.push_back(std::move(p));
                    ++accepted_;
                }
            }
        }
        for (size_t i = 0; i < old; ++i) {
            Pair& p = pairs[i];
            bool ok = true;
            // Any revents, hang-ups and errors included, leads to a recv, whose 0 or error then
            // ends the pair.
            if (fds[first + 2 * i].revents)
                ok = take(p.client, p.toServer, delay);
            if (ok && fds[first + 2 * i + 1].revents)
                ok = take(p.server, p.toClient, delay);
            // Flushing after reading means that with no delay the bytes just read leave in the
            // same round.
            if (ok)
                ok = flush(p.server, p.toServer) && flush(p.client, p.toClient);
            if (ok) {
                alive.push_back(std::move(p));
            } else {
                // A pair ends as a whole: when either side ends, both sockets close and the queued
                // chunks are dropped.
                closeFd(p.client);
                closeFd(p.server);
            }
        }
        pairs = std::move(alive);
    }
}

} // namespace testsupport
