#include "commands/ThreadComandiMonitor.h"

#include "commands/ComandiViewer.h"
#include "commands/CommandDispatch.h"
#include "platform/EventWakeup.h"
#include "commands/SchemaComandi.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

const QStringList kPoll{"SELECT FIRST 1", "  *",
                        "FROM",           "  COMANDIVIEWER",
                        "WHERE",          "  IDSESSIONEDESTINAZIONE=:IDSESSIONEDESTINAZIONE",
                        "  AND",          "  COALESCE(ESECUZIONECOMANDOAVVENUTA,0)=0",
                        "  AND",          "  DATAORA>DATEADD(-24 HOUR TO CURRENT_TIMESTAMP)",
                        "ORDER BY",       "  DATAORA"};

// The poll's rows and order, IDs only: reading them cannot fail on a row's content.
const QStringList kCoda = [] {
    QStringList l = kPoll;
    l[0] = QStringLiteral("SELECT");
    l[1] = QStringLiteral("  ID");
    return l;
}();

const QStringList kRiga{"SELECT", "  *", "FROM", "  COMANDIVIEWER", "WHERE", "  ID=:ID"};

// One row of the queue as read: its command, or why it gives none.
struct Letta {
    int id = 0;
    std::unique_ptr<TComandoAppObject> comando; // none: set aside
};

} // namespace

const QStringList& TThreadComandiMonitor::TestoPoll() {
    return kPoll;
}

const QStringList& TThreadComandiMonitor::TestoCoda() {
    return kCoda;
}

struct TThreadComandiMonitor::Connessione {
    fb::Database FIBDatabase;
    std::unique_ptr<fb::Transaction> FIBTransaction;
    std::unique_ptr<fb::Statement> FIBSQL;  // the queue
    std::unique_ptr<fb::Statement> FIBRiga; // one row by ID
    bool collegataUnaVolta = false;
    std::optional<CommandDispatch> dispatch;
};

// Shared with the event's thread, which may outlive this one.
struct TThreadComandiMonitor::Sveglia {
    std::mutex mutex;
    std::condition_variable cv;
    bool evento = false;
    bool ferma = false;

    void sveglia(bool daEvento) {
        {
            const std::lock_guard lock(mutex);
            (daEvento ? evento : ferma) = true;
        }
        cv.notify_all();
    }
};

TThreadComandiMonitor::TThreadComandiMonitor(QObject* parent)
    : QThread(parent), d(std::make_unique<Connessione>()), FSveglia(std::make_shared<Sveglia>()) {
    d->dispatch.emplace(CommandDispatch::Hooks{
        [this](int id) { return Marca(id); },
        [this](const QString& riga) { emit ComandoAccantonato(riga); },
        [this](int id, int tentativo) { emit TentativoFallito(id, tentativo); }});
}

TThreadComandiMonitor::~TThreadComandiMonitor() {
    Ferma();
    wait();
    // Statements, then transaction (rolled back), then connection.
    d->FIBRiga.reset();
    d->FIBSQL.reset();
    d->FIBTransaction.reset();
}

void TThreadComandiMonitor::Ferma() {
    requestInterruption();
    FSveglia->sveglia(false);
}

int TThreadComandiMonitor::AttesaRiconnessione(int tentativi) {
    return zsv::EventWakeup::Pause(tentativi);
}

bool TThreadComandiMonitor::RigaNonUtilizzabile(const TComandiViewer& riga) {
    return riga.CodiceItem.contains(QChar(0));
}

bool TThreadComandiMonitor::Attendi(int ms) {
    // Until the time is up, the event fires or a stop is asked for.
    std::unique_lock lock(FSveglia->mutex);
    FSveglia->cv.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return FSveglia->evento || FSveglia->ferma; });
    const bool daEvento = std::exchange(FSveglia->evento, false);
    lock.unlock();
    if (isInterruptionRequested())
        return false;
    emit Risveglio(daEvento);
    return true;
}

void TThreadComandiMonitor::Collega() {
    if (d->FIBDatabase.connected() && !d->FIBDatabase.lost())
        return;
    Scollega();
    d->FIBDatabase.setDatabaseName(DatabaseName);
    d->FIBDatabase.setCharset(Charset);
    d->FIBDatabase.setConnectTimeout(ConnectTimeout);
    d->FIBDatabase.useConfiguredCredentials();
    d->FIBDatabase.attach();
    d->collegataUnaVolta = true;
}

void TThreadComandiMonitor::Scollega() noexcept {
    d->FIBRiga.reset();
    d->FIBSQL.reset();
    d->FIBTransaction.reset();
    if (d->FIBDatabase.lost()) {
        d->FIBDatabase.abandon();
        return;
    }
    try {
        d->FIBDatabase.detach();
    } catch (...) {
        // Gone already: the handle is freed all the same.
    }
}

