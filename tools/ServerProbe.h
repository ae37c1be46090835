#pragma once
// Whether a Firebird server answers on its port, before the client tries to attach (whose own
// error on an unreachable host comes late and says little).
#include <QString>

#include <optional>

namespace zsctl {

struct ServerAddress {
    QString host;
    QString port = QStringLiteral("3050"); // a number or a service name
    // "host", "host/port" or "host/service" as Firebird's connection strings write it.
    QString text() const;
};

// The server part of a connection string "server:path", or nothing for a local path.
std::optional<ServerAddress> serverOf(const QString& connection);

// Empty when a TCP connection opens within the timeout, else the reason.
QString probeServer(const ServerAddress& address, int timeoutMs = 3000);

} // namespace zsctl
