/*
 * Reads and writes named settings in TABX, each row keyed by NOME and a nullable UTENTE, with one
 * SELECT and one MERGE per value column. Leggi and Scrivi wrap themselves in
 * BeginUpdate/EndUpdate, so a lone call commits at once, while calls inside an outer pair share
 * that pair's single commit. Statements are prepared lazily on the one transaction, so SetDatabase
 * must come before the first read or write. SalvaParametriTestoEntro runs a throwaway store on a
 * worker thread and retries it on write conflicts until a deadline. The two threads pass the
 * outcome through a record guarded by a mutex.
 */
#include "qks/QKSTabX.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUtility.h"

namespace {

// Columns are read by position: 0 is TESTO and 1 is MEMO. IS NOT DISTINCT FROM lets a NULL UTENTE
// match rows whose UTENTE is NULL, which a plain = never does.
const QStringList kRead{"SELECT", "  TESTO,", "  MEMO", "FROM", "  TABX", "WHERE",
                        "  NOME=:NOME", "  AND", "  UTENTE IS NOT DISTINCT FROM :UTENTE"};

// The column name is spliced into the text, so only the literals TESTO or MEMO are passed. A match
// on NOME and UTENTE updates just that column; otherwise a row is inserted with a CODICE from the
// generator and the other value column left out.
QStringList writeStatement(const char* column) {
    return {"MERGE INTO TABX A",
            "USING(",
            "  SELECT",
            "    CAST(:NOME AS VARCHAR(64)) AS NOME",
            "  FROM",
            "    RDB$DATABASE",
            ") B ON",
            "A.NOME=B.NOME",
            "AND",
            "A.UTENTE IS NOT DISTINCT FROM :UTENTE",
            "WHEN MATCHED THEN UPDATE SET",
            QStringLiteral("A.%1=:VALORE").arg(QLatin1String(column)),
            "WHEN NOT MATCHED THEN INSERT(",
            "CODICE,",
            "NOME,",
            QStringLiteral("%1,").arg(QLatin1String(column)),
            "UTENTE",
            ")",
            "VALUES(",
            "GEN_ID(CODICETABXCOUNTER,1),",
            ":NOME,",
            ":VALORE,",
            ":UTENTE",
            ")"};
}

void bindUtente(fb::Statement& st, int utente) {
    // User 0 means a setting that belongs to no user.
    if (utente != 0)
        st.bind(QStringLiteral("UTENTE"), qint64(utente));
    else
        st.bindNull(QStringLiteral("UTENTE"));
}

} // namespace

TQKSTabX::TQKSTabX(QObject* AOwner) : QObject(AOwner) {}

TQKSTabX::~TQKSTabX() {
    // Statements go before the transaction they run in.
    FSQLRead.reset();
    FSQLWriteTesto.reset();
    FSQLWriteMemo.reset();
}

void TQKSTabX::BeginUpdate() {
    // Only the outermost call starts the transaction; nested calls just raise the count.
    if (FUpdating == 0) {
        if (!FDatabase)
            throw zsv::Error(QStringLiteral("Database non assegnato"));
        // The transaction is made once and reused by later outer calls, so its kind follows
        // FAttesaBlocchi as it stood at the first BeginUpdate.
        if (!FTransaction)
            FTransaction =
                FAttesaBlocchi.count() > 0
                    ? std::make_unique<fb::Transaction>(
                          *FDatabase, fb::TransactionKind::ReadCommittedWait, FAttesaBlocchi)
                    : std::make_unique<fb::Transaction>(*FDatabase,
                                                        fb::TransactionKind::ConcurrencyNoWait);
        FTransaction->start();
    }
    ++FUpdating;
}

void TQKSTabX::EndUpdate() {
    if (FUpdating <= 0)
        return;
    --FUpdating;
    if (FUpdating != 0)
        return;
    try {
        FTransaction->commit();
    } catch (...) {
        // A commit that fails must not leave the store's transaction half open.
        try {
            // A failing rollback is swallowed so that the commit's own exception is the one
            // rethrown.
            FTransaction->rollback();
        } catch (...) {
        }
        throw;
    }
}

fb::Statement& TQKSTabX::Prepara(std::unique_ptr<fb::Statement>& st, const QStringList& lines) {
    // Each slot is prepared once on FTransaction; later calls ignore lines and reuse the
    // statement.
    if (!st) {
        auto fresh = std::make_unique<fb::Statement>(*FDatabase, *FTransaction);
        fresh->prepare(lines, fb::ParamParsing::Named);
        // Assigned only after prepare succeeds, so a failed prepare leaves the slot empty and the
        // next call tries again.
        st = std::move(fresh);
    }
    return *st;
}

QString TQKSTabX::Leggi(const QString& Nome, int Utente, Colonna colonna) {
    BeginUpdate();
    QString result;
    try {
        fb::Statement& st = Prepara(FSQLRead, kRead);
        st.bind(QStringLiteral("NOME"), Nome);
        bindUtente(st, Utente);
        st.execute();
        if (!st.eof())
            result = st.asText(colonna == Colonna::Testo ? 0 : 1);
        st.close();
    } catch (...) {
        // Balances the BeginUpdate above before rethrowing, so a failed read does not leave
        // FUpdating raised.
        EndUpdate();
        throw;
    }
    EndUpdate();
    return result;
}

