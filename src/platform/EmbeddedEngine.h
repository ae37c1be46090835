#pragma once
// The embedded engine that this process's client library can load: a local database path is
// opened by it alone.  The client only loads an engine of its own series (3.0: Engine12, 4.0
// and later: Engine13), and Debian ships each in its own package.  Without it the client would
// hand a local path to its Loopback provider, that is to whatever server listens on this
// machine, under the configured credentials: so an attach to a local path names the engine as
// its only provider.
#include <QString>

namespace fb {

class EmbeddedEngine {
public:
    // For the client library of this process.
    static EmbeddedEngine forClient();
    // For a client of that version (major, minor), with its plug-in folder.
    static EmbeddedEngine forVersion(int major, int minor, const QString& pluginFolder);

    // "3.0", "4.0", ...
    QString series() const { return QStringLiteral("%1.%2").arg(major_).arg(minor_); }
    // The provider's plug-in name: "Engine12", "Engine13".
    const QString& provider() const { return provider_; }
    // The Debian package that brings it.
    QString package() const { return QStringLiteral("firebird%1-server-core").arg(series()); }
    // The plug-in's library; it need not exist.
    QString library() const;
    bool installed() const;
    // Whether the client can load it now (installed, and not disabled by the plug-in settings).
    bool loadable() const;
    // The per-attachment setting that leaves the engine as the only provider.
    QString providersSetting() const { return QStringLiteral("Providers=") + provider_; }

    // "Il motore embedded di Firebird 4.0 (Engine13) ... non è installato" (or cannot be loaded)
    // and what to do.
    QString missingReason() const;
    QString missingRemedy() const;

private:
    int major_ = 0;
    int minor_ = 0;
    QString provider_;
    QString pluginFolder_;
};

} // namespace fb
