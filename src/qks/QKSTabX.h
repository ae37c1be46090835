#pragma once
// Persistent key/value settings in table TABX of the given database.  One transaction and three
// prepared statements live as long as the store; reads and writes nest inside BeginUpdate /
// EndUpdate, committed at the outermost EndUpdate.  Used on the thread that made it; owned by its
// parent.
#include "platform/TextCodec.h"

#include <QObject>
#include <QString>

#include <QList>

#include <chrono>
#include <memory>
#include <utility>

namespace fb {
class Database;
class Statement;
class Transaction;
} // namespace fb

class TQKSTabX : public QObject {
    Q_OBJECT
public:
    explicit TQKSTabX(QObject* AOwner = nullptr);
    ~TQKSTabX() override;

    // Set once, right after construction; not owned.
    fb::Database* Database() const { return FDatabase; }
    void SetDatabase(fb::Database* db) { FDatabase = db; }

    void BeginUpdate();
    void EndUpdate();

    // Writes text settings of user `Utente`, all in one transaction, on an attachment and a
    // thread of their own, and waits for them at most `limite`.  A concurrent writer of the same
    // rows (another viewer of the user closing at the same moment) is waited for within that
    // time, and the later write then stands.  Throws the database's error, or an error saying
    // that the server does not answer when the time ran out: the write is then left to its
    // thread, which commits nothing more (but a commit already on its way, all or nothing).
    static void SalvaParametriTestoEntro(const QString& databaseName, zsv::Charset charset,
                                         const QList<std::pair<QString, QString>>& valori,
                                         int Utente, std::chrono::milliseconds limite);

    QString GetParametroTesto(const QString& Nome, int Utente);
    void SetParametroTesto(const QString& Nome, const QString& Valore, int Utente);
    QString GetParametroMemo(const QString& Nome, int Utente);
    void SetParametroMemo(const QString& Nome, const QString& Valore, int Utente);

private:
    enum class Colonna { Testo, Memo };
    QString Leggi(const QString& Nome, int Utente, Colonna colonna);
    void Scrivi(const QString& Nome, const QString& Valore, int Utente, Colonna colonna);
    fb::Statement& Prepara(std::unique_ptr<fb::Statement>& st, const QStringList& lines);

    int FUpdating = 0;
    // 0: the designed no-wait snapshot; else a read-committed transaction that waits for a
    // concurrent writer this long.
    std::chrono::seconds FAttesaBlocchi{0};
    fb::Database* FDatabase = nullptr;
    std::unique_ptr<fb::Transaction> FTransaction;
    std::unique_ptr<fb::Statement> FSQLRead;
    std::unique_ptr<fb::Statement> FSQLWriteTesto;
    std::unique_ptr<fb::Statement> FSQLWriteMemo;
};
