#pragma once
// The objects of the command channel in the user database: the generators IDSESSIONEVIEWER and
// IDCOMANDIVIEWER and the table COMANDIVIEWER.
namespace fb {
class Database;
class Transaction;
} // namespace fb

// Creates those of them that are missing, in the given (started) transaction; the caller
// commits.  Errors propagate; objects created before the failing step stay in the transaction.
void CreaOggettiComandi(fb::Database& db, fb::Transaction& tr);
