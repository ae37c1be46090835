/*
 * Decides whether a connection string names a remote server, and checks that the server's TCP port
 * accepts a connection. serverOf splits off the host and an optional port; when the port is absent
 * it takes the client configuration's port. probeServer resolves the host and tries each address
 * with a non-blocking connect bounded by poll. It returns an empty string on success, or otherwise
 * the reason the last address failed.
 */
#include "ServerProbe.h"

#include "platform/EngineConfig.h"
#include "platform/FbDatabase.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zsctl {

QString ServerAddress::text() const {
    return portGiven ? host + u'/' + port : host;
}

QString clientDefaultPort() {
    const QString port = fb::EngineConfig::read(fb::EngineConfig::clientFile())
                             .value(QStringLiteral("RemoteServicePort"))
                             .value_or(QString());
    return port.isEmpty() || port == QLatin1String("0") ? QStringLiteral("3050") : port;
}

std::optional<ServerAddress> serverOf(const QString& connection) {
    // host:path or host/port:path; a local path starts with a separator or is relative.
    static const QRegularExpression server(
        QStringLiteral("^([A-Za-z0-9._-]{2,}|\\[[0-9A-Fa-f:.]+\\])(?:/([A-Za-z0-9_-]+))?:(.+)$"));
    const auto m = server.match(fb::Database::attachString(connection));
    if (!m.hasMatch())
        return std::nullopt;
    ServerAddress address;
    address.host = m.captured(1);
    address.portGiven = !m.captured(2).isEmpty();
    address.port = address.portGiven ? m.captured(2) : clientDefaultPort();
    return address;
}

namespace {
// Closes the socket on every way out.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

QString connectOne(const addrinfo* ai, int timeoutMs) {
    Socket s;
    // A non-blocking socket makes connect return at once with EINPROGRESS, so poll can bound the
    // wait. SOCK_CLOEXEC keeps the descriptor out of child processes.
    s.fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (s.fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::connect(s.fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return {};
    if (errno != EINPROGRESS)
        return QString::fromLocal8Bit(std::strerror(errno));
    pollfd p{s.fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    // poll returning 0 means the timeout passed. A timeout of 1500 ms is reported as 1.5 s.
    if (n == 0)
        return QStringLiteral("nessuna risposta entro %1 s").arg(timeoutMs / 1000.0);
    int error = 0;
    socklen_t len = sizeof error;
    // Becoming writable does not by itself mean the connection succeeded: SO_ERROR holds the
    // outcome of the asynchronous connect.
    if (n < 0 || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

QString probeServer(const ServerAddress& address, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QString bare = address.host;
    // getaddrinfo takes an IPv6 literal without its brackets.
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QByteArray host = bare.toUtf8();
    const QByteArray port = address.port.toUtf8();
    const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (rc != 0)
        return QStringLiteral("nome sconosciuto (%1)")
            .arg(QString::fromLocal8Bit(gai_strerror(rc)));
    QString reason;
    // Addresses are tried in the resolver's order. The loop stops at the first success, which
    // leaves reason empty; otherwise reason keeps the last address's failure.
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        reason = connectOne(ai, timeoutMs);
        if (reason.isEmpty())
            break;
    }
    ::freeaddrinfo(found);
    return reason;
}

} // namespace zsctl
