#pragma once
// One attachment to a Firebird database.  Move-only; the destructor detaches without throwing.
// Not shared between threads: each thread makes its own.
#include "platform/TextCodec.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace Firebird {
class IAttachment;
}

namespace fb {

class Transaction;

class Database {
public:
    Database();
    ~Database() noexcept;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The database string as built by the settings (may be a named-pipe form, see attachString).
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    const QString& databaseName() const { return databaseName_; }

    // Connection parameters; only "user_name" and "password" reach the attach.
    void setParam(const QString& name, const QString& value) { params_[name] = value; }
    // Exactly the two parameters the attach sends: the configured user name and password.
    void useConfiguredCredentials();
    QString param(const QString& name) const { return params_.value(name); }

    void setCharset(zsv::Charset charset) { codec_ = zsv::TextCodec(charset); }
    const zsv::TextCodec& codec() const { return codec_; }

    // Seconds the client may take to reach the server before an attach fails (0: the client's
    // own default, which is minutes).
    void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    int connectTimeout() const { return connectTimeout_; }

    void attach();
    void detach();
    // Called on the attaching thread after every attach, with the new handle: whoever cancels
    // from another thread learns of an attachment made anew inside a piece of work.
    void setAttachObserver(std::function<void(Firebird::IAttachment*)> observer) {
        attachObserver_ = std::move(observer);
    }
    bool connected() const { return attachment_ != nullptr; }

    // A call on this attachment failed because the connection is gone.  The handle is kept (the
    // owner's objects still refer to it) until ensureAttached() replaces it.
    void markLost() noexcept { lost_ = true; }
    bool lost() const noexcept { return lost_; }
    // Attaches anew when the attachment was lost; statements
    // prepared before notice the new attachment and prepare again.  Throws when the server
    // cannot be reached; the database then stays lost and the next call tries again.
    void ensureAttached();
    // Lets go of an attachment that is known to be gone without a word to the server, which
    // could only make the caller wait.
    void abandon() noexcept;
    // Grows by one at every attach, so that prepared objects can tell a stale handle.
    quint64 generation() const noexcept { return generation_; }
    Firebird::IAttachment* handle() const { return attachment_; }

    // A read-committed, read-only transaction kept open for short reads, started at first use:
    // two round trips fewer per read, and in Firebird such a transaction holds nothing back on
    // the server.  It goes with the attachment (rolled back at detach, dropped with a lost one).
    Transaction& readTransaction();

    // A new, unattached database with the same name, parameters, charset and timeout: the way
    // another thread gets an attachment of its own.
    Database sameSettings() const;

    // A thread whose work can be stopped from outside tells how to ask whether it has been: a
    // connection lost then (closed under it on purpose) is not made again on its own.
    using InterruptCheck = bool (*)();
    static void setThreadInterruptCheck(InterruptCheck check);
    static bool threadInterrupted();

    // Cancellation from another thread.  Raise makes the running statement fail with "operation
    // cancelled"; Abort closes the connection under it (the attachment is then lost).  Both are
    // safe while the owner's thread is inside a call; they throw when the server refuses.
    enum class Cancel { Raise, Abort };
    static void enableCancel(Firebird::IAttachment* attachment);
    static void cancel(Firebird::IAttachment* attachment, Cancel kind);
    // Drops a Raise that the engine took while a statement ran but that no check point met
    // before the statement ended: kept, it would stop the attachment's next statement.
    static void clearCancel(Firebird::IAttachment* attachment);
    // Whether the error is the server's answer to a Raise.
    static bool isCancelled(const std::exception& e);

    // Creates a new database file (for tools and tests) with that default character set and
    // leaves it attached.
    void create(const QString& defaultCharset = QStringLiteral("WIN1252"), int pageSize = 8192);
    // Drops the attached database (for tools and tests).
    void drop();

    // Whether the client reaches that database through a server (host:path, host/port:path);
    // anything else is a path on this machine, opened by the embedded engine only.
    static bool throughServer(const QString& databaseName);

    // What the client is given for a database name: a named-pipe form \\host\rest, which this
    // client does not speak, becomes host:rest (and \\host\\/abs/path becomes host:/abs/path).
    static QString attachString(const QString& databaseName);

private:
    // local: the target is a path on this machine, for the embedded engine alone.
    QByteArray buildDpb(const QString* createCharset, int pageSize, bool local) const;
    void open(const QString* createCharset, int pageSize);

    QString databaseName_;
    QMap<QString, QString> params_;
    zsv::TextCodec codec_;
    Firebird::IAttachment* attachment_ = nullptr;
    std::unique_ptr<Transaction> read_;
    int connectTimeout_ = kDefaultConnectTimeout;
    bool lost_ = false;
    quint64 generation_ = 0;
    std::function<void(Firebird::IAttachment*)> attachObserver_;

public:
    static constexpr int kDefaultConnectTimeout = 10;
};

} // namespace fb
