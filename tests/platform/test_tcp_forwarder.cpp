// The test forwarder itself: the network faults the connection tests rely on must be real.
#include "support/TcpForwarder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// An echo server on 127.0.0.1 that answers every byte it gets, on a thread of its own.
class EchoServer {
public:
    EchoServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            char b[256];
            for (ssize_t n; (n = ::recv(c, b, sizeof b, 0)) > 0;)
                ::send(c, b, size_t(n), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    ~EchoServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// The byte that comes back within the wait, or -1 when none does (a closed peer gives -2).
int echoOf(int fd, char c, int waitMs) {
    if (c)
        ::send(fd, &c, 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return -1;
    char b = 0;
    return ::recv(fd, &b, 1, 0) == 1 ? b : -2;
}

} // namespace

TEST(TcpForwarder, StallHoldsTrafficWithoutClosingAndResumeDeliversIt) {
    EchoServer echo;
    testsupport::TcpForwarder fwd(QStringLiteral("127.0.0.1"), echo.port());
    const int fd = connectTo(fwd.port());
    ASSERT_EQ(echoOf(fd, 'a', 5000), 'a');
    fwd.stall();
    // Silence, not an end: the byte neither comes back nor is the connection closed.
    EXPECT_EQ(echoOf(fd, 'b', 300), -1);
    fwd.resume();
    EXPECT_EQ(echoOf(fd, 0, 5000), 'b');
    EXPECT_EQ(echoOf(fd, 'c', 5000), 'c');
    ::close(fd);
}

TEST(TcpForwarder, DelayHoldsEachDirection) {
    EchoServer echo;
    testsupport::TcpForwarder fwd(QStringLiteral("127.0.0.1"), echo.port());
    fwd.setDelay(40);
    const int fd = connectTo(fwd.port());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(echoOf(fd, 'a', 5000), 'a');
    // Forty milliseconds out and forty back: the round trip cannot be shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    ::close(fd);
}
