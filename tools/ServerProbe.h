#pragma once
// Whether a Firebird server answers on its port, before the client tries to attach (whose own
// error on an unreachable host comes late and says little).
#include <QString>

#include <optional>

namespace zsctl {

struct ServerAddress {
    QString host;            // as the connection string writes it (an IPv6 address in brackets)
    QString port;            // a number or a service name
    bool portGiven = false;  // named in the connection string; else the client's default
    // "host", "host/port" or "host/service" as Firebird's connection strings write it.
    QString text() const;
};

// The port the client library uses when a connection string names none: RemoteServicePort of
// its firebird.conf and the files that includes (Debian's 4.0 beside 3.0: 3051), else 3050.
QString clientDefaultPort();

// The server part of a connection string "server:path", or nothing for a local path.
std::optional<ServerAddress> serverOf(const QString& connection);

// Empty when a TCP connection opens within the timeout, else the reason.
QString probeServer(const ServerAddress& address, int timeoutMs = 3000);

} // namespace zsctl
