#pragma once
// Connection settings of a Firebird database and the helpers that open one and count rows.
#include <QString>
#include <QStringList>

namespace fb {
class Database;
class Transaction;
} // namespace fb

struct TDBConnectionInfo {
    QString FileName;
    QString NomeServer;
    QString LetteraDiscoServer;
    QString PercorsoDatabase;
    QString Alias;

    // Fills the four server fields from the section; a missing file leaves them empty.
    void LoadFromIniFile(const QString& AFileName, const QString& Section);
    // The database string for the client; throws when a server is named without alias,
    // drive letter or database path.
    QString GetIBFileName() const;
};

// Opens the connection for a database file, honouring a dati.ini beside it.
void ConnettiDatabase(fb::Database& db, const QString& fileName);
// (Re)opens the connection with the settings and the configured credentials.  An attach whose
// client text would mislead (a server that never answered, the embedded engine's lock directory,
// a database another process holds) fails with the reason in the user's terms first.
void ApriDatabase(fb::Database& db, const TDBConnectionInfo& info);
// Rows the SELECT made of these lines yields, counted on the transaction's database.
int ContaRecord(const QStringList& query, fb::Transaction& transaction);
