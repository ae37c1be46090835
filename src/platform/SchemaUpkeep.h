#pragma once
// Objects of upkeep that a program can do without (an index, a trigger that posts an event):
// made when missing, by whoever may; a database that cannot take them still works.
#include <QString>

#include <functional>

namespace fb {

class Database;
class Transaction;

// Makes the object with `ddl` unless `present` finds it: true when it is there afterwards, made
// here or by another program meanwhile; never throws.
bool createIfMissing(Database& db, const std::function<bool(Database&, Transaction&)>& present,
                     const QString& ddl);

// Whether an active trigger of that name exists.
bool triggerPresent(Database& db, Transaction& tr, const QString& name);

} // namespace fb
