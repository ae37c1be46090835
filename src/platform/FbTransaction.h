#pragma once
// A transaction on one database.  Move-only; an active transaction is rolled back when the
// object is destroyed, and the destructor never throws.
#include <chrono>

namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;

enum class TransactionKind {
    ServerDefault,         // no parameters: snapshot, wait on locks, read-write
    ConcurrencyNoWait,     // "concurrency" + "nowait": a lock conflict fails at once
    ReadCommittedReadOnly, // sees each commit at once, never waits; holds nothing back
    // Sees each commit at once (record version) and waits for a concurrent writer at most the
    // transaction's lock timeout: a write that meets a row being written waits for the other
    // to end instead of failing at once.
    ReadCommittedWait
};

class Transaction {
public:
    explicit Transaction(Database& db, TransactionKind kind = TransactionKind::ServerDefault);
    // ReadCommittedWait: waits on a lock at most `lockTimeout` (whole seconds, at least one; the
    // engine counts no finer).
    Transaction(Database& db, TransactionKind kind, std::chrono::seconds lockTimeout);
    ~Transaction() noexcept;
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Starts it; a database whose connection was lost is attached anew first.
    void start();
    void commit();
    void rollback();
    bool active() const { return handle_ != nullptr; }

    // Lets go of the handle without a word to the server (its connection is gone).
    void forget() noexcept;

    Database& database() const { return *db_; }
    Firebird::ITransaction* handle() const { return handle_; }

private:
    friend class Database; // keeps one, and moves it along
    void begin();

    Database* db_;
    TransactionKind kind_;
    std::chrono::seconds lockTimeout_{0};
    Firebird::ITransaction* handle_ = nullptr;
};

} // namespace fb
