#include "external/LookupSearch.h"

#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QPointer>

struct TLookupSearch::Cursore {
    quint64 serie = 0;
    quint64 attacco = 0; // the attachment's generation they were opened on
    std::unique_ptr<fb::Transaction> transazione;
    std::unique_ptr<fb::Statement> statement;

    // On the worker's thread only.  Of an attachment made anew since, the handles are let go
    // without a word to the server: their connection is gone.
    void Chiudi(const fb::Database& db) {
        if (transazione && db.generation() != attacco)
            transazione->forget();
        statement.reset();
        transazione.reset();
    }
    // Still open only when the worker stopped before it could close them (a job's closure that
    // goes last on the worker's thread finds them closed): the attachment they belong to may be
    // stuck in the network, so they are not touched from this thread.
    ~Cursore() {
        (void)statement.release();
        (void)transazione.release();
    }

    struct Blocco {
        QStringList colonne;
        QList<QList<QVariant>> righe;
        bool altre = false;
    };
    // Up to kRigheBlocco rows from the current one on; the statement goes once it has no more.
    Blocco Leggi(const fb::Database& db, bool conColonne) {
        Blocco b;
        if (conColonne)
            for (const fb::ColumnInfo& c : statement->columns())
                b.colonne << c.name;
        while (!statement->eof() && b.righe.size() < kRigheBlocco) {
            b.righe.append(statement->row());
            statement->next();
        }
        b.altre = !statement->eof();
        if (!b.altre)
            Chiudi(db);
        return b;
    }
};

TLookupSearch::TLookupSearch(zsv::ArchiveWorker& worker, QObject* parent)
    : QObject(parent), FWorker(worker), FCursore(std::make_shared<Cursore>()) {}

TLookupSearch::~TLookupSearch() {
    // A search still running is cancelled (the window's pages would wait behind it), then the
    // statement is closed.
    FWorker.Submit(zsv::ArchiveLane::Lookup, zsv::ArchiveWorker::Kind::Replace,
                   [](fb::Database&) -> zsv::ArchiveWorker::Answer { return {}; });
    FWorker.Submit(zsv::ArchiveLane::LookupMore, zsv::ArchiveWorker::Kind::Keep,
                   [cursore = FCursore](fb::Database& db) -> zsv::ArchiveWorker::Answer {
                       cursore->Chiudi(db);
                       return {};
                   });
}

void TLookupSearch::Cerca(const QStringList& sql) {
    const quint64 serie = ++FSerie;
    FAltre = false;
    SetInCorso(true);
    QPointer<TLookupSearch> self(this);
    FWorker.Submit(
        zsv::ArchiveLane::Lookup, zsv::ArchiveWorker::Kind::Replace,
        [self, cursore = FCursore, sql, serie](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            cursore->Chiudi(db);
            cursore->serie = serie;
            // Read committed and read only: open while the window has rows to fetch, it holds
            // nothing back on the server.
            cursore->transazione =
                std::make_unique<fb::Transaction>(db, fb::TransactionKind::ReadCommittedReadOnly);
            cursore->transazione->start();
            cursore->attacco = db.generation();
            cursore->statement = std::make_unique<fb::Statement>(db, *cursore->transazione);
            cursore->statement->prepare(sql, fb::ParamParsing::None);
            cursore->statement->execute();
            const Cursore::Blocco b = cursore->Leggi(db, true);
            return [self, b, serie] {
                if (!self || serie != self->FSerie)
                    return;
                self->FAltre = b.altre;
                self->SetInCorso(false);
                emit self->Righe(b.colonne, b.righe, true, b.altre);
            };
        },
        [self, serie](const QString& messaggio) {
            if (!self || serie != self->FSerie)
                return;
            self->SetInCorso(false);
            emit self->Errore(messaggio);
        });
}

void TLookupSearch::Altre() {
    if (!FAltre || FInCorso)
        return;
    const quint64 serie = FSerie;
    SetInCorso(true);
    QPointer<TLookupSearch> self(this);
    FWorker.Submit(
        zsv::ArchiveLane::LookupMore, zsv::ArchiveWorker::Kind::Keep,
        [self, cursore = FCursore, serie](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            // Nothing when a newer search has taken the statement's place (its answer is then
            // dropped) or the statement has gone.
            Cursore::Blocco b;
            if (cursore->serie == serie && cursore->statement) {
                try {
                    b = cursore->Leggi(db, false);
                } catch (...) {
                    // A fetch that fails ends the list: the statement is not read again.
                    cursore->Chiudi(db);
                    throw;
                }
            }
            return [self, b, serie] {
                if (!self || serie != self->FSerie)
                    return;
                self->FAltre = b.altre;
                self->SetInCorso(false);
                emit self->Righe({}, b.righe, false, b.altre);
            };
        },
        [self, serie](const QString& messaggio) {
            if (!self || serie != self->FSerie)
                return;
            self->FAltre = false;
            self->SetInCorso(false);
            emit self->Errore(messaggio);
        });
}

void TLookupSearch::SetInCorso(bool inCorso) {
    if (FInCorso == inCorso)
        return;
    FInCorso = inCorso;
    emit InCorsoChanged(inCorso);
}
