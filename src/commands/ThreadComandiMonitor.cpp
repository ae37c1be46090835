#include "commands/ThreadComandiMonitor.h"

#include "commands/ComandiViewer.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/MessageManager.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>

#include <algorithm>

namespace {

const QStringList kPoll{"SELECT FIRST 1", "  *",
                        "FROM",           "  COMANDIVIEWER",
                        "WHERE",          "  IDSESSIONEDESTINAZIONE=:IDSESSIONEDESTINAZIONE",
                        "  AND",          "  COALESCE(ESECUZIONECOMANDOAVVENUTA,0)=0",
                        "  AND",          "  DATAORA>DATEADD(-24 HOUR TO CURRENT_TIMESTAMP)",
                        "ORDER BY",       "  DATAORA"};

// The poll with the rows that wait for their marking left out.
QStringList pollSenza(const QList<int>& ids) {
    QStringList elenco;
    for (int id : ids)
        elenco << QString::number(id);
    QStringList lines = kPoll;
    lines.insert(lines.indexOf(QStringLiteral("ORDER BY")),
                 QStringLiteral("  AND\r\n  ID NOT IN (%1)").arg(elenco.join(u',')));
    return lines;
}

// A command whose action failed is tried at this many polls before it is set aside.
constexpr int kTentativiComando = 3;
// Rows skipped in one poll before it gives up for this round.
constexpr int kRigheSaltatePerGiro = 16;

} // namespace

const QStringList& TThreadComandiMonitor::TestoPoll() {
    return kPoll;
}

struct TThreadComandiMonitor::Connessione {
    fb::Database FIBDatabase;
    std::unique_ptr<fb::Transaction> FIBTransaction;
    std::unique_ptr<fb::Statement> FIBSQL;
    bool collegataUnaVolta = false;
    // Rows to mark that another writer held: skipped by the poll until marked.
    QList<int> daMarcare;
    // The row handed over last: if the poll returns it again, the main window carried it out
    // but could not mark it.
    std::optional<int> ultimoConsegnato;
    // Failed hand-offs per row.
    QHash<int, int> falliti;
};

TThreadComandiMonitor::TThreadComandiMonitor(QObject* parent)
    : QThread(parent), d(std::make_unique<Connessione>()) {}

TThreadComandiMonitor::~TThreadComandiMonitor() {
    requestInterruption();
    wait();
    // Statement, then transaction (rolled back), then connection.
    d->FIBSQL.reset();
    d->FIBTransaction.reset();
}

int TThreadComandiMonitor::AttesaRiconnessione(int tentativi) {
    int ms = 1000;
    for (int i = 1; i < tentativi && ms < 30000; ++i)
        ms *= 2;
    return std::min(ms, 30000);
}

bool TThreadComandiMonitor::RigaNonUtilizzabile(const TComandiViewer& riga) {
    return riga.CodiceItem.contains(QChar(0));
}

bool TThreadComandiMonitor::Attendi(int ms) {
    // In short steps, so that a stop request is seen at once (also during a long back-off).
    QDeadlineTimer fine(ms);
    while (!isInterruptionRequested()) {
        const qint64 resto = fine.remainingTime();
        if (resto <= 0)
            return true;
        msleep(static_cast<unsigned long>(std::min<qint64>(resto, 20)));
    }
    return false;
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
    // again at a later poll.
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

void TThreadComandiMonitor::MarcaRimaste() {
    for (qsizetype i = d->daMarcare.size() - 1; i >= 0; --i)
        if (Marca(d->daMarcare[i]))
            d->daMarcare.removeAt(i);
}

void TThreadComandiMonitor::NonEseguito(int id) {
    // Not carried out: the row comes again at the next poll, a few times, then it is set aside
    // so that it cannot hold back the channel for good.
    d->ultimoConsegnato.reset();
    if (++d->falliti[id] < kTentativiComando)
        return;
    d->falliti.remove(id);
    if (!Marca(id))
        d->daMarcare.append(id);
}

std::unique_ptr<TComandoAppObject> TThreadComandiMonitor::LeggiComando() {
    Collega();
    MarcaRimaste();
    if (!d->FIBTransaction)
        d->FIBTransaction = std::make_unique<fb::Transaction>(d->FIBDatabase);
    for (int giro = 0; giro < kRigheSaltatePerGiro; ++giro) {
        d->FIBTransaction->start();
        std::unique_ptr<TComandoAppObject> comando;
        std::optional<int> daSaltare;
        {
            std::unique_ptr<fb::Statement> senza;
            if (!d->FIBSQL) {
                d->FIBSQL = std::make_unique<fb::Statement>(d->FIBDatabase, *d->FIBTransaction);
                d->FIBSQL->prepare(kPoll, fb::ParamParsing::Named);
            }
            fb::Statement* st = d->FIBSQL.get();
            if (!d->daMarcare.isEmpty()) {
                senza = std::make_unique<fb::Statement>(d->FIBDatabase, *d->FIBTransaction);
                senza->prepare(pollSenza(d->daMarcare), fb::ParamParsing::Named);
                st = senza.get();
            }
            st->bind(QStringLiteral("IDSESSIONEDESTINAZIONE"), qint64(IdSessioneViewer));
            st->execute();
            if (!st->eof()) {
                TComandiViewer riga;
                riga.Assign(*st);
                if (!RigaNonUtilizzabile(riga))
                    comando = riga.GetComandoApp();
                if (!comando || d->ultimoConsegnato == riga.Id) {
                    comando.reset();
                    daSaltare = riga.Id;
                }
            }
            st->close();
        }
        d->FIBTransaction->rollback();
        if (!daSaltare) {
            d->ultimoConsegnato.reset();
            if (comando)
                d->ultimoConsegnato = comando->IdComando();
            return comando;
        }
        d->ultimoConsegnato.reset();
        d->falliti.remove(*daSaltare);
        if (!Marca(*daSaltare))
            d->daMarcare.append(*daSaltare);
    }
    return nullptr;
}

void TThreadComandiMonitor::run() {
    int tentativi = 0; // failed attempts since the channel was last available
    while (!isInterruptionRequested()) {
        std::unique_ptr<TComandoAppObject> comando;
        try {
            comando = LeggiComando();
        } catch (const std::exception& e) {
            const auto* fbe = dynamic_cast<const fb::Error*>(&e);
            // A user database that cannot be opened at all is not a fault to wait out.
            if (!d->collegataUnaVolta && !(fbe && fbe->connectionLost()))
                return;
            Scollega();
            if (tentativi++ == 0)
                emit CanaleNonDisponibile();
            Attendi(AttesaRiconnessione(tentativi));
            continue;
        }
        if (tentativi) {
            tentativi = 0;
            emit CanaleRipristinato();
        }
        if (comando) {
            const int id = comando->IdComando();
            try {
                TMessageManager::DefaultManager().SendMessage(
                    this, std::make_unique<TComandoAppMessage>(std::move(comando)));
            } catch (...) {
                try {
                    NonEseguito(id);
                } catch (...) {
                    // The connection went too: the next poll finds out and reconnects.
                }
            }
        }
        Attendi(250);
    }
}