void TQKSTabX::Scrivi(const QString& Nome, const QString& Valore, int Utente, Colonna colonna) {
    BeginUpdate();
    try {
        fb::Statement& st = colonna == Colonna::Testo
                                ? Prepara(FSQLWriteTesto, writeStatement("TESTO"))
                                : Prepara(FSQLWriteMemo, writeStatement("MEMO"));
        st.bind(QStringLiteral("NOME"), Nome);
        st.bind(QStringLiteral("VALORE"), SostituisciApici(Valore, QStringLiteral("''")));
        bindUtente(st, Utente);
        st.execute();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TQKSTabX::GetParametroTesto(const QString& Nome, int Utente) {
    return Leggi(Nome, Utente, Colonna::Testo);
}

void TQKSTabX::SetParametroTesto(const QString& Nome, const QString& Valore, int Utente) {
    Scrivi(Nome, Valore, Utente, Colonna::Testo);
}

QString TQKSTabX::GetParametroMemo(const QString& Nome, int Utente) {
    return Leggi(Nome, Utente, Colonna::Memo);
}

void TQKSTabX::SetParametroMemo(const QString& Nome, const QString& Valore, int Utente) {
    Scrivi(Nome, Valore, Utente, Colonna::Memo);
}

void TQKSTabX::SalvaParametriTestoEntro(const QString& databaseName, zsv::Charset charset,
                                        const QList<std::pair<QString, QString>>& valori,
                                        int Utente, std::chrono::milliseconds limite) {
    struct Esito {
        std::mutex mutex;
        std::condition_variable cv;
        bool finito = false;
        bool abbandonato = false; // the caller stopped waiting: nothing is to commit after
        std::exception_ptr errore;
    };
    auto esito = std::make_shared<Esito>();
    // Connect timeout in whole seconds, rounded up and at least 1. For example, 2500 ms gives
    // (2500+999)/1000 = 3, and 0 ms gives 0, which is raised to 1.
    const int secondi = std::max<int>(1, int((limite.count() + 999) / 1000));
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    // Detached: a thread stuck in the network is left behind with its own share of the result.
    std::thread([=] {
        std::exception_ptr errore;
        try {
            fb::Database db;
            db.setDatabaseName(databaseName);
            db.setCharset(charset);
            db.setConnectTimeout(secondi);
            db.useConfiguredCredentials();
            db.attach();
            for (;;) {
                // Waits for a concurrent writer within the time left (the engine counts whole
                // seconds, one at least).
                const auto resto = std::chrono::duration_cast<std::chrono::seconds>(
                    scadenza - std::chrono::steady_clock::now());
                try {
                    // A fresh store for each attempt, so a retry runs in a new transaction that
                    // sees the other writer's committed rows.
                    TQKSTabX tabx;
                    tabx.SetDatabase(&db);
                    // The remaining time is truncated to whole seconds and raised to at least 1.
                    // So 1.8 s left gives 1 s, and a deadline already passed also gives 1.
                    tabx.FAttesaBlocchi = std::max(resto, std::chrono::seconds(1));
                    // This outer BeginUpdate keeps each SetParametroTesto nested, so all the
                    // values commit together at the EndUpdate below or not at all.
                    tabx.BeginUpdate();
                    for (const auto& [nome, valore] : valori)
                        tabx.SetParametroTesto(nome, valore, Utente);
                    {
                        // A wait that outlasted the caller's time (the engine's timeout is
                        // whole seconds) ends in a rollback: the caller already said the
                        // settings were not stored.
                        const std::lock_guard lock(esito->mutex);
                        if (esito->abbandonato)
                            break;
                    }
                    tabx.EndUpdate();
                    break;
                } catch (const fb::Error& e) {
                    // The other writer committed while this one waited: its row (or the row it
                    // added) is there now, and a new transaction writes over it.  Not when the
                    // wait ran out or the time is up: then the other still holds the rows.
                    if (!(e.lockConflict() || e.duplicateKey()) || e.lockTimedOut() ||
                        std::chrono::steady_clock::now() >= scadenza)
                        throw;
                }
            }
            db.detach();
        } catch (...) {
            errore = std::current_exception();
        }
        // Recorded under the mutex, so the caller's wait predicate sees finito and errore
        // together.
        const std::lock_guard lock(esito->mutex);
        esito->finito = true;
        esito->errore = errore;
        esito->cv.notify_all();
    }).detach();
    std::unique_lock lock(esito->mutex);
    // False means the limit passed with the worker unfinished; the predicate also absorbs spurious
    // wakeups.
    if (!esito->cv.wait_for(lock, limite, [&] { return esito->finito; })) {
        // Set under the same lock the worker takes just before its EndUpdate, so a worker that has
        // already passed that check still commits.
        esito->abbandonato = true;
        throw zsv::Error(QStringLiteral("Il server del database non risponde"));
    }
    if (esito->errore)
        std::rethrow_exception(esito->errore);
}
