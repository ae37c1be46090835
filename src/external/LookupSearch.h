#pragma once
// The lookup statement, run on the archive worker.  Its rows come back in blocks of
// kRigheBlocco, the next block when the grid asks for it; between blocks the statement stays
// open on the worker.  A newer search cancels and replaces the one still out, whose rows are
// then dropped.  Window thread only.
#include "platform/ArchiveWorker.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class TLookupSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int kRigheBlocco = 1000;

    explicit TLookupSearch(zsv::ArchiveWorker& worker, QObject* parent = nullptr);
    // Closes the statement on the worker.
    ~TLookupSearch() override;
    TLookupSearch(const TLookupSearch&) = delete;
    TLookupSearch& operator=(const TLookupSearch&) = delete;

    void Cerca(const QStringList& sql);
    // The next block of the standing search (nothing when it has no more rows or one is out).
    void Altre();
    // A search or a block is out.
    bool InCorso() const { return FInCorso; }

    // Internal: the open statement, on the worker's side.
    struct Cursore;

signals:
    // `prime`: the first rows of a new search (columns set), else more of the same; `altre`:
    // the statement has rows still to read.
    void Righe(const QStringList& colonne, const QList<QList<QVariant>>& righe, bool prime,
               bool altre);
    void Errore(const QString& messaggio);
    void InCorsoChanged(bool inCorso);

private:
    void SetInCorso(bool inCorso);

    zsv::ArchiveWorker& FWorker;
    std::shared_ptr<Cursore> FCursore; // touched only by the jobs, on the worker's thread
    quint64 FSerie = 0;                // the standing search
    bool FAltre = false;
    bool FInCorso = false;
};
