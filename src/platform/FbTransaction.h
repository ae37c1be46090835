#pragma once
// A transaction on one database.  Move-only; an active transaction is rolled back when the
// object is destroyed, and the destructor never throws.
namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;

enum class TransactionKind {
    ServerDefault,     // no parameters: snapshot, wait on locks, read-write
    ConcurrencyNoWait, // "concurrency" + "nowait": a lock conflict fails at once
    ReadCommittedReadOnly // sees each commit at once, never waits; holds nothing back
};

class Transaction {
public:
    explicit Transaction(Database& db, TransactionKind kind = TransactionKind::ServerDefault);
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
    Firebird::ITransaction* handle_ = nullptr;
};

} // namespace fb