bool TThreadComandiMonitor::Marca(int id) {
    // Its own no-wait transaction: a row held by another writer fails at once and is tried
    // again at a later cycle.
    try {
        fb::Transaction tr(d->FIBDatabase, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        fb::Statement mark(d->FIBDatabase, tr);
        mark.prepare(SqlMarcaComandoEseguito(id));
        mark.execute();
        tr.commit();
        return true;
    } catch (const fb::Error& e) {
        if (e.connectionLost())
            throw;
        return false;
    }
}

int TThreadComandiMonitor::Ciclo() {
    Collega();
    CommandDispatch& dispatch = *d->dispatch;
    dispatch.MarkKept();
    if (!d->FIBTransaction)
        d->FIBTransaction = std::make_unique<fb::Transaction>(d->FIBDatabase);
    fb::Transaction& tr = *d->FIBTransaction;

    // Read the whole queue first, in one short read transaction that is rolled back.
    std::vector<Letta> coda;
    tr.start();
    try {
        if (!d->FIBSQL) {
            d->FIBSQL = std::make_unique<fb::Statement>(d->FIBDatabase, tr);
            d->FIBSQL->prepare(kCoda, fb::ParamParsing::Named);
            d->FIBRiga = std::make_unique<fb::Statement>(d->FIBDatabase, tr);
            d->FIBRiga->prepare(kRiga, fb::ParamParsing::Named);
        }
        QList<int> ids;
        d->FIBSQL->bind(QStringLiteral("IDSESSIONEDESTINAZIONE"), qint64(IdSessioneViewer));
        for (d->FIBSQL->execute(); !d->FIBSQL->eof(); d->FIBSQL->next())
            ids.append(static_cast<int>(d->FIBSQL->asInteger(0)));
        d->FIBSQL->close();
        for (int id : ids) {
            if (dispatch.Kept(id))
                continue; // carried out, waiting for its marking
            Letta letta;
            letta.id = id;
            try {
                d->FIBRiga->bind(QStringLiteral("ID"), qint64(id));
                d->FIBRiga->execute();
                if (!d->FIBRiga->eof()) {
                    TComandiViewer riga;
                    riga.Assign(*d->FIBRiga);
                    if (!RigaNonUtilizzabile(riga))
                        letta.comando = riga.GetComandoApp();
                }
                d->FIBRiga->close();
            } catch (const fb::Error& e) {
                // A row the server cannot give (a conversion error, ...) is that row's fault only.
                if (e.connectionLost())
                    throw;
                try {
                    d->FIBRiga->close();
                } catch (const fb::Error& c) {
                    if (c.connectionLost())
                        throw;
                }
            }
            coda.push_back(std::move(letta));
        }
    } catch (...) {
        try {
            tr.rollback();
        } catch (...) {
        }
        throw;
    }
    tr.rollback();

    int eseguiti = 0;
    for (Letta& l : coda) {
        if (isInterruptionRequested())
            break;
        if (!l.comando) {
            dispatch.Discard(l.id);
            continue;
        }
        const CommandDispatch::Outcome esito = dispatch.Dispatch(this, std::move(l.comando));
        if (esito != CommandDispatch::Outcome::Done)
            break; // the rows behind it wait, in their order
        ++eseguiti;
    }
    return eseguiti;
}

void TThreadComandiMonitor::run() {
    std::unique_ptr<zsv::EventWakeup> sveglia;
    if (Eventi) {
        zsv::EventWakeup::Options o;
        o.databaseName = DatabaseName;
        o.charset = Charset;
        o.event = EventoComandi(IdSessioneViewer);
        o.connectTimeout = ConnectTimeout;
        o.wake = [s = FSveglia] { s->sveglia(true); };
        o.listening = [this, s = FSveglia](bool attivi) {
            // The thread may have been left by its owner: then nobody listens.
            std::lock_guard lock(s->mutex);
            if (!s->ferma)
                emit EventiAttivi(attivi);
        };
        sveglia = std::make_unique<zsv::EventWakeup>(std::move(o));
    }
    int tentativi = 0; // failed attempts since the channel was last available
    while (!isInterruptionRequested()) {
        try {
            Ciclo();
        } catch (const std::exception& e) {
            const auto* fbe = dynamic_cast<const fb::Error*>(&e);
            const bool persa = fbe && fbe->connectionLost();
            // A user database that cannot be opened at all is not a fault to wait out.
            if (!d->collegataUnaVolta && !persa)
                break;
            if (persa || !d->FIBDatabase.connected()) {
                Scollega();
                if (tentativi++ == 0)
                    emit CanaleNonDisponibile();
                Attendi(AttesaRiconnessione(tentativi));
                continue;
            }
            // Any other error of the queue itself: tried again at the next poll, quietly.
        }
        if (tentativi) {
            tentativi = 0;
            emit CanaleRipristinato();
        }
        Attendi(IntervalloPoll);
    }
    // From now on the event's thread reports to nobody, whatever ended this one.
    FSveglia->sveglia(false);
    sveglia.reset();
    // Here, not in the destructor: a thread its owner has left must not make the owner's thread
    // wait for the server.
    Scollega();
}
