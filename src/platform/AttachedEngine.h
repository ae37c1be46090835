#pragma once
// What actually opened a database: the embedded engine of this process or a server, and which
// Firebird version.  The shape of a connection string says what was asked; this says what
// happened.
#include <QString>

namespace fb {

class Database;

struct AttachedEngine {
    QString version;  // the engine's, "4.0.5"
    QString protocol; // how a server is reached ("TCPv4", "TCPv6", ...); empty when embedded

    bool embedded() const { return protocol.isEmpty(); }
    // "motore embedded Firebird 4.0.5 (Engine13)" or "server Firebird 3.0.11 (TCPv4)".
    QString describe() const;

    // Asks the attached database.  Throws fb::Error when it cannot.
    static AttachedEngine of(Database& db);
};

} // namespace fb
